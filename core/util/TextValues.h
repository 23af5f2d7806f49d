#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

// A flag as log fields, query items and reports spell it.
inline QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The text of strict UTF-8 bytes; nothing when they are not valid UTF-8, so
// callers choose their own fallback instead of showing replacement characters.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

} // namespace corvane
