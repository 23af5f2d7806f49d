#pragma once

#include "app/transcription/QueuedJob.h"
#include "core/transcription-types/TranscriptionFailureCategory.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "core/transcription-types/TranscriptionStatus.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

class Clock;
class LocalTranscriptionQueue;
class NoteRecording;

// Where each recording waits in the on-device queue: the first pending entry
// of a recording id, by index, and the queue's pending count. Built once per
// change of the pending list, so every card finds its place without a search.
struct TranscriptionQueuePositions {
    QHash<QUuid, int> firstIndex;
    int pendingCount = 0;

    static TranscriptionQueuePositions of(const LocalTranscriptionQueue& queue);
    friend bool operator==(const TranscriptionQueuePositions&, const TranscriptionQueuePositions&) = default;
};

// One row of the transcriptions list: a note recording's transcription or a
// queued audio-file job, with what its card shows. A value built again on
// every change of what it reads; values that depend on the time take it.
struct TranscriptionItem {
    // The recording (a shared store object) or a copy of the job.
    using Source = std::variant<std::shared_ptr<NoteRecording>, QueuedJob>;

    QUuid id;
    Source source;
    QString fileName;
    TranscriptionJobStatus status = TranscriptionJobStatus::pending;
    int progress = 0;
    QDateTime createdAt;
    std::optional<QString> noteName;
    TranscriptionProviderType provider = TranscriptionProviderType::cloud;
    bool canChangeProvider = false;
    std::optional<QString> transcriptionText;
    std::optional<QString> cleanedText;
    std::optional<double> audioDuration;
    std::optional<double> processingDuration;
    qint64 retryCount = 0;
    bool isRetryable = true;
    bool isEnhancing = false;
    std::optional<QString> workflowProgressText;
    bool hasActiveWorkflow = false;
    // What the derived values read of a recording's source, copied so that
    // their change is a change of the item.
    std::optional<QDateTime> startedAt;
    double recordingDuration = 0;
    std::optional<QString> recordingError;

    static TranscriptionItem fromRecording(const std::shared_ptr<NoteRecording>& recording, const Clock& clock);
    static TranscriptionItem fromJob(const QueuedJob& job);

    // The source, when it is of that kind.
    const std::shared_ptr<NoteRecording>* recording() const { return std::get_if<0>(&source); }
    const QueuedJob* job() const { return std::get_if<1>(&source); }
    bool isFileJob() const { return job() != nullptr; }

    // Uploading, queued, sending, transcribing or post-processing.
    static bool isActive(TranscriptionJobStatus status);
    bool isActive() const { return isActive(status); }

    // Derived values, worked out on every read.
    QString providerLabel() const;
    bool hasTranscriptionText() const;
    bool hasCleanedText() const;
    std::optional<QString> processingDurationText() const;
    int displayProgress(const QDateTime& now) const;
    int estimatedLocalProgress(const QDateTime& now) const;
    std::optional<QString> estimatedTimeRemainingText(const QDateTime& now) const;
    std::optional<QString> errorMessage() const;
    std::optional<TranscriptionFailureCategory> failureCategory() const;
    // Position from 1 and the count, for a pending on-device recording that
    // waits in the queue.
    std::optional<std::pair<int, int>> queuePosition(const TranscriptionQueuePositions& positions) const;
    std::optional<QString> retryStatusText() const;

    friend bool operator==(const TranscriptionItem&, const TranscriptionItem&) = default;
};

// Every recording that has a transcription, in the given order, then every
// job in queue order; newest first by `createdAt`, ties kept in that order.
std::vector<TranscriptionItem> assembleTranscriptionItems(
    const std::vector<std::shared_ptr<NoteRecording>>& recordings, const QList<QueuedJob>& jobs, const Clock& clock);

} // namespace corvane
