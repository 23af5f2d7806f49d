// The transcription records kept up to date: status, remote job, server
// sync, enhanced text, delivery and latency.
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/NoteTranscriptionServiceInternals.h"

#include "app/diagnostics/AppLogs.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <QLoggingCategory>

namespace corvane {

namespace {

// Converts by number, so both enums have to give their statuses the same values; inserting or
// reordering a case in one alone would yield a wrong status without a compile error.
TranscriptionStatus statusOf(TranscriptionJobStatus status) { return TranscriptionStatus(int(status)); }

} // namespace

// ---------------------------------------------------------------------------
// Record updates

std::shared_ptr<LocalTranscription> NoteTranscriptionService::fetchTranscription(const QUuid& id, ModelContext& context)
{
    // An unknown id gives null, while a failing fetch throws. Callers that treat both alike go
    // through quietFetch.
    FetchDescriptor<LocalTranscription> descriptor;
    descriptor.predicate = Where(QStringLiteral("id")) == id;
    const auto found = context.fetch(descriptor);
    return found.empty() ? nullptr : found.front();
}

// A failed save is logged and goes no further, so callers cannot tell, and the change stays in the
// context's memory. acknowledgeCloudDelivery calls save() itself because it has to undo its change
// on failure.
void NoteTranscriptionService::saveContext(ModelContext& context, const QString& label)
{
    try {
        context.save();
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "NoteTranscription: Failed to save (%s): %s", qUtf8Printable(label),
            qUtf8Printable(localizedDescription(error)));
    }
}

