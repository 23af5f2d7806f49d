// What an earlier run left unfinished, taken up again at launch: server jobs
// resumed, cut-off device runs queued again, cloud runs that never got a job
// sent again (or settled from their live transcript), and failures with
// retries left retried.
#include "app/diagnostics/AppLogs.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "core/async/CancellationError.h"
#include "core/media/AudioFileDuration.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/Persistence.h"

namespace corvane {

namespace {

using Records = std::vector<std::shared_ptr<LocalTranscription>>;

// In-memory twin of the unfinished() predicate below. Both have to name the same ended statuses;
// if only one gained a status, fetchCutOff would drop records its query had found, or not see them
// at all.
bool isUnfinished(TranscriptionStatus status)
{
    return status != TranscriptionStatus::completed && status != TranscriptionStatus::enhanced
        && status != TranscriptionStatus::failed;
}

// The statuses a run ends in; anything else was cut off.
Predicate unfinished()
{
    return !Where(QStringLiteral("statusRaw"))
                .in({ toRaw(TranscriptionStatus::completed), toRaw(TranscriptionStatus::enhanced),
                    toRaw(TranscriptionStatus::failed) });
}

// The runs of `provider` cut off before they had a server job; none when
// the fetch failed (logged with `failureFormat`).
std::optional<Records> fetchCutOff(ModelContext& context, const QString& provider, const char* failureFormat)
{
    try {
        FetchDescriptor<LocalTranscription> descriptor;
        descriptor.predicate = Where(QStringLiteral("providerRaw")) == provider
            && Where(QStringLiteral("remoteJobId")).isNull() && unfinished();
        Records stuck;
        for (const auto& record : context.fetch(descriptor)) {
            // Checked again on the object, since the query filters the stored raw text while
            // status() is what the rest of the code goes by.
            if (isUnfinished(record->status()))
                stuck.push_back(record);
        }
        return stuck;
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, failureFormat, qUtf8Printable(localizedDescription(error)));
        return std::nullopt;
    }
}

bool isCancelled(const LocalTranscription& record)
{
    // A cancelled run is recognised by its stored error message, not by its status. Code that
    // clears the message has to ask this first, or the run looks like an ordinary failure.
    return TranscriptionErrorMessage::isCancellation(record.errorMessage());
}

// Null stands for both a missing recording and a missing local file; the callers differ in whether
// they skip the record or mark it failed.
std::shared_ptr<NoteRecording> recordingWithAudio(const LocalTranscription& record)
{
    auto recording = record.recording();
    return recording && recording->localFileExists() ? recording : nullptr;
}

void saveOrLog(ModelContext& context, const char* failureFormat)
{
    try {
        context.save();
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, failureFormat, qUtf8Printable(localizedDescription(error)));
    }
}

// Rethrows to learn the type held in the exception_ptr. The pointer must not be null, as
// std::rethrow_exception has no defined behaviour for that; recoverCloudJob gets here only after
// its catch has set it.
bool isServerUnavailable(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudTranscriptionError& cloud) {
        return cloud.errorCase() == CloudTranscriptionError::Case::serverUnavailable;
    } catch (...) {
        return false;
    }
}

} // namespace

bool NoteTranscriptionService::isInLocalQueue(const QUuid& transcriptionId) const
{
    return m_localQueue->isQueuedOrRunning(transcriptionId);
}

// Registers a run and makes it the current one for its transcription. Say id X holds serial 7 and
// this call draws 8: the token of 7 is cancelled, then the entry is overwritten with 8. When the
// older run ends it names 7, so it can be told from the new owner of the entry. The run and the
// entry get the same token, which is how a later call reaches the run.
CancellationToken NoteTranscriptionService::enterActiveTask(const QUuid& transcriptionId, quint64& serial)
{
    serial = m_nextSerial++;
    const CancellationToken token;
    if (const auto replaced = m_activeTasks.find(transcriptionId); replaced != m_activeTasks.end())
        replaced->second.token.cancel();
    m_activeTasks[transcriptionId] = ActiveTask { serial, token };
    return token;
}

