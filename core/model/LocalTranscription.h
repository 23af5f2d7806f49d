#pragma once

#include "core/async/Clock.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class NoteRecording;

// The transcription of one recording and its job state.
// Stored attributes in declaration order; the order is the schema's.
class LocalTranscription : public PersistentModel {
public:
    enum Property : int {
        Id,
        Text,
        CleanedText,
        Language,
        AudioDuration,
        SegmentsData,
        StatusRaw,
        ErrorMessage,
        EnhancementError,
        CreatedAt,
        StartedAt,
        CompletedAt,
        RemoteJobId,
        ProviderRaw,
        RetryCount,
        LastRetryAt,
        IsRetryable,
        ExpectsEnhancement,
        ServerTranscriptionId,
        ServerSyncPending,
        ServerSyncError,
        ServerSyncRetryCount,
        IsCleanedTextStale,
        WorkflowStepIndex,
        WorkflowTotalSteps,
        WorkflowStepName,
        WorkflowRunId,
        Recording
    };

    static const EntityDescription& entityDescription();

    // Automatic retries after a failure.
    static constexpr qint64 maxRetryCount = 3;
    // Attempts to send an on-device result to the server.
    static constexpr qint64 maxServerSyncRetries = 3;

    // A new, unstored transcription holding `text`: pending, created now.
    explicit LocalTranscription(const QString& text, const Clock& clock = Clock::system());
    // A new record: declared defaults and a new random `id`.
    LocalTranscription();
    // A stored row being loaded: declared defaults only.
    explicit LocalTranscription(Materializing);

    QUuid id() const { return value<QUuid>(Id); }
    void setId(const QUuid& value) { setValue(Id, value); }
    QString text() const { return value<QString>(Text); }
    void setText(const QString& value) { setValue(Text, value); }
    std::optional<QString> cleanedText() const { return optionalValue<QString>(CleanedText); }
    void setCleanedText(const std::optional<QString>& value) { setOptionalValue(CleanedText, value); }
    std::optional<QString> language() const { return optionalValue<QString>(Language); }
    void setLanguage(const std::optional<QString>& value) { setOptionalValue(Language, value); }
    std::optional<double> audioDuration() const { return optionalValue<double>(AudioDuration); }
    void setAudioDuration(const std::optional<double>& value) { setOptionalValue(AudioDuration, value); }
    std::optional<QByteArray> segmentsData() const { return optionalValue<QByteArray>(SegmentsData); }
    void setSegmentsData(const std::optional<QByteArray>& value) { setOptionalValue(SegmentsData, value); }
    QString statusRaw() const { return value<QString>(StatusRaw); }
    void setStatusRaw(const QString& value) { setValue(StatusRaw, value); }
    std::optional<QString> errorMessage() const { return optionalValue<QString>(ErrorMessage); }
    void setErrorMessage(const std::optional<QString>& value) { setOptionalValue(ErrorMessage, value); }
    std::optional<QString> enhancementError() const { return optionalValue<QString>(EnhancementError); }
    void setEnhancementError(const std::optional<QString>& value) { setOptionalValue(EnhancementError, value); }
    QDateTime createdAt() const { return value<QDateTime>(CreatedAt); }
    void setCreatedAt(const QDateTime& value) { setValue(CreatedAt, value); }
    std::optional<QDateTime> startedAt() const { return optionalValue<QDateTime>(StartedAt); }
    void setStartedAt(const std::optional<QDateTime>& value) { setOptionalValue(StartedAt, value); }
    std::optional<QDateTime> completedAt() const { return optionalValue<QDateTime>(CompletedAt); }
    void setCompletedAt(const std::optional<QDateTime>& value) { setOptionalValue(CompletedAt, value); }
    std::optional<QUuid> remoteJobId() const { return optionalValue<QUuid>(RemoteJobId); }
    void setRemoteJobId(const std::optional<QUuid>& value) { setOptionalValue(RemoteJobId, value); }
    std::optional<QString> providerRaw() const { return optionalValue<QString>(ProviderRaw); }
    void setProviderRaw(const std::optional<QString>& value) { setOptionalValue(ProviderRaw, value); }
    qint64 retryCount() const { return value<qint64>(RetryCount); }
    void setRetryCount(qint64 value) { setValue(RetryCount, value); }
    std::optional<QDateTime> lastRetryAt() const { return optionalValue<QDateTime>(LastRetryAt); }
    void setLastRetryAt(const std::optional<QDateTime>& value) { setOptionalValue(LastRetryAt, value); }
    bool isRetryable() const { return value<bool>(IsRetryable); }
    void setIsRetryable(bool value) { setValue(IsRetryable, value); }
    bool expectsEnhancement() const { return value<bool>(ExpectsEnhancement); }
    void setExpectsEnhancement(bool value) { setValue(ExpectsEnhancement, value); }
    std::optional<QUuid> serverTranscriptionId() const { return optionalValue<QUuid>(ServerTranscriptionId); }
    void setServerTranscriptionId(const std::optional<QUuid>& value) { setOptionalValue(ServerTranscriptionId, value); }
    bool serverSyncPending() const { return value<bool>(ServerSyncPending); }
    void setServerSyncPending(bool value) { setValue(ServerSyncPending, value); }
    std::optional<QString> serverSyncError() const { return optionalValue<QString>(ServerSyncError); }
    void setServerSyncError(const std::optional<QString>& value) { setOptionalValue(ServerSyncError, value); }
    qint64 serverSyncRetryCount() const { return value<qint64>(ServerSyncRetryCount); }
    void setServerSyncRetryCount(qint64 value) { setValue(ServerSyncRetryCount, value); }
    bool isCleanedTextStale() const { return value<bool>(IsCleanedTextStale); }
    void setIsCleanedTextStale(bool value) { setValue(IsCleanedTextStale, value); }
    std::optional<qint64> workflowStepIndex() const { return optionalValue<qint64>(WorkflowStepIndex); }
    void setWorkflowStepIndex(const std::optional<qint64>& value) { setOptionalValue(WorkflowStepIndex, value); }
    std::optional<qint64> workflowTotalSteps() const { return optionalValue<qint64>(WorkflowTotalSteps); }
    void setWorkflowTotalSteps(const std::optional<qint64>& value) { setOptionalValue(WorkflowTotalSteps, value); }
    std::optional<QString> workflowStepName() const { return optionalValue<QString>(WorkflowStepName); }
    void setWorkflowStepName(const std::optional<QString>& value) { setOptionalValue(WorkflowStepName, value); }
    std::optional<QUuid> workflowRunId() const { return optionalValue<QUuid>(WorkflowRunId); }
    void setWorkflowRunId(const std::optional<QUuid>& value) { setOptionalValue(WorkflowRunId, value); }
    std::shared_ptr<NoteRecording> recording() const;
    void setRecording(const std::shared_ptr<NoteRecording>& value);

