#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

class BrowserOpener;
class Bundle;

// The feedback link of the About pane: a mail to the support address with
// a prepared subject.
namespace FeedbackMailLink {

// The information-list key whose value is the support address.
inline constexpr const char* supportAddressKey = "CorvaneSupportEmail";

// The main bundle's support address; none when it is missing or empty.
std::optional<QString> supportAddress(const Bundle& bundle);
// The short version string, or "unknown".
QString appVersion(const Bundle& bundle);

// "mailto:<address>?subject=Corvane%20feedback%20(v<version>)"; none
// without an address or when no URL forms.
std::optional<QUrl> makeFeedbackMailURL(const QString& version, const std::optional<QString>& address);
// With the main bundle's support address.
std::optional<QUrl> makeFeedbackMailURL(const QString& version);

// Hands the main bundle's link to the desktop's mail handler; false when
// there is no link or nothing opened it.
bool openFeedbackMail(BrowserOpener& opener);

} // namespace FeedbackMailLink

} // namespace corvane