// An empty duration is filled in by the task from the recording. A given value is used as it is,
// including the 0.0 passed for a record without a recording.
void NoteTranscriptionService::startCloudRecovery(
    const QUuid& transcriptionId, const QUuid& jobId, ModelContext& context, std::optional<double> duration)
{
    quint64 serial = 0;
    const CancellationToken token = enterActiveTask(transcriptionId, serial);
    [[maybe_unused]] QCoro::Task<> running
        = runCloudRecovery(QPointer(this), serial, transcriptionId, jobId, &context, duration, token);
}

QCoro::Task<> NoteTranscriptionService::runCloudRecovery(QPointer<NoteTranscriptionService> service, quint64 serial,
    QUuid transcriptionId, QUuid jobId, ModelContext* context, std::optional<double> duration, CancellationToken token)
{
    if (!service)
        co_return;
    // Read when the task starts: a repaired duration counts.
    if (!duration) {
        const auto record = context ? fetchTranscription(transcriptionId, *context) : nullptr;
        const auto recording = record ? record->recording() : nullptr;
        duration = recording ? recording->duration() : 0;
    }
    QCoro::Task<> recovering = service->recoverCloudJob(transcriptionId, jobId, context, *duration, token);
    co_await std::move(recovering);
    if (service)
        service->removeActiveTask(transcriptionId, serial);
}

QCoro::Task<> NoteTranscriptionService::recoverCloudJob(
    QUuid transcriptionId, QUuid jobId, ModelContext* context, double duration, CancellationToken token)
{
    // The service can be destroyed while this member coroutine is suspended, so self is tested
    // after a co_await before members are used again.
    const QPointer<NoteTranscriptionService> self(this);
    std::shared_ptr<LocalTranscription> record;
    try {
        record = context ? fetchTranscription(transcriptionId, *context) : nullptr;
    } catch (const std::exception&) {
    }
    // Waits for enhancement when it is expected and no cleaned text has arrived; with the record
    // missing or unreadable it waits as well. An expected enhancement whose cleanedText is already
    // set gives false.
    const bool awaitEnhancement = !record || (record->expectsEnhancement() && !record->cleanedText());
    // Kept outside the handler because co_await is not allowed inside a catch block, and marking
    // the record failed has to be awaited.
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResult> resuming
            = m_cloudProcessor->recoverJob(jobId, transcriptionId, awaitEnhancement, context, duration, token);
        const TranscriptionResult result = co_await std::move(resuming);
        if (!self)
            co_return;
        // The result is stored first and acknowledged second, since acknowledging drops the job id
        // and with it the means to fetch the result again.
        QCoro::Task<bool> completing = completeTranscription(transcriptionId, result, context);
        const bool stored = co_await std::move(completing);
        if (!self)
            co_return;
        if (stored) {
            QCoro::Task<bool> acknowledging = acknowledgeCloudDelivery(transcriptionId, jobId, result, context);
            const bool acknowledged = co_await std::move(acknowledging);
            if (!self)
                co_return;
            if (acknowledged) {
                qCInfo(
                    AppLogs::transcription, "Recovered transcription completed: %s", uuidBytes(transcriptionId).data());
                co_return;
            }
        }
        // Reached when the result came but storing or acknowledging it returned false. The throw
        // lands in the catch below, so this case shares the failure handling with errors from
        // recoverJob.
        throw CloudTranscriptionError::resultNotSaved();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A cancelled recovery leaves the record alone, job id included, so
    // recoverActiveTranscriptions can find it at a later launch.
    if (isCancellationError(failure) || token.isCancelled()) {
        qCCritical(AppLogs::transcription, "Recovery cancelled for %s", uuidBytes(transcriptionId).data());
        co_return;
    }
    if (!context)
        co_return;
    const QString description = localizedDescription(failure);
    if (isServerUnavailable(failure)) {
        // With a transcript already there, the status stays and just the enhancement error is set;
        // marking the record failed would turn a usable transcript into a failure.
        const auto current = fetchTranscription(transcriptionId, *context);
        if (current && current->hasUsableText()) {
            qCCritical(AppLogs::transcription,
                "Recovery: server unavailable for completed transcription %s, keeping .completed",
                uuidBytes(transcriptionId).data());
            setEnhancementError(
                transcriptionId, localized("Enhancement unavailable — server offline. Click to retry."), *context);
            co_return;
        }
        // Nothing usable yet: failed, and the job kept for the next launch to resume.
        qCCritical(AppLogs::transcription, "Recovery failed for %s: %s", uuidBytes(transcriptionId).data(),
            qUtf8Printable(description));
        // The job id still set keeps this record away from recoverRetriableTranscriptions, which
        // requires an empty one, so the failure does not lead to a new run beside the old job.
        QCoro::Task<> marking = markTranscriptionFailed(transcriptionId, description, context, true);
        co_await std::move(marking);
        co_return;
    }
    qCCritical(AppLogs::transcription, "Recovery failed for %s: %s", uuidBytes(transcriptionId).data(),
        qUtf8Printable(description));
    // For a terminal error the job id goes first. A retryable failure then fits the query of
    // recoverRetriableTranscriptions: failed, retryable and without a job.
    if (isTerminalCloudJobError(failure)) {
        clearRemoteJobId(transcriptionId, *context);
        QCoro::Task<> marking
            = markTranscriptionFailed(transcriptionId, description, context, isRetryableCloudError(failure));
        co_await std::move(marking);
        co_return;
    }
    // Asks the store rather than memory whether the text was saved. That is so when, for instance,
    // the text was stored but the save that drops the job id failed: the transcript is kept with
    // an enhancement error, and the id stays.
    const std::unique_ptr<ModelContext> fresh = freshContext();
    std::shared_ptr<LocalTranscription> reread;
    try {
        reread = fetchTranscription(transcriptionId, fresh ? *fresh : *context);
    } catch (const std::exception&) {
    }
    if (reread && reread->remoteJobId() == jobId && reread->hasUsableText() && !reread->text().isEmpty()) {
        setEnhancementError(transcriptionId, description, *context);
        co_return;
    }
    QCoro::Task<> marking = markTranscriptionFailed(transcriptionId, description, context, false);
    co_await std::move(marking);
}

