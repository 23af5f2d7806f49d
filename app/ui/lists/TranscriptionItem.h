#pragma once

#include "app/transcription/QueuedJob.h"
#include "core/transcription-types/TranscriptionFailureCategory.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "core/transcription-types/TranscriptionStatus.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

class Clock;
class LocalTranscription;
class LocalTranscriptionQueue;
class ModelContext;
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

// The note recording a row of the transcriptions list stands for: the
// store object, or its stored row, loaded from the context on first use, so
// that a list of thousands makes objects only for the rows acted on. Copies
// share what one of them loads.
class TranscriptionRecordingSource {
public:
    using OnLoad = std::function<void(const std::shared_ptr<NoteRecording>&)>;

    TranscriptionRecordingSource() = default;
    explicit TranscriptionRecordingSource(std::shared_ptr<NoteRecording> recording);
    // `onLoad` hears of the object once it has been loaded.
    TranscriptionRecordingSource(ModelContext& context, qint64 key, OnLoad onLoad = {});

    // Null when the row has gone meanwhile.
    std::shared_ptr<NoteRecording> get() const;
    bool isLoaded() const;

    // The same recording: the same stored row, or the same object.
    friend bool operator==(const TranscriptionRecordingSource& a, const TranscriptionRecordingSource& b);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// A file job's copy as an item holds it: apart, so that the recordings'
// items, the most of the list, do not carry its room; compared by value.
class TranscriptionJobCopy {
public:
    TranscriptionJobCopy() = default;
    explicit TranscriptionJobCopy(QueuedJob job)
        : m_job(std::make_shared<const QueuedJob>(std::move(job)))
    {
    }
    const QueuedJob* get() const { return m_job.get(); }
    friend bool operator==(const TranscriptionJobCopy& a, const TranscriptionJobCopy& b)
    {
        return a.m_job == b.m_job || (a.m_job && b.m_job && *a.m_job == *b.m_job);
    }

private:
    std::shared_ptr<const QueuedJob> m_job;
};

// One row of the transcriptions list: a note recording's transcription or a
// queued audio-file job, with what its card shows. A value built again on
// every change of what it reads; values that depend on the time take it.
struct TranscriptionItem {
    // The recording (a shared store object) or a copy of the job.
    using Source = std::variant<TranscriptionRecordingSource, TranscriptionJobCopy>;

    QUuid id;
    Source source;
    QString fileName;
    TranscriptionJobStatus status = TranscriptionJobStatus::pending;
    // A job's as the queue holds it; a recording's as the on-device engine
    // reports it while it runs (0 otherwise).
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
    // When the transcript was done: an enhancement wait or workflow step
    // counts as recent for a while after it.
    std::optional<QDateTime> completedAt;

    static TranscriptionItem fromRecording(const std::shared_ptr<NoteRecording>& recording, const Clock& clock);
    // From a recording's and its transcription's values (objects or not in
    // a context: relationships are not read) and its note's title.
    static TranscriptionItem fromRecordingValues(const NoteRecording& recording, const LocalTranscription* transcription,
        std::optional<QString> noteName, TranscriptionRecordingSource source, const Clock& clock);
    static TranscriptionItem fromJob(const QueuedJob& job);

    // The source's recording, loaded when it is not yet; null for a job.
    std::shared_ptr<NoteRecording> recording() const;
    bool isRecording() const { return source.index() == 0; }
    const QueuedJob* job() const
    {
        const auto* held = std::get_if<1>(&source);
        return held ? held->get() : nullptr;
    }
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