namespace note_transcription {

// Folds a null context, a failed fetch and an unknown id into null. A record coming back therefore
// proves that the context is not null, which is why callers dereference it inside the check.
std::shared_ptr<LocalTranscription> quietFetch(const QUuid& id, ModelContext* context)
{
    if (!context)
        return nullptr;
    try {
        return NoteTranscriptionService::fetchTranscription(id, *context);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace note_transcription

QCoro::Task<> NoteTranscriptionService::saveRemoteJobId(QUuid transcriptionId, QUuid jobId, ModelContext* context)
{
    if (const auto record = note_transcription::quietFetch(transcriptionId, context)) {
        // From this save on the record belongs to recoverActiveTranscriptions, which selects by a
        // set remoteJobId; without it the next launch would treat the run as one that never got a
        // server job.
        record->setRemoteJobId(jobId);
        saveContext(*context, QStringLiteral("save remoteJobId"));
    }
    co_return;
}

QCoro::Task<> NoteTranscriptionService::updateTranscriptionStatus(
    QUuid transcriptionId, TranscriptionJobStatus jobStatus, ModelContext* context)
{
    if (!context)
        co_return;
    const TranscriptionStatus status = statusOf(jobStatus);
    std::shared_ptr<LocalTranscription> record;
    // A failed fetch and a missing record are logged apart here, which quietFetch could not do.
    try {
        record = fetchTranscription(transcriptionId, *context);
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Failed to fetch transcription for status update: %s",
            qUtf8Printable(localizedDescription(error)));
        co_return;
    }
    if (!record) {
        qCCritical(AppLogs::transcription, "Cannot find LocalTranscription %s to update status",
            uuidBytes(transcriptionId).constData());
        co_return;
    }
    // The job's status goes through applyJobStatus, unlike the overload below, which uses
    // updateStatus. The log lines and the save label name the status the job reported, not one
    // read back from the record.
    record->applyJobStatus(status, m_clock);
    const QString raw = toRaw(status);
    devLog(QStringLiteral("Status → ") + raw);
    // The same value again, so observers of the recording hear of the change.
    if (const auto recording = record->recording())
        recording->setRecordedAt(recording->recordedAt());
    saveContext(*context, QStringLiteral("update status to ") + raw);
    qCInfo(AppLogs::transcription, "Status: %s", qUtf8Printable(raw));
}

void NoteTranscriptionService::updateTranscriptionStatus(
    const QUuid& transcriptionId, TranscriptionStatus status, ModelContext* context)
{
    if (const auto record = note_transcription::quietFetch(transcriptionId, context)) {
        record->updateStatus(status, m_clock);
        saveContext(*context, QStringLiteral("mark ") + toRaw(status));
    }
}

void NoteTranscriptionService::markNeedsServerSync(const QUuid& transcriptionId, ModelContext& context)
{
    if (const auto record = note_transcription::quietFetch(transcriptionId, &context)) {
        record->markNeedsServerSync();
        saveContext(context, QStringLiteral("mark needs server sync"));
    }
}

void NoteTranscriptionService::clearRemoteJobId(const QUuid& transcriptionId, ModelContext& context)
{
    if (const auto record = note_transcription::quietFetch(transcriptionId, &context)) {
        // Takes the record out of reach of recoverActiveTranscriptions and opens it, depending on
        // its status, to the recoveries that require an empty remoteJobId.
        record->setRemoteJobId(std::nullopt);
        saveContext(context, QStringLiteral("clear remoteJobId"));
    }
}

void NoteTranscriptionService::markServerSyncComplete(
    const QUuid& transcriptionId, const QUuid& serverId, ModelContext& context)
{
    const auto record = note_transcription::quietFetch(transcriptionId, &context);
    if (!record)
        return;
    record->markServerSynced(serverId);
    devLog(QStringLiteral("✅ Server sync complete, serverId=") + uuidString(serverId));
    saveContext(context, QStringLiteral("mark server sync complete"));
}

void NoteTranscriptionService::markServerSyncFailed(
    const QUuid& transcriptionId, const QString& error, ModelContext& context)
{
    const auto record = note_transcription::quietFetch(transcriptionId, &context);
    if (!record)
        return;
    const auto recording = record->recording();
    // Sent before the failure is recorded, so retry_count is the count as it stood before this
    // failure; the developer log further down reads it afterwards. A record without a recording
    // reports a duration of 0.0.
    m_remote.error(QStringLiteral("Server sync failed: ") + error, note_transcription::kServiceCategory,
        RemoteLogger::Metadata { { QStringLiteral("error_message"), error },
            { QStringLiteral("provider"), record->providerRaw().value_or(toRaw(record->providerType())) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
            { QStringLiteral("duration_seconds"), QString::asprintf("%.1f", recording ? recording->duration() : 0.0) },
            { QStringLiteral("retry_count"), QString::number(record->serverSyncRetryCount()) },
            { QStringLiteral("phase"), QStringLiteral("server_sync") } });
    record->recordServerSyncFailure(error);
    // Asked only after recordServerSyncFailure, so the answer reflects the record with this
    // failure in it.
    if (record->needsServerSyncRetry()) {
        devLog(QStringLiteral("🔄 Server sync will retry (attempt %1/%2)")
                   .arg(record->serverSyncRetryCount())
                   .arg(LocalTranscription::maxServerSyncRetries));
    } else {
        devLog(
            QStringLiteral("❌ Server sync failed permanently after %1 attempts").arg(record->serverSyncRetryCount()));
    }
    saveContext(context, QStringLiteral("mark server sync failed"));
}

void NoteTranscriptionService::setEnhancementError(
    const QUuid& transcriptionId, const std::optional<QString>& error, ModelContext& context)
{
    if (const auto record = note_transcription::quietFetch(transcriptionId, &context)) {
        // An empty optional clears an earlier message. The status is not changed here, so a
        // transcript stays as it is when only its enhancement failed.
        record->setEnhancementError(error);
        saveContext(context, QStringLiteral("set enhancementError"));
    }
}

// ---------------------------------------------------------------------------
// Enhanced text, delivery and latency

QCoro::Task<> NoteTranscriptionService::updateEnhancedText(
    QUuid transcriptionId, QString enhancedText, ModelContext* context)
{
    qCInfo(AppLogs::transcription, "Looking for transcription %s to update enhanced text...",
        uuidBytes(transcriptionId).constData());
    const auto record = note_transcription::quietFetch(transcriptionId, context);
    if (!record) {
        qCCritical(AppLogs::transcription, "Transcription %s not found for enhanced text update",
            uuidBytes(transcriptionId).constData());
        co_return;
    }
    // Text and status go into one save, so the store does not get the new status without its text.
    record->setCleanedText(enhancedText);
    record->transition(TranscriptionStatus::enhanced);
    // The size counts UTF-16 units: an emoji outside the basic plane adds 2 to the logged figure.
    qCInfo(AppLogs::transcription, "Enhanced text saved to LocalTranscription (%ld chars)", long(enhancedText.size()));
    saveContext(*context, QStringLiteral("update enhanced text"));
}

// True means the store was seen to hold this job's text and the job id has been dropped and saved.
// On false the id stays as it was, so a job still recorded can be resumed.
QCoro::Task<bool> NoteTranscriptionService::acknowledgeCloudDelivery(
    QUuid transcriptionId, QUuid jobId, TranscriptionResult result, ModelContext* context)
{
    if (!context)
        co_return false;
    // Read back through another connection: what the store holds, not this context's memory.
    {
        // The scope closes this context before the caller's context saves. If no fresh context can
        // be had, the check falls back on the caller's own.
        const std::unique_ptr<ModelContext> fresh = freshContext();
        const auto stored = note_transcription::quietFetch(transcriptionId, fresh ? fresh.get() : context);
        if (!stored || stored->remoteJobId() != jobId || !stored->hasUsableText())
            co_return false;
        if (result.text.isEmpty() || result.text != stored->text())
            co_return false;
        // The enhanced text is compared only when the result brings one; a stored cleanedText that
        // the result lacks is no obstacle.
        if (result.enhancedText && stored->cleanedText() != result.enhancedText)
            co_return false;
    }
    const auto record = note_transcription::quietFetch(transcriptionId, context);
    if (!record || record->remoteJobId() != jobId)
        co_return false;
    record->setRemoteJobId(std::nullopt);
    try {
        context->save();
    } catch (const std::exception& error) {
        // Puts the id back so that memory agrees with the store again. Otherwise a later save of
        // this context could drop the id although the caller was told false and still treats the
        // job as open.
        record->setRemoteJobId(jobId);
        qCCritical(AppLogs::transcription, "Failed to acknowledge cloud delivery: %s",
            qUtf8Printable(localizedDescription(error)));
        co_return false;
    }
    co_return true;
}

void NoteTranscriptionService::reportLatency(const QUuid& transcriptionId, TranscriptionProviderType provider,
    std::optional<double> duration, ModelContext& context)
{
    const auto record = note_transcription::quietFetch(transcriptionId, &context);
    const auto recording = record ? record->recording() : nullptr;
    if (!recording)
        return;
    // Counts from recordedAt, not from the start of the run, so waiting, retries and time between
    // launches are included. Recorded at 10:00:00.000 and reported at 10:00:42.500 gives 42500.
    const qint64 latencyMs = recording->recordedAt().msecsTo(m_clock.now());
    m_remote.log(QStringLiteral("Transcription completed"), RemoteLogger::Level::info,
        note_transcription::kServiceCategory,
        RemoteLogger::Metadata { { QStringLiteral("event_type"), QStringLiteral("transcription_latency") },
            { QStringLiteral("total_latency_ms"), QString::number(latencyMs) },
            { QStringLiteral("provider"), toRaw(provider) },
            { QStringLiteral("duration_seconds"), QString::asprintf("%.1f", duration.value_or(recording->duration())) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) } });
}

} // namespace corvane