// True means the existing server job takes care of the recording; false means nothing was resumed.
// A request for another provider, a cancelled record or one without a job id gives false.
bool NoteTranscriptionService::resumeExistingCloudJob(const std::shared_ptr<NoteRecording>& recording,
    std::optional<TranscriptionProviderType> providerOverride, ModelContext& context)
{
    if (providerOverride && *providerOverride != TranscriptionProviderType::cloud)
        return false;
    const auto transcription = recording ? recording->transcription() : nullptr;
    if (!transcription || transcription->providerType() != TranscriptionProviderType::cloud
        || isCancelled(*transcription) || !transcription->remoteJobId())
        return false;
    // Starting again would cancel the running task through enterActiveTask, so a task already
    // there counts as resumed.
    if (hasActiveTask(transcription->id()))
        return true;
    if (transcription->status() == TranscriptionStatus::failed) {
        // Uses setStatus because updateStatus does not lead out of failed. The old message and
        // completion time are cleared too, so the pending record no longer shows the failed
        // attempt.
        transcription->setStatus(TranscriptionStatus::pending);
        transcription->setErrorMessage(std::nullopt);
        transcription->setCompletedAt(std::nullopt);
        saveContext(context, QStringLiteral("resume existing cloud job"));
    }
    startCloudRecovery(transcription->id(), *transcription->remoteJobId(), context, std::nullopt);
    return true;
}

