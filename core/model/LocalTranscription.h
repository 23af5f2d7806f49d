#pragma once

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
};

} // namespace corvane
