#pragma once

#include "core/util/TextValues.h"

#include <QFileInfo>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane::recordinglog {

// The texts recording records carry: upper-case UUIDs, "nil" for nothing,
// "true"/"false", one decimal and file names.
inline QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
inline QString uuidText(const std::optional<QUuid>& id) { return id ? uuidText(*id) : QStringLiteral("nil"); }
using corvane::boolText;
inline QString oneDecimal(double value) { return QString::asprintf("%.1f", value); }
inline QString fileName(const QString& path) { return QFileInfo(path).fileName(); }
inline QString fileName(const std::optional<QString>& path) { return path ? fileName(*path) : QStringLiteral("nil"); }

} // namespace corvane::recordinglog