// Returns how many records with a job were not cancelled, whether or not this call started them.
// With five found, two cancelled and one of the rest already active, two are started and 3 is
// returned.
int NoteTranscriptionService::recoverActiveTranscriptions(ModelContext& context)
{
    Records records;
    try {
        FetchDescriptor<LocalTranscription> descriptor;
        // No status is asked for: a completed or failed record that still has its job id is taken
        // up too, as the id is dropped only once the job is settled.
        descriptor.predicate = Where(QStringLiteral("remoteJobId")).isNotNull();
        records = context.fetch(descriptor);
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Failed to recover transcriptions: %s",
            qUtf8Printable(localizedDescription(error)));
        return 0;
    }
    if (records.empty()) {
        qCInfo(AppLogs::transcription, "No active transcriptions to recover");
        return 0;
    }
    Records cancelled;
    Records active;
    for (const auto& record : records)
        (isCancelled(*record) ? cancelled : active).push_back(record);
    if (!cancelled.empty()) {
        for (const auto& record : cancelled) {
            qCInfo(AppLogs::transcription, "Clearing stale remoteJobId for %s transcription %s",
                qUtf8Printable(record->statusRaw()), uuidBytes(record->id()).data());
            // The hook needs the job id, so it runs before the id is cleared. It is optional and
            // may be unset.
            if (const auto jobId = record->remoteJobId(); jobId && dismissRemoteJob)
                dismissRemoteJob(*jobId);
            record->setRemoteJobId(std::nullopt);
        }
        saveOrLog(context, "Failed to save after clearing stale remoteJobIds: %s");
    }
    if (active.empty())
        return 0;
    qCInfo(AppLogs::transcription, "Recovering %ld active transcriptions...", long(active.size()));
    for (const auto& record : active) {
        if (hasActiveTask(record->id()))
            continue;
        if (record->status() == TranscriptionStatus::failed) {
            record->setStatus(TranscriptionStatus::pending);
            record->setErrorMessage(std::nullopt);
            record->setCompletedAt(std::nullopt);
            saveContext(context, QStringLiteral("recover retained cloud job"));
        }
        const auto recording = record->recording();
        const QUuid jobId = *record->remoteJobId();
        startCloudRecovery(record->id(), jobId, context, recording ? recording->duration() : 0.0);
        qCInfo(AppLogs::transcription, "Subscribed to job %s for transcription %s", uuidBytes(jobId).data(),
            uuidBytes(record->id()).data());
    }
    return int(active.size());
}

int NoteTranscriptionService::recoverStuckLocalTranscriptions(ModelContext& context)
{
    const std::optional<Records> cutOff
        = fetchCutOff(context, QStringLiteral("Local"), "Failed to recover stuck local transcriptions: %s");
    if (!cutOff || cutOff->empty())
        return 0;
    const Records& stuck = *cutOff;
    qCInfo(AppLogs::transcription, "Recovering %ld stuck local transcriptions...", long(stuck.size()));
    int count = 0;
    for (const auto& record : stuck) {
        if (isInLocalQueue(record->id()))
            continue;
        const auto recording = recordingWithAudio(*record);
        if (!recording) {
            qCInfo(AppLogs::transcription, "Skipping local recovery for %s: no local audio file",
                uuidBytes(record->id()).data());
            continue;
        }
        // Repairs a missing duration from the audio file before the run is queued. The sample rate
        // is tested before seconds() is used. A stored 0 with a file of 12.34 seconds becomes
        // 12.34 and is logged as 12.3s.
        if (recording->duration() <= 0) {
            if (const auto url = recording->resolvedFileURL()) {
                // An unreadable file leaves the duration as it is.
                const auto length = AudioFileDuration::of(url->toLocalFile());
                if (length && length->sampleRate > 0 && length->seconds() > 0) {
                    recording->setDuration(length->seconds());
                    qCInfo(AppLogs::transcription, "Recovery: fixed duration from file: %ss for %s",
                        qUtf8Printable(QString::asprintf("%.1f", length->seconds())), uuidBytes(record->id()).data());
                }
            }
        }
        record->resetForProvider(std::nullopt);
        m_localQueue->enqueue(*recording, context);
        ++count;
    }
    saveOrLog(context, "Failed to save after recovering stuck local transcriptions: %s");
    qCInfo(AppLogs::transcription, "Recovered %ld stuck local transcriptions", long(count));
    return count;
}