    // Typed views. An unknown stored status reads as pending and an absent or
    // unknown provider as cloud; reading never rewrites the stored text.
    // Writing the status stores it at once, without the transition rule.
    TranscriptionStatus status() const;
    void setStatus(TranscriptionStatus status);
    TranscriptionProviderType providerType() const;
    void setProviderType(TranscriptionProviderType provider);
    // Decoded afresh on every read; unreadable data reads as none. A list
    // with a start or end that is not finite is stored as no data.
    QList<StoredSegment> segments() const;
    void setSegments(const QList<StoredSegment>& segments);

    // Completed or enhanced with a non-empty text.
    bool hasUsableText() const;
    // A present, non-empty cleaned text was made from an earlier text.
    void markCleanedTextStale();

    // Status rules. Nothing moves back, nothing leaves enhanced or failed
    // except through a reset, and any state but enhanced may fail. A refused
    // move writes nothing at all.

    // True when the status now equals `target`.
    bool transition(TranscriptionStatus target);
    // Transition, then clears the error and stamps the start.
    void updateStatus(TranscriptionStatus target, const Clock& clock = Clock::system());
    // A cloud job's update: transition, then stamps start or end.
    void applyJobStatus(TranscriptionStatus status, const Clock& clock = Clock::system());
    // Stores a finished result; enhanced when a cleaned text (even an empty
    // one) comes with it.
    void markCompleted(const QString& text, const QList<StoredSegment>& segments,
        const std::optional<QString>& language, const std::optional<double>& audioDuration,
        const std::optional<QString>& cleanedText, const Clock& clock = Clock::system());
    void markFailed(const std::optional<QString>& errorMessage, bool retryable, const Clock& clock = Clock::system());

    // Retries and resets.
    bool canRetry() const;
    // Seconds to wait: 2, 4, 8, 16, 32, then 60.
    double retryDelay() const;
    // Failed → pending, counting the retry; callers check canRetry first.
    void prepareForRetry(const Clock& clock = Clock::system());
    // Any → pending for a new run of the same recording; the count restarts.
    void resetForRetranscription();
    // Any → pending for a run with another provider (none: keep it).
    void resetForProvider(const std::optional<TranscriptionProviderType>& provider);

    // Sending an on-device result to the server.
    bool needsServerSync() const;
    bool needsServerSyncRetry() const;
    void markNeedsServerSync();
    void resetServerSync();
    void markServerSynced(const QUuid& serverTranscriptionId);
    void recordServerSyncFailure(const std::optional<QString>& errorMessage);
    bool isAwaitingServerEnhancement(const Clock& clock = Clock::system()) const;
    bool hasEnhancementError() const;
    void clearEnhancementError();

    // Progress of a server workflow run; ignored once the status is terminal.
    void updateWorkflowProgress(const QUuid& runId, qint64 stepIndex, const QString& stepName, qint64 totalSteps);
    // The guarded step update. (Passing an optional writes the attribute
    // directly, as sync does.)
    void setWorkflowStepIndex(qint64 stepIndex);
    void clearWorkflowProgress();
    std::optional<double> workflowProgress() const;
    // "Step 2/5: Name".
    std::optional<QString> workflowStepLabel() const;
    bool hasRecentWorkflowProgress(const Clock& clock = Clock::system()) const;

    bool isPendingWithoutJob() const;
    // The first 100 characters of `text`, with "..." when there is more.
    QString textPreview() const;
    QStringList speakers() const;
    // Words of `text` separated by spaces (only " " separates).
    qint64 wordCount() const;
    std::optional<double> processingDuration() const;
};

} // namespace corvane
