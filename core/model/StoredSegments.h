#pragma once

#include "core/transcription-types/TranscriptionResult.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// The stored form of a transcript's timed segments, as transcriptions keep it
// and notes merge it.
namespace corvane::StoredSegments {

// Absent or unreadable data reads as no segments; nothing is reported.
QList<StoredSegment> read(const std::optional<QByteArray>& data);
// Compact JSON ("[]" for none); nothing when a start or end is not finite.
std::optional<QByteArray> write(const QList<StoredSegment>& segments);
// The distinct speaker labels, sorted by plain string comparison.
QStringList speakers(const QList<StoredSegment>& segments);

} // namespace corvane::StoredSegments