int NoteTranscriptionService::recoverStuckCloudTranscriptions(ModelContext& context)
{
    const std::optional<Records> cutOff
        = fetchCutOff(context, QStringLiteral("Cloud"), "Failed to recover stuck cloud transcriptions: %s");
    if (!cutOff || cutOff->empty())
        return 0;
    const Records& stuck = *cutOff;
    qCInfo(AppLogs::transcription, "Recovering %ld stuck cloud transcriptions (no remoteJobId)...", long(stuck.size()));
    int count = 0;
    for (const auto& record : stuck) {
        const auto recording = recordingWithAudio(*record);
        if (!recording) {
            // Unlike the local pass, which skips such a record and meets it again at the next
            // launch, this one ends it: the failed status takes it out of fetchCutOff's query. It
            // is not counted.
            record->markFailed(localized("service.audio_file_not_found", "Audio file not found"), false, m_clock);
            qCCritical(AppLogs::transcription, "Stuck cloud recovery: no audio for %s, marked failed",
                uuidBytes(record->id()).data());
            continue;
        }
        const QString session = recording->sourceRecordingSessionId().value_or(QString());
        // A session id that parses as a UUID sends the recording to the live reconciliation first;
        // a missing or malformed one parses to a null QUuid and goes on to the file run.
        if (!QUuid(session).isNull()) {
            // The reconciliation enters a new active task and would cancel one already running.
            if (hasActiveTask(record->id()))
                continue;
            reconcileRealtimeRestart(recording->id(), record->id(), context);
            ++count;
            continue;
        }
        qCInfo(AppLogs::transcription, "Stuck cloud recovery: re-attempting cloud for %s (retryCount=%ld)",
            uuidBytes(record->id()).data(), long(record->retryCount()));
        record->resetForProvider(std::nullopt);
        transcribe(recording, context, TranscriptionProviderType::cloud);
        ++count;
    }
    saveOrLog(context, "Failed to save after recovering stuck cloud transcriptions: %s");
    qCInfo(AppLogs::transcription, "Recovered %ld stuck cloud transcriptions", long(count));
    return count;
}

int NoteTranscriptionService::recoverRetriableTranscriptions(ModelContext& context)
{
    Records retriable;
    try {
        FetchDescriptor<LocalTranscription> descriptor;
        // Requires an empty job id, so a record in a given state goes either here or to
        // recoverActiveTranscriptions, not to both.
        descriptor.predicate = Where(QStringLiteral("remoteJobId")).isNull()
            && Where(QStringLiteral("statusRaw")) == QStringLiteral("failed")
            && Where(QStringLiteral("isRetryable")) == true;
        for (const auto& record : context.fetch(descriptor)) {
            // canRetry and the cancellation test are asked on the object, as the query covers only
            // the stored retry flag.
            if (record->canRetry() && !isCancelled(*record))
                retriable.push_back(record);
        }
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Failed to recover retriable transcriptions: %s",
            qUtf8Printable(localizedDescription(error)));
        return 0;
    }
    if (retriable.empty())
        return 0;
    qCInfo(AppLogs::transcription, "Recovering %ld failed transcriptions with retries left...", long(retriable.size()));
    int count = 0;
    for (const auto& record : retriable) {
        if (isInLocalQueue(record->id()))
            continue;
        const auto recording = recordingWithAudio(*record);
        if (!recording)
            continue;
        // Done before the log line below, so the attempt number shown is the one prepareForRetry
        // leaves behind. Records skipped above are not touched and keep their failure.
        record->prepareForRetry(m_clock);
        const TranscriptionProviderType provider = record->providerType();
        qCInfo(AppLogs::transcription, "Re-retrying %s transcription %s (attempt #%ld)",
            qUtf8Printable(toRaw(provider)), uuidBytes(record->id()).data(), long(record->retryCount()));
        if (provider == TranscriptionProviderType::local)
            m_localQueue->enqueue(*recording, context);
        else
            transcribe(recording, context, provider);
        ++count;
    }
    saveOrLog(context, "Failed to save after recovering failed transcriptions for retry: %s");
    if (count > 0)
        qCInfo(AppLogs::transcription, "Recovered %ld failed transcriptions for retry", long(count));
    return count;
}

