#pragma once

#include "app/update/UpdateError.h"

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace corvane {

// The stage of the running update cycle and the addresses it was reading,
// kept by the updater so that a failure can say where it happened.
struct UpdateErrorContext {
    QString phase = QStringLiteral("unknown");
    std::optional<QString> feedURL;
    std::optional<QUrl> requestURL;
    std::optional<QString> requestSource;

    // The feed request: taken only before the appcast has loaded.
    void recordFeedSnapshot(const QString& feedURL);
};

// Scheme, host, port and path of an http(s) address, at most 1000
// characters; nothing for anything else. Credentials, queries (which may hold
// tokens) and fragments never reach a log.
std::optional<QString> sanitizedUpdateURL(const QString& text);
// `text` with every http(s) address in it sanitised ("[invalid URL]" when it
// cannot be), cut to 2000 characters before and 1000 after.
QString redactingUpdateURLs(const QString& text);
// The canonical decimal text of an integral number or of a text holding a
// 64-bit decimal integer; nothing for anything else.
std::optional<QString> integerText(const QVariant& value);

// The flat record that describes a failed update cycle for the remote log.
QMap<QString, QString> updateErrorDiagnostics(const UpdateError& error, const QString& reason,
    const QString& fallbackFeedURL, const std::optional<UpdateErrorContext>& context);

} // namespace corvane
