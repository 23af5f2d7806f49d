#pragma once

#include <QString>
#include <QUuid>

namespace corvane {

// The canonical text of an identifier: 36 characters, upper-case hexadecimal
// digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
inline QString uuidString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
inline QByteArray uuidBytes(const QUuid& id) { return uuidString(id).toUtf8(); }

} // namespace corvane
