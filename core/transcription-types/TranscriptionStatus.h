#pragma once

#include "core/util/RawEnum.h"

#include <QString>
#include <QStringList>

namespace corvane {

// A job on the service's server. Same cases, order and raw values as
// TranscriptionStatus; only the display of `completed` and the progress differ.
enum class TranscriptionJobStatus {
    pending,
    uploading,
    queued,
    sending,
    transcribing,
    postProcessing,
    completed,
    enhanced,
    failed,
};

// A transcription stored on the device. `completed` means the raw transcript is
// there; `enhanced` adds the server's cleaned-up text, so only `enhanced` and
// `failed` are final.
enum class TranscriptionStatus {
    pending,
    uploading,
    queued,
    sending,
    transcribing,
    postProcessing,
    completed,
    enhanced,
    failed,
};

namespace detail {
template <typename Status> struct StatusRawValues {
    static constexpr std::array values {
        RawCase { Status::pending, "pending" },
        RawCase { Status::uploading, "uploading" },
        RawCase { Status::queued, "queued" },
        RawCase { Status::sending, "sending" },
        RawCase { Status::transcribing, "transcribing" },
        RawCase { Status::postProcessing, "post_processing" },
        RawCase { Status::completed, "completed" },
        RawCase { Status::enhanced, "enhanced" },
        RawCase { Status::failed, "failed" },
    };
};
} // namespace detail

template <> struct RawEnumTraits<TranscriptionJobStatus> : detail::StatusRawValues<TranscriptionJobStatus> {
};
template <> struct RawEnumTraits<TranscriptionStatus> : detail::StatusRawValues<TranscriptionStatus> {
};

QString displayName(TranscriptionJobStatus status);
int progressPercent(TranscriptionJobStatus status);
bool isFinal(TranscriptionJobStatus status);

QString displayName(TranscriptionStatus status);
bool isInProgress(TranscriptionStatus status);
bool isTerminal(TranscriptionStatus status);
bool isFinal(TranscriptionStatus status);
// Position in the case order, 0 to 8.
int sortIndex(TranscriptionStatus status);
// Whether a stored status may be replaced by `to`: staying is fine, nothing
// leaves a final status, anything may fail, otherwise only forward.
bool canTransition(TranscriptionStatus from, TranscriptionStatus to);

} // namespace corvane
