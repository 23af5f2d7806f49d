#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/stream/RealtimeStreamFailure.h"

#include <optional>

namespace corvane {

// The single final outcome of a live stream. Every case carries the frames
// sent when the stream ended; `completed` the transcript, `incomplete` the
// failure. A default value is a cancellation with nothing sent.
struct RealtimeStreamCompletion {
    enum class Kind { completed, incomplete, cancelled };

    Kind kind = Kind::cancelled;
    qint64 sentFrames = 0;
    // Present exactly for `completed`.
    std::optional<RealtimeCompletedTranscript> transcript;
    // Present exactly for `incomplete`.
    std::optional<RealtimeStreamFailure> failure;

    static RealtimeStreamCompletion completed(RealtimeCompletedTranscript transcript, qint64 sentFrames)
    {
        return { Kind::completed, sentFrames, std::move(transcript), std::nullopt };
    }
    static RealtimeStreamCompletion incomplete(RealtimeStreamFailure failure, qint64 sentFrames)
    {
        return { Kind::incomplete, sentFrames, std::nullopt, failure };
    }
    static RealtimeStreamCompletion cancelled(qint64 sentFrames) { return { Kind::cancelled, sentFrames, {}, {} }; }

    friend bool operator==(const RealtimeStreamCompletion&, const RealtimeStreamCompletion&) = default;
};

} // namespace corvane
