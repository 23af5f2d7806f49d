#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/stream/RealtimeStreamFailure.h"
#include "realtime/stream/RealtimeStreamPhase.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A snapshot of a live stream's transcript for display; a plain value that
// may cross threads.
struct RealtimeStreamPreview {
    RealtimeStreamPreview() = default;
    RealtimeStreamPreview(RealtimeStreamPhase phase, QString text, QList<RealtimeTranscriptSegment> segments,
        qint64 receivedWordCount, qint64 startingWordIndex, std::optional<RealtimeStreamFailure> failure,
        qint64 revision)
        : phase(phase)
        , text(std::move(text))
        , segments(std::move(segments))
        , receivedWordCount(receivedWordCount)
        , startingWordIndex(startingWordIndex)
        , failure(failure)
        , revision(revision)
    {
    }

    RealtimeStreamPhase phase = RealtimeStreamPhase::idle;
    // The last 2,000 characters of the texts of `segments`.
    QString text;
    // The newest 80 word segments at most.
    QList<RealtimeTranscriptSegment> segments;
    // Word segments in the whole transcript.
    qint64 receivedWordCount = 0;
    // Where `segments` starts in the whole transcript.
    qint64 startingWordIndex = 0;
    // Set once the stream has ended incomplete.
    std::optional<RealtimeStreamFailure> failure;
    // 1 for a stream's first preview, counting up.
    qint64 revision = 0;

    friend bool operator==(const RealtimeStreamPreview&, const RealtimeStreamPreview&) = default;
};

} // namespace corvane