void NoteTranscriptionService::reconcileRealtimeRestart(
    const QUuid& recordingId, const QUuid& transcriptionId, ModelContext& context)
{
    const std::optional<QUuid> account = m_realtime->accountID();
    quint64 serial = 0;
    const CancellationToken token = enterActiveTask(transcriptionId, serial);
    [[maybe_unused]] QCoro::Task<> running
        = runRealtimeReconciliation(QPointer(this), serial, recordingId, transcriptionId, &context, account, token);
}

QCoro::Task<> NoteTranscriptionService::runRealtimeReconciliation(QPointer<NoteTranscriptionService> service,
    quint64 serial, QUuid recordingId, QUuid transcriptionId, ModelContext* context, std::optional<QUuid> account,
    CancellationToken token)
{
    if (!service)
        co_return;
    std::optional<RealtimeRecordingPersistenceOutcome> outcome;
    // Kept apart from outcome: a throw and an empty answer both lead to the file road, but only
    // the throw is reported as a warning.
    bool failed = false;
    try {
        QCoro::Task<std::optional<RealtimeRecordingPersistenceOutcome>> recovering
            = service->m_realtime->recover(recordingId, context, token);
        outcome = co_await std::move(recovering);
    } catch (...) {
        failed = true;
    }
    if (!service || token.isCancelled())
        co_return;
    // No outcome leaves the recording to the file road, which only an
    // unfinished cloud transcription without a server job takes below.
    if (!outcome)
        outcome = RealtimeRecordingPersistenceOutcome::fileRecovery;
    if (failed) {
        service->m_remote.warning(QStringLiteral("Realtime restart reconciliation needs file recovery"),
            RemoteLogger::Category::transcription,
            RemoteLogger::Metadata { { QStringLiteral("event_type"), QStringLiteral("realtime.result.file_recovery") },
                { QStringLiteral("recording_id"), uuidString(recordingId) },
                { QStringLiteral("reason"), QStringLiteral("reconcile_failed") } });
    }
    // A sign-out or another account meanwhile leaves these records alone.
    if (service->m_realtime->accountID() == account) {
        // The comparison above also holds for two empty optionals, so being signed out before and
        // after counts as unchanged. The file road is then still open, while a stored result needs
        // an account to be finished.
        if (*outcome == RealtimeRecordingPersistenceOutcome::fileRecovery) {
            const auto recording = recordingOfLiveNote(recordingId, *context);
            const auto transcription = recording ? recording->transcription() : nullptr;
            // The record is read anew after the wait and may meanwhile have ended, got a server
            // job or changed provider; each of these rules out a new file run.
            if (transcription && transcription->providerType() == TranscriptionProviderType::cloud
                && !transcription->remoteJobId() && isUnfinished(transcription->status())) {
                transcription->resetForProvider(std::nullopt);
                // Removed before transcribe, as in runRealtimeWait, and followed by a return so
                // that the removal at the end is not reached once the new run has started.
                service->removeActiveTask(transcriptionId, serial);
                service->transcribe(recording, *context, TranscriptionProviderType::cloud);
                co_return;
            }
        } else if (*outcome == RealtimeRecordingPersistenceOutcome::stored && account) {
            service->finishStoredRealtimeResult(recordingId, *account, *context);
        }
    }
    // Also the end for a changed account and for outcomes without a follow-up, so the
    // transcription does not stay listed as active.
    service->removeActiveTask(transcriptionId, serial);
}

} // namespace corvane
