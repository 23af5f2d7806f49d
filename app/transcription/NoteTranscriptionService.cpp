#include "app/transcription/NoteTranscriptionService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/DevLogService.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/SpeakerLabel.h"
#include "app/models/SpeechLanguage.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"
#include "core/media/MediaError.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncTarget.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/network/UrlError.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <QFileInfo>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <set>

namespace corvane {

namespace {

using Metadata = RemoteLogger::Metadata;
constexpr auto kServiceCategory = RemoteLogger::Category::transcription;

ModelContainer*& sharedContainer()
{
    static ModelContainer* container = nullptr;
    return container;
}

TranscriptionStatus statusOf(TranscriptionJobStatus status) { return TranscriptionStatus(int(status)); }

qint64 wholeSeconds(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) >= 9.2e18)
        return 0;
    return qint64(*seconds);
}

QList<StoredSegment> storedSegments(const TranscriptionResult& result)
{
    QList<StoredSegment> out;
    if (!result.segments)
        return out;
    out.reserve(result.segments->size());
    for (const TranscriptionSegment& segment : *result.segments)
        out.append({ segment.id, segment.start, segment.end, segment.text, segment.speaker });
    return out;
}

std::optional<qint64> speakerCount(const TranscriptionResult& result)
{
    if (!result.segments)
        return std::nullopt;
    std::set<QString> speakers;
    for (const TranscriptionSegment& segment : *result.segments) {
        if (segment.speaker && !segment.speaker->isEmpty())
            speakers.insert(*segment.speaker);
    }
    if (speakers.empty())
        return std::nullopt;
    return qint64(speakers.size());
}

QString fileFormat(const NoteRecording* recording)
{
    if (!recording)
        return QStringLiteral("unknown");
    const std::optional<QUrl> url = recording->resolvedFileURL();
    const QString path = url ? url->toLocalFile() : recording->localFilePath().value_or(QString());
    const QString suffix = QFileInfo(path).suffix().toLower();
    return path.isEmpty() ? QStringLiteral("unknown") : suffix;
}

// The kind of a failure as the remote log names it.
QString errorTypeName(const std::exception& error)
{
    if (dynamic_cast<const APIError*>(&error))
        return QStringLiteral("APIError");
    if (dynamic_cast<const UrlError*>(&error))
        return QStringLiteral("URLError");
    if (dynamic_cast<const CloudTranscriptionError*>(&error))
        return QStringLiteral("CloudTranscriptionError");
    if (dynamic_cast<const MediaError*>(&error))
        return QStringLiteral("MediaError");
    return QStringLiteral("Error");
}

QString errorTypeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorTypeName(e);
    } catch (...) {
        return QStringLiteral("Error");
    }
}

} // namespace

bool isFileFormatUnreadableError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const MediaError& media) {
        // The reader could not open or decode it; a refused permission is no format problem.
        if (media.kind() == MediaError::Case::readerSetupFailed)
            return !localizedDescription(media).contains(QLatin1String("ermission denied"));
        return media.kind() == MediaError::Case::readerFailed || media.kind() == MediaError::Case::noAudioTrack;
    } catch (...) {
        return false;
    }
}

NoteTranscriptionService::NoteTranscriptionService()
    : NoteTranscriptionService([] {
        Services services;
        services.container = sharedContainer();
        return services;
    }())
{
    // A cancelled record's server job stays out of the job queue's launch recovery.
    dismissRemoteJob = [](QUuid remoteJobId) { TranscriptionJobQueue::shared().dismissRemoteJob(remoteJobId); };
}

NoteTranscriptionService::NoteTranscriptionService(Services services, QObject* parent)
    : QObject(parent)
    , m_container(services.container)
    , m_settings(services.settings ? *services.settings : SettingsModel::shared().transcription())
    , m_catalog(services.catalog ? *services.catalog : TranscriptionLanguageCatalog::shared())
    , m_transcription(services.transcription)
    , m_remote(services.remoteLogger ? *services.remoteLogger : RemoteLogger::shared())
    , m_analytics(services.analytics ? *services.analytics : AnalyticsService::shared())
    , m_alerts(services.alerts ? *services.alerts : ErrorAlertState::shared())
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_syncNow(std::move(services.syncNow))
    , m_devLog(std::move(services.devLog))
    , m_scheduleSync(std::move(services.scheduleSync))
    , m_ownedRealtime(services.realtime ? nullptr : std::make_unique<JournalLiveResultPersistence>())
    , m_realtime(services.realtime ? services.realtime : m_ownedRealtime.get())
{
    if (!services.serverSync)
        m_ownedServerSync = std::make_unique<TranscriptionServerSync>();
    m_serverSync = services.serverSync ? services.serverSync : m_ownedServerSync.get();
    if (!services.localQueue)
        m_ownedLocalQueue = std::make_unique<LocalTranscriptionQueue>();
    m_localQueue = services.localQueue ? services.localQueue : m_ownedLocalQueue.get();
    if (!services.cloudProcessor)
        m_ownedCloudProcessor = std::make_unique<CloudTranscriptionProcessor>();
    m_cloudProcessor = services.cloudProcessor ? services.cloudProcessor : m_ownedCloudProcessor.get();
    if (!services.speech)
        m_ownedSpeech = std::make_unique<OnDeviceSpeechEngine>(OnDeviceSpeechService::shared());
    m_speech = services.speech ? services.speech : m_ownedSpeech.get();
    m_downloadModels = std::move(services.downloadModels);
    if (!m_downloadModels)
        m_downloadModels = [] { return OnDeviceSpeechService::shared().ensureModelsDownloaded(); };
    if (!m_syncNow)
        m_syncNow = [](ModelContext& context) { SyncClient::shared().syncNow(context, SyncTarget::personal()); };
    if (!m_scheduleSync) {
        m_scheduleSync = [](ModelContext& context) {
            SyncClient::shared().scheduleDebouncedSync(context, SyncTarget::personal());
        };
    }
    if (!m_devLog) {
        m_devLog = [](const QString& message, bool isError, const QString& source) {
            if (isError)
                DevLogService::logError(message, source);
            else
                DevLogService::logInfo(message, source);
        };
    }
    m_localQueue->setDelegate(this);
    m_cloudProcessor->setDelegate(this, this);
    onEventStreamReconnected = [this](ModelContext* context) { return recoverMissedEnhancements(context); };
}

NoteTranscriptionService::~NoteTranscriptionService()
{
    for (auto& [id, task] : m_activeTasks)
        task.token.cancel();
    if (m_syncEventTask)
        m_syncEventTask->cancel();
    m_localQueue->setDelegate(nullptr);
}

void NoteTranscriptionService::cancelSyncEventTask()
{
    if (m_syncEventTask)
        m_syncEventTask->cancel();
    m_syncEventTask.reset();
}

NoteTranscriptionService& NoteTranscriptionService::shared()
{
    static auto* service = new NoteTranscriptionService();
    return *service;
}

void NoteTranscriptionService::installSharedContainer(ModelContainer* container) { sharedContainer() = container; }

void NoteTranscriptionService::devLog(const QString& message, bool isError, const QString& source)
{
    QMetaObject::invokeMethod(
        this, [log = m_devLog, message, isError, source] { log(message, isError, source); }, Qt::QueuedConnection);
}

std::unique_ptr<ModelContext> NoteTranscriptionService::freshContext() const
{
    return m_container ? m_container->makeContext() : nullptr;
}

// ---------------------------------------------------------------------------
// Record updates

std::shared_ptr<LocalTranscription> NoteTranscriptionService::fetchTranscription(const QUuid& id, ModelContext& context)
{
    FetchDescriptor<LocalTranscription> descriptor;
    descriptor.predicate = Where(QStringLiteral("id")) == id;
    const auto found = context.fetch(descriptor);
    return found.empty() ? nullptr : found.front();
}

void NoteTranscriptionService::saveContext(ModelContext& context, const QString& label)
{
    try {
        context.save();
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "NoteTranscription: Failed to save (%s): %s", qUtf8Printable(label),
            qUtf8Printable(localizedDescription(error)));
    }
}

namespace {

// The record, or null when it is gone or cannot be read.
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

} // namespace

QCoro::Task<> NoteTranscriptionService::saveRemoteJobId(QUuid transcriptionId, QUuid jobId, ModelContext* context)
{
    if (const auto record = quietFetch(transcriptionId, context)) {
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
    if (const auto record = quietFetch(transcriptionId, context)) {
        record->updateStatus(status, m_clock);
        saveContext(*context, QStringLiteral("mark ") + toRaw(status));
    }
}

void NoteTranscriptionService::markNeedsServerSync(const QUuid& transcriptionId, ModelContext& context)
{
    if (const auto record = quietFetch(transcriptionId, &context)) {
        record->markNeedsServerSync();
        saveContext(context, QStringLiteral("mark needs server sync"));
    }
}

void NoteTranscriptionService::clearRemoteJobId(const QUuid& transcriptionId, ModelContext& context)
{
    if (const auto record = quietFetch(transcriptionId, &context)) {
        record->setRemoteJobId(std::nullopt);
        saveContext(context, QStringLiteral("clear remoteJobId"));
    }
}

void NoteTranscriptionService::markServerSyncComplete(
    const QUuid& transcriptionId, const QUuid& serverId, ModelContext& context)
{
    const auto record = quietFetch(transcriptionId, &context);
    if (!record)
        return;
    record->markServerSynced(serverId);
    devLog(QStringLiteral("✅ Server sync complete, serverId=") + uuidString(serverId));
    saveContext(context, QStringLiteral("mark server sync complete"));
}

void NoteTranscriptionService::markServerSyncFailed(
    const QUuid& transcriptionId, const QString& error, ModelContext& context)
{
    const auto record = quietFetch(transcriptionId, &context);
    if (!record)
        return;
    const auto recording = record->recording();
    m_remote.error(QStringLiteral("Server sync failed: ") + error, kServiceCategory,
        Metadata { { QStringLiteral("error_message"), error },
            { QStringLiteral("provider"), record->providerRaw().value_or(toRaw(record->providerType())) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
            { QStringLiteral("duration_seconds"), QString::asprintf("%.1f", recording ? recording->duration() : 0.0) },
            { QStringLiteral("retry_count"), QString::number(record->serverSyncRetryCount()) },
            { QStringLiteral("phase"), QStringLiteral("server_sync") } });
    record->recordServerSyncFailure(error);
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
    if (const auto record = quietFetch(transcriptionId, &context)) {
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
    const auto record = quietFetch(transcriptionId, context);
    if (!record) {
        qCCritical(AppLogs::transcription, "Transcription %s not found for enhanced text update",
            uuidBytes(transcriptionId).constData());
        co_return;
    }
    record->setCleanedText(enhancedText);
    record->transition(TranscriptionStatus::enhanced);
    qCInfo(AppLogs::transcription, "Enhanced text saved to LocalTranscription (%ld chars)", long(enhancedText.size()));
    saveContext(*context, QStringLiteral("update enhanced text"));
}

QCoro::Task<bool> NoteTranscriptionService::acknowledgeCloudDelivery(
    QUuid transcriptionId, QUuid jobId, TranscriptionResult result, ModelContext* context)
{
    if (!context)
        co_return false;
    // Read back through another connection: what the store holds, not this context's memory.
    {
        const std::unique_ptr<ModelContext> fresh = freshContext();
        const auto stored = quietFetch(transcriptionId, fresh ? fresh.get() : context);
        if (!stored || stored->remoteJobId() != jobId || !stored->hasUsableText())
            co_return false;
        if (result.text.isEmpty() || result.text != stored->text())
            co_return false;
        if (result.enhancedText && stored->cleanedText() != result.enhancedText)
            co_return false;
    }
    const auto record = quietFetch(transcriptionId, context);
    if (!record || record->remoteJobId() != jobId)
        co_return false;
    record->setRemoteJobId(std::nullopt);
    try {
        context->save();
    } catch (const std::exception& error) {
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
    const auto record = quietFetch(transcriptionId, &context);
    const auto recording = record ? record->recording() : nullptr;
    if (!recording)
        return;
    const qint64 latencyMs = recording->recordedAt().msecsTo(m_clock.now());
    m_remote.log(QStringLiteral("Transcription completed"), RemoteLogger::Level::info, kServiceCategory,
        Metadata { { QStringLiteral("event_type"), QStringLiteral("transcription_latency") },
            { QStringLiteral("total_latency_ms"), QString::number(latencyMs) },
            { QStringLiteral("provider"), toRaw(provider) },
            { QStringLiteral("duration_seconds"), QString::asprintf("%.1f", duration.value_or(recording->duration())) },
            { QStringLiteral("transcription_id"), uuidString(transcriptionId) } });
}

// ---------------------------------------------------------------------------
// Completion

std::optional<NoteTranscriptionService::TranscriptionSaveResult> NoteTranscriptionService::saveResultInBackground(
    QUuid transcriptionId, TranscriptionResult result, ModelContainer& container)
{
    const std::unique_ptr<ModelContext> context = container.makeContext();
    return saveResult(transcriptionId, result, *context);
}

std::optional<NoteTranscriptionService::TranscriptionSaveResult> NoteTranscriptionService::saveResult(
    const QUuid& transcriptionId, const TranscriptionResult& result, ModelContext& context)
{
    const auto record = quietFetch(transcriptionId, &context);
    if (!record) {
        qCCritical(AppLogs::transcription, "Background: could not find LocalTranscription %s",
            uuidBytes(transcriptionId).constData());
        return std::nullopt;
    }
    // A record that failed meanwhile (cancelled, say) keeps its state.
    if (record->status() == TranscriptionStatus::failed) {
        qCInfo(AppLogs::transcription, "Background: transcription %s has failed, result not stored",
            uuidBytes(transcriptionId).constData());
        return std::nullopt;
    }
    // The result's own length is stored and pushed, as the provider gave it;
    // the screens show the recording's measured length wherever it has one.
    record->markCompleted(result.text, storedSegments(result), result.language, result.duration, result.enhancedText);
    try {
        context.save();
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Background: failed to save transcription result: %s",
            qUtf8Printable(localizedDescription(error)));
        return std::nullopt;
    }
    const auto recording = record->recording();
    const auto note = recording ? recording->note() : nullptr;
    if (!note) {
        qCInfo(AppLogs::transcription, "Background: transcription saved but no note relationship found");
        return std::nullopt;
    }
    note->invalidateMergedTextCache();
    const QString merged = note->mergedText();
    // A transcript the user edited (rich text that no longer matches) is theirs.
    if (!note->transcriptionTextRTF() || note->transcriptionText().isEmpty() || note->transcriptionText() == merged) {
        note->setTranscriptionText(merged);
        note->markModified();
        try {
            context.save();
        } catch (const std::exception& error) {
            qCCritical(AppLogs::transcription, "Background: failed to save note text: %s",
                qUtf8Printable(localizedDescription(error)));
            return std::nullopt;
        }
        qCInfo(AppLogs::transcription, "Background: updated note transcription text (%ld chars)", long(merged.size()));
    } else {
        qCInfo(AppLogs::transcription, "Skipping auto-update: user has edited transcription");
    }
    return TranscriptionSaveResult { note->id(), note->title(), result.text.left(100) };
}

QCoro::Task<bool> NoteTranscriptionService::completeTranscription(
    QUuid transcriptionId, TranscriptionResult result, ModelContext* context)
{
    const auto record = quietFetch(transcriptionId, context);
    if (!record) {
        qCCritical(
            AppLogs::transcription, "Could not find LocalTranscription %s", uuidBytes(transcriptionId).constData());
        co_return false;
    }
    const TranscriptionStatus before = record->status();
    const bool isFirstCompletion = before != TranscriptionStatus::completed && before != TranscriptionStatus::enhanced;
    const bool bringsNewEnhancedText = result.enhancedText.has_value() && !record->cleanedText().has_value();

    if (result.text.isEmpty()) {
        qCCritical(AppLogs::transcription,
            "Transcription returned empty text (provider=%s, segments=%ld, language=%s, duration=%f)",
            qUtf8Printable(toRaw(record->providerType())), long(result.segments ? result.segments->size() : 0),
            qUtf8Printable(result.language.value_or(QStringLiteral("nil"))), result.duration.value_or(0));
        record->markFailed(TranscriptionErrorMessage::noSpeechDetected(), true, m_clock);
        saveContext(*context, QStringLiteral("mark transcription failed (no speech)"));
        co_return false;
    }

    std::optional<TranscriptionSaveResult> saved;
    if (m_container) {
        QFuture<std::optional<TranscriptionSaveResult>> saving
            = QtConcurrent::run([transcriptionId, result, container = m_container] {
                  return saveResultInBackground(transcriptionId, result, *container);
              });
        saved = co_await saving;
        // The caller's context learns of the other connection's commit before it is read again.
        context->refreshFromStore();
    } else {
        saved = saveResult(transcriptionId, result, *context);
    }

    QString summary = QStringLiteral("✅ Completed (%1 chars, %2 segments")
                          .arg(result.text.size())
                          .arg(result.segments ? result.segments->size() : 0);
    if (result.enhancedText)
        summary += QStringLiteral(", enhanced");
    devLog(summary + u')');
    m_syncNow(*context);

    if (!saved)
        co_return false;
    if (isFirstCompletion || bringsNewEnhancedText) {
        if (result.text.trimmed().isEmpty())
            co_return false;
        if (m_onTranscriptionCompleted)
            m_onTranscriptionCompleted(saved->noteId, saved->noteTitle, saved->textPreview);
        co_return true;
    }
    devLog(QStringLiteral("⏭️ Skipping duplicate completion notification (already completed/enhanced)"));
    co_return true;
}

QCoro::Task<> NoteTranscriptionService::transcriptionCompleted(
    QUuid transcriptionId, TranscriptionResult result, ModelContext* context)
{
    QPointer<NoteTranscriptionService> self(this);
    QCoro::Task<bool> completing = completeTranscription(transcriptionId, result, context);
    [[maybe_unused]] const bool stored = co_await std::move(completing);
    if (!self || result.text.isEmpty() || !context)
        co_return;
    m_analytics.track(TranscriptionEvents::Completed(QStringLiteral("Local"),
        result.language.value_or(QStringLiteral("unknown")), wholeSeconds(result.duration), 0,
        qint64(result.text.size()), speakerCount(result), QStringLiteral("recording")));
    reportLatency(transcriptionId, TranscriptionProviderType::local, result.duration, *context);
    QCoro::Task<> submitting = submitLocalResult(transcriptionId, result, context);
    co_await std::move(submitting);
}

QCoro::Task<> NoteTranscriptionService::reportCloudCompletion(
    TranscriptionResult result, QUuid transcriptionId, ModelContext* context)
{
    qCInfo(AppLogs::transcription, "Cloud transcription completed for %s", uuidBytes(transcriptionId).constData());
    m_analytics.track(TranscriptionEvents::Completed(QStringLiteral("Cloud"),
        result.language.value_or(QStringLiteral("unknown")), wholeSeconds(result.duration), 0,
        qint64(result.text.size()), speakerCount(result), QStringLiteral("recording")));
    if (context)
        reportLatency(transcriptionId, TranscriptionProviderType::cloud, result.duration, *context);
    co_return;
}

QCoro::Task<> NoteTranscriptionService::transcriptionFailed(
    QUuid transcriptionId, QString message, ModelContext* context, bool retryable)
{
    QCoro::Task<> marking = markTranscriptionFailed(transcriptionId, message, context, retryable);
    co_await std::move(marking);
}

QCoro::Task<> NoteTranscriptionService::markTranscriptionFailed(
    QUuid transcriptionId, QString error, ModelContext* context, bool retryable)
{
    const bool tooShort = error.contains(TranscriptionErrorMessage::minimumDurationHint());
    if (tooShort) {
        qCInfo(AppLogs::transcription, "Audio too short, marking as failed (non-retryable): %s",
            uuidBytes(transcriptionId).constData());
        retryable = false;
    } else {
        qCCritical(AppLogs::transcription, "Marking transcription %s as failed: %s",
            uuidBytes(transcriptionId).constData(), qUtf8Printable(error));
    }
    if (!context)
        co_return;
    std::shared_ptr<LocalTranscription> record;
    try {
        record = fetchTranscription(transcriptionId, *context);
    } catch (const std::exception& failure) {
        qCCritical(AppLogs::transcription, "Failed to fetch transcription for marking failed: %s",
            qUtf8Printable(localizedDescription(failure)));
        co_return;
    }
    if (!record) {
        qCCritical(AppLogs::transcription, "Cannot find LocalTranscription %s to mark as failed",
            uuidBytes(transcriptionId).constData());
        co_return;
    }
    const auto recording = record->recording();
    if (!tooShort) {
        m_remote.error(QStringLiteral("Transcription failed: ") + error, kServiceCategory,
            Metadata { { QStringLiteral("error_message"), error },
                { QStringLiteral("provider"), toRaw(record->providerType()) },
                { QStringLiteral("transcription_id"), uuidString(transcriptionId) },
                { QStringLiteral("duration_seconds"),
                    QString::asprintf("%.1f", recording ? recording->duration() : 0.0) },
                { QStringLiteral("file_format"), fileFormat(recording.get()) },
                { QStringLiteral("retry_count"), QString::number(record->retryCount()) },
                { QStringLiteral("retryable"), retryable ? QStringLiteral("true") : QStringLiteral("false") } });
        devLog(QStringLiteral("Failed: ") + error, true);
    }
    record->markFailed(error, retryable, m_clock);
    saveContext(*context, QStringLiteral("mark failed"));
    qCInfo(AppLogs::transcription, "Transcription marked as failed");

    if (TranscriptionErrorMessage::isCancellation(error))
        co_return;
    if (!record->remoteJobId() && record->canRetry() && recording) {
        const double delay = record->retryDelay();
        devLog(QStringLiteral("🔄 Auto-retry #%1 scheduled in %2s").arg(record->retryCount() + 1).arg(qint64(delay)));
        [[maybe_unused]] QCoro::Task<> retrying = performAutoRetry(QPointer(this), transcriptionId, context, delay);
        co_return;
    }
    if (!record->remoteJobId() && !record->canRetry() && retryable
        && record->providerType() == TranscriptionProviderType::cloud && recording
        && isLanguageSupportedOnDevice(recording->language()) && isLocalModelReady()) {
        qCInfo(AppLogs::transcription, "Cloud failed after %ld retries, falling back to local transcription",
            long(record->retryCount()));
        record->resetForProvider(TranscriptionProviderType::local);
        saveContext(*context, QStringLiteral("fallback to local provider"));
        transcribe(recording, *context, TranscriptionProviderType::local);
    }
}

QCoro::Task<> NoteTranscriptionService::performAutoRetry(
    QPointer<NoteTranscriptionService> service, QUuid transcriptionId, ModelContext* context, double delay)
{
    if (!service)
        co_return;
    Clock& clock = service->m_clock;
    try {
        QCoro::Task<> sleeping = cancellableSleep(clock, qint64(delay * 1000.0), CancellationToken());
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
    }
    if (!service)
        co_return;
    const auto record = quietFetch(transcriptionId, context);
    if (!record || !record->canRetry() || record->remoteJobId())
        co_return;
    const auto recording = record->recording();
    if (!recording)
        co_return;
    record->prepareForRetry(service->m_clock);
    saveContext(*context, QStringLiteral("record retry attempt"));
    service->devLog(QStringLiteral("🔄 Auto-retrying transcription (attempt #%1)").arg(record->retryCount()));
    service->transcribe(recording, *context, record->providerType());
}

void NoteTranscriptionService::markUnsupportedLanguage(
    const std::shared_ptr<NoteRecording>& recording, const std::optional<QString>& language, ModelContext& context)
{
    const QString code = language.value_or(QStringLiteral("unknown"));
    qCCritical(AppLogs::transcription, "Language '%s' not supported for local transcription", qUtf8Printable(code));
    std::shared_ptr<LocalTranscription> transcription = recording->transcription();
    if (!transcription) {
        transcription = std::make_shared<LocalTranscription>(QString(), m_clock);
        recording->setTranscription(transcription);
    }
    // Names what this device can do, not a fixed list.
    QStringList supported;
    for (const QString& candidate :
        m_catalog.supportedLanguageCodes(TranscriptionProviderType::local, TranscriptionLanguagePlatform::macOS)) {
        const SpeechLanguage language = fromLanguageCode(candidate);
        if (language != SpeechLanguage::automatic)
            supported << displayName(language);
    }
    const QString list = supported.isEmpty() ? QStringLiteral("none") : supported.join(QStringLiteral(", "));
    transcription->markFailed(QStringLiteral("Language '") + code
            + QStringLiteral("' is not supported for local transcription. Supported: ") + list + u'.',
        false, m_clock);
    saveContext(context, QStringLiteral("mark unsupported language"));
}

// ---------------------------------------------------------------------------
// Entry

bool NoteTranscriptionService::isLanguageSupportedOnDevice(const std::optional<QString>& language) const
{
    return m_catalog.isSupported(language, TranscriptionProviderType::local, TranscriptionLanguagePlatform::macOS);
}

bool NoteTranscriptionService::isLocalModelReady() const { return m_speech->asrModelState().isReady(); }

std::shared_ptr<NoteRecording> NoteTranscriptionService::liveRecording(
    const std::shared_ptr<NoteRecording>& recording, ModelContext& context)
{
    if (!recording)
        return nullptr;
    if (recording->modelContext() == &context)
        return recording;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == recording->id();
        const auto found = context.fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void NoteTranscriptionService::transcribe(const std::shared_ptr<NoteRecording>& given, ModelContext& context,
    std::optional<TranscriptionProviderType> providerOverride, LiveResultTask liveResult)
{
    const std::shared_ptr<NoteRecording> recording = liveRecording(given, context);
    if (!recording) {
        const QString id = given ? uuidString(given->id()) : QString();
        qCCritical(
            AppLogs::transcription, "Transcribe blocked: recording %s absent from live context", qUtf8Printable(id));
        m_remote.error(QStringLiteral("Transcribe blocked: recording not in live context"),
            RemoteLogger::Category::audio, Metadata { { QStringLiteral("recording_id"), id } });
        return;
    }
    if (const auto existing = recording->transcription()) {
        if (hasActiveTask(existing->id()) || m_localQueue->isQueued(existing->id()))
            return;
    }
    if (liveResult && (!providerOverride || *providerOverride == TranscriptionProviderType::cloud)) {
        awaitRealtimeResult(recording, context, std::move(liveResult));
        return;
    }
    if (resumeExistingCloudJob(recording, providerOverride, context))
        return;

    // A stored path whose file is gone fails at once instead of staying pending.
    const std::optional<QUrl> audioURL = recording->hasAudioFile() ? recording->resolvedFileURL() : std::nullopt;
    if (!audioURL) {
        const QString id = uuidString(recording->id());
        qCCritical(AppLogs::transcription, "NoteTranscription: No local file for recording %s", qUtf8Printable(id));
        m_remote.error(QStringLiteral("Transcribe blocked: no audio path"), kServiceCategory,
            Metadata { { QStringLiteral("recording_id"), id },
                { QStringLiteral("has_local_file_path"),
                    recording->localFilePath() ? QStringLiteral("true") : QStringLiteral("false") } });
        std::shared_ptr<LocalTranscription> transcription = recording->transcription();
        if (!transcription) {
            transcription = std::make_shared<LocalTranscription>(QString(), m_clock);
            recording->setTranscription(transcription);
        }
        transcription->markFailed(TranscriptionErrorMessage::fileNotFound(), false, m_clock);
        saveContext(context, QStringLiteral("no local file"));
        m_alerts.show(APIError::unknown(0, TranscriptionErrorMessage::fileNotFound()));
        return;
    }
    const QString audioPath = audioURL->toLocalFile();

    const TranscriptionProviderType provider = providerOverride.value_or(m_settings.provider.value());
    qCInfo(AppLogs::transcription, "Transcribe: provider=%s", qUtf8Printable(toRaw(provider)));
    if (provider == TranscriptionProviderType::ask) {
        askProviderThenTranscribe(recording, context);
        return;
    }
    if (provider == TranscriptionProviderType::local) {
        if (!isLanguageSupportedOnDevice(recording->language())) {
            markUnsupportedLanguage(recording, recording->language(), context);
            return;
        }
        if (!isLocalModelReady()) {
            installModelsThenTranscribe(recording, context);
            return;
        }
    }

    std::shared_ptr<LocalTranscription> transcription = recording->transcription();
    if (!transcription) {
        transcription = std::make_shared<LocalTranscription>(QString(), m_clock);
        recording->setTranscription(transcription);
    } else if (transcription->status() == TranscriptionStatus::failed) {
        transcription->prepareForRetry(m_clock);
        devLog(QStringLiteral("Manual retry queued (attempt #%1)").arg(transcription->retryCount()));
    }
    transcription->setProviderType(provider);
    const QString fileName = QFileInfo(audioPath).fileName();
    if (provider == TranscriptionProviderType::local) {
        transcription->updateStatus(TranscriptionStatus::pending, m_clock);
        devLog(QStringLiteral("Queuing LOCAL transcription: ") + fileName);
    } else {
        transcription->setExpectsEnhancement(m_settings.noteEnhancement.value());
        transcription->updateStatus(TranscriptionStatus::uploading, m_clock);
        devLog(QStringLiteral("Starting CLOUD transcription: ") + fileName);
    }
    if (QThread::currentThread() != thread()) {
        const auto note = recording->note();
        m_remote.error(QStringLiteral("recording-finalize save off main thread"), RemoteLogger::Category::audio,
            Metadata { { QStringLiteral("path"), QStringLiteral("transcribe.createTranscription") },
                { QStringLiteral("recording_id"), uuidString(recording->id()) },
                { QStringLiteral("note_deleted"),
                    note && note->deletedAt() ? QStringLiteral("true") : QStringLiteral("false") },
                { QStringLiteral("provider"), toRaw(provider) },
                { QStringLiteral("thread"), QThread::currentThread()->objectName() } });
    }
    saveContext(context, QStringLiteral("create transcription"));

    const bool cloud = provider == TranscriptionProviderType::cloud;
    m_analytics.track(
        TranscriptionEvents::Started(toRaw(provider), recording->language().value_or(QStringLiteral("unknown")),
            wholeSeconds(recording->duration()), cloud, cloud, QStringLiteral("recording")));
    if (cloud)
        startCloudTranscription(transcription, audioPath, recording->language(), context);
    else
        m_localQueue->enqueue(*recording, context);
}

void NoteTranscriptionService::askProviderThenTranscribe(
    const std::shared_ptr<NoteRecording>& recording, ModelContext& context)
{
    qCInfo(AppLogs::transcription, "Showing provider selection dialog...");
    [[maybe_unused]] QCoro::Task<> asking = runProviderSelection(QPointer(this), recording, &context);
}

QCoro::Task<> NoteTranscriptionService::runProviderSelection(
    QPointer<NoteTranscriptionService> service, std::shared_ptr<NoteRecording> recording, ModelContext* context)
{
    if (!service) {
        qCCritical(AppLogs::transcription, "Provider selection cancelled");
        co_return;
    }
    QCoro::Task<std::optional<TranscriptionProviderType>> asking = service->requestProviderSelection(recording);
    const std::optional<TranscriptionProviderType> chosen = co_await std::move(asking);
    // A cancelled choice, or a service gone meanwhile, changes nothing; the next call asks again.
    if (!chosen || !service) {
        qCCritical(AppLogs::transcription, "Provider selection cancelled");
        co_return;
    }
    qCInfo(AppLogs::transcription, "Provider selected: %s", qUtf8Printable(toRaw(*chosen)));
    service->transcribe(recording, *context, *chosen);
}

QCoro::Task<std::optional<TranscriptionProviderType>> NoteTranscriptionService::requestProviderSelection(
    std::shared_ptr<NoteRecording> recording)
{
    // Without a prompt nobody agreed to send the audio away: counted as a cancelled choice.
    if (!m_onProviderSelectionNeeded) {
        qCCritical(AppLogs::transcription, "onProviderSelectionNeeded is nil! Treating the choice as cancelled.");
        co_return std::nullopt;
    }
    struct Answer {
        std::optional<TranscriptionProviderType> provider;
        bool given = false;
        Promise<> arrived;
    };
    auto answer = std::make_shared<Answer>();
    m_onProviderSelectionNeeded(recording, [answer](std::optional<TranscriptionProviderType> provider) {
        if (answer->given)
            return;
        answer->given = true;
        answer->provider = provider;
        answer->arrived.resolve();
    });
    const Promise<> arrived = answer->arrived;
    co_await arrived;
    std::optional<TranscriptionProviderType> chosen = answer->provider;
    co_return chosen;
}

void NoteTranscriptionService::installModelsThenTranscribe(
    const std::shared_ptr<NoteRecording>& recording, ModelContext& context)
{
    qCDebug(AppLogs::transcription, "Local model files are missing, installing before transcribing...");
    [[maybe_unused]] QCoro::Task<> waiting = runModelWait(QPointer(this), recording->id(), &context);
}

QCoro::Task<> NoteTranscriptionService::runModelWait(
    QPointer<NoteTranscriptionService> service, QUuid recordingId, ModelContext* context)
{
    if (!service)
        co_return;
    std::shared_ptr<NoteRecording> recording;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == recordingId;
        const auto found = context->fetch(descriptor);
        if (!found.empty())
            recording = found.front();
    } catch (const std::exception&) {
    }
    if (!recording) {
        qCCritical(AppLogs::transcription, "Recording no longer exists after model wait");
        co_return;
    }
    if (!service->isLocalModelReady()) {
        qCInfo(AppLogs::transcription, "Models not downloaded, auto-downloading before transcription...");
        service->m_remote.log(QStringLiteral("Auto-downloading ASR models before transcription"),
            RemoteLogger::Level::info, kServiceCategory);
        try {
            QCoro::Task<> downloading = service->m_downloadModels();
            co_await std::move(downloading);
        } catch (const std::exception& error) {
            qCCritical(AppLogs::transcription, "Auto-download failed: %s", qUtf8Printable(localizedDescription(error)));
        }
        if (!service)
            co_return;
    }
    if (service->isLocalModelReady()) {
        qCInfo(AppLogs::transcription, "Local model files installed, starting transcription");
        service->transcribe(recording, *context, TranscriptionProviderType::local);
        co_return;
    }
    qCCritical(AppLogs::transcription, "Local models not available after waiting");
    std::shared_ptr<LocalTranscription> transcription = recording->transcription();
    if (!transcription) {
        transcription = std::make_shared<LocalTranscription>(QString(), service->m_clock);
        recording->setTranscription(transcription);
    }
    transcription->markFailed(
        localized("service.local_transcription_models_not_downloaded_please_download_models_in_sett",
            "Local transcription models are not downloaded. Please download them in Settings."),
        false, service->m_clock);
    saveContext(*context, QStringLiteral("mark models not ready"));
}

void NoteTranscriptionService::cancelTranscription(
    const QUuid& transcriptionId, const std::shared_ptr<LocalTranscription>& transcription, ModelContext* context)
{
    if (m_localQueue->isQueuedOrRunning(transcriptionId)) {
        m_localQueue->cancel(transcriptionId);
        m_localQueue->refreshCounts();
        m_localQueue->processQueue();
    }
    if (const auto task = m_activeTasks.find(transcriptionId); task != m_activeTasks.end()) {
        const CancellationToken token = task->second.token;
        m_activeTasks.erase(task);
        token.cancel();
    }
    m_analytics.track(TranscriptionEvents::Cancelled(
        transcription ? toRaw(transcription->providerType()) : QStringLiteral("unknown"), QStringLiteral("user")));
    if (!transcription || !context)
        return;
    if (const std::optional<QUuid> jobId = transcription->remoteJobId()) {
        if (dismissRemoteJob)
            dismissRemoteJob(*jobId);
        transcription->setRemoteJobId(std::nullopt);
    }
    transcription->markFailed(TranscriptionErrorMessage::cancelledByUser(), false, m_clock);
    saveContext(*context, QStringLiteral("cancel transcription"));
}

void NoteTranscriptionService::showRateLimitedErrorAlert(const std::exception_ptr& error, const QString& operation)
{
    const QDateTime now = m_clock.now();
    if (m_lastErrorAlertTime && m_lastErrorAlertTime->msecsTo(now) < qint64(errorAlertCooldownSeconds * 1000)) {
        qCDebug(AppLogs::transcription, "Skipping error alert (rate limited): %s",
            qUtf8Printable(localizedDescription(error)));
        return;
    }
    m_lastErrorAlertTime = now;
    m_alerts.showError(error, operation);
}

// ---------------------------------------------------------------------------
// The cloud run

void NoteTranscriptionService::removeActiveTask(const QUuid& transcriptionId, quint64 serial)
{
    const auto task = m_activeTasks.find(transcriptionId);
    if (task != m_activeTasks.end() && task->second.serial == serial)
        m_activeTasks.erase(task);
}

void NoteTranscriptionService::startCloudTranscription(const std::shared_ptr<LocalTranscription>& transcription,
    const QString& audioPath, const std::optional<QString>& language, ModelContext& context)
{
    qCInfo(
        AppLogs::transcription, "Starting Cloud transcription for %s", qUtf8Printable(QFileInfo(audioPath).fileName()));
    const quint64 serial = m_nextSerial++;
    const CancellationToken token;
    if (const auto replaced = m_activeTasks.find(transcription->id()); replaced != m_activeTasks.end())
        replaced->second.token.cancel();
    m_activeTasks[transcription->id()] = ActiveTask { serial, token };
    [[maybe_unused]] QCoro::Task<> running
        = runCloudTranscription(QPointer(this), serial, transcription, audioPath, language, &context, token);
}

QCoro::Task<> NoteTranscriptionService::runCloudTranscription(QPointer<NoteTranscriptionService> service,
    quint64 serial, std::shared_ptr<LocalTranscription> transcription, QString audioPath,
    std::optional<QString> language, ModelContext* context, CancellationToken token)
{
    const QUuid id = transcription->id();
    const auto recording = transcription->recording();
    const double duration = recording ? recording->duration() : 0;
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResult> processing
            = service->m_cloudProcessor->process(id, audioPath, language, context, duration, token);
        [[maybe_unused]] const TranscriptionResult result = co_await std::move(processing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!service)
        co_return;
    if (!failure) {
        service->removeActiveTask(id, serial);
        co_return;
    }
    if (isCancellationError(failure) || token.isCancelled()) {
        qCCritical(AppLogs::transcription, "Cloud transcription cancelled");
        service->clearRemoteJobId(id, *context);
        service->removeActiveTask(id, serial);
        co_return;
    }
    const QString description = localizedDescription(failure);
    qCCritical(AppLogs::transcription, "Cloud transcription failed: %s", qUtf8Printable(description));
    Metadata metadata { { QStringLiteral("transcription_id"), uuidString(id) },
        { QStringLiteral("file_name"), QFileInfo(audioPath).fileName() }, { QStringLiteral("error"), description } };
    try {
        std::rethrow_exception(failure);
    } catch (const JobService::TranscriptionDecodeError& decode) {
        metadata.insert(QStringLiteral("error_type"), QStringLiteral("DecodingError"));
        metadata.insert(QStringLiteral("decode_operation"), decode.operation());
        metadata.insert(QStringLiteral("decode_shape"), decode.shape());
        metadata.insert(QStringLiteral("body_snippet"), decode.bodySnippet());
        if (decode.httpStatus())
            metadata.insert(QStringLiteral("http_status"), QString::number(*decode.httpStatus()));
    } catch (const std::exception& other) {
        metadata.insert(QStringLiteral("error_type"), errorTypeName(other));
    } catch (...) {
        metadata.insert(QStringLiteral("error_type"), QStringLiteral("unknown"));
    }
    service->m_remote.error(QStringLiteral("Cloud transcription failed"), kServiceCategory, metadata);

    const auto fresh = quietFetch(id, context);
    if (fresh && fresh->remoteJobId() && !isTerminalCloudJobError(failure)) {
        // The server job may still finish: the next launch takes it up again.
        service->removeActiveTask(id, serial);
        QCoro::Task<> marking = service->markTranscriptionFailed(id, description, context, false);
        co_await std::move(marking);
        co_return;
    }
    service->clearRemoteJobId(id, *context);
    QCoro::Task<> handling = service->handleCloudFailure(failure, transcription, context);
    co_await std::move(handling);
    if (service)
        service->removeActiveTask(id, serial);
}

std::optional<QString> NoteTranscriptionService::fallbackReason(const std::exception_ptr& error)
{
    bool payment = false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError& api) {
        payment = api.errorCase() == APIError::Case::paymentRequired;
    } catch (...) {
    }
    if (payment || localizedDescription(error).contains(QLatin1String("402")))
        return QStringLiteral("provider_quota_402");
    if (isFileFormatUnreadableError(error))
        return QStringLiteral("file_format_unreadable");
    return std::nullopt;
}

bool NoteTranscriptionService::isRetryableCloudError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& api) {
        switch (api.errorCase()) {
        case APIError::Case::fileTooLarge:
        case APIError::Case::unsupportedFormat:
        case APIError::Case::invalidParameters:
        case APIError::Case::fileReadError:
        case APIError::Case::notAuthenticated:
        case APIError::Case::sessionExpired:
        case APIError::Case::invalidCredentials:
        case APIError::Case::userNotFound:
            return false;
        default:
            return true;
        }
    } catch (...) {
        return true;
    }
}

QCoro::Task<> NoteTranscriptionService::handleCloudFailure(
    std::exception_ptr error, std::shared_ptr<LocalTranscription> transcription, ModelContext* context)
{
    const QUuid id = transcription->id();
    const auto recording = transcription->recording();
    if (const std::optional<QString> reason = fallbackReason(error)) {
        if (recording && isLanguageSupportedOnDevice(recording->language()) && isLocalModelReady()) {
            qCInfo(AppLogs::transcription, "Cloud→Local fallback: %s", qUtf8Printable(*reason));
            m_remote.warning(QStringLiteral("Cloud→Local fallback"), kServiceCategory,
                Metadata { { QStringLiteral("transcription_id"), uuidString(id) },
                    { QStringLiteral("reason"), *reason }, { QStringLiteral("error"), localizedDescription(error) },
                    { QStringLiteral("error_type"), errorTypeOf(error) } });
            transcription->resetForProvider(TranscriptionProviderType::local);
            saveContext(*context, QStringLiteral("fallback to local: ") + *reason);
            m_activeTasks.erase(id);
            transcribe(recording, *context, TranscriptionProviderType::local);
            co_return;
        }
        qCCritical(AppLogs::transcription,
            "Cloud→Local fallback wanted (%s) but local model unavailable, marking failed", qUtf8Printable(*reason));
    }
    showRateLimitedErrorAlert(error, QStringLiteral("Cloud transcription"));
    const bool retryable = isRetryableCloudError(error);
    m_activeTasks.erase(id);
    QCoro::Task<> marking = markTranscriptionFailed(id, localizedDescription(error), context, retryable);
    co_await std::move(marking);
}

// ---------------------------------------------------------------------------
// On-device results to the server

QString NoteTranscriptionService::formatDiarizedText(
    const QList<TranscriptionSegment>& segments, const QString& fallback)
{
    if (segments.isEmpty())
        return fallback;
    std::set<QString> speakers;
    for (const TranscriptionSegment& segment : segments) {
        if (segment.speaker)
            speakers.insert(*segment.speaker);
    }
    if (speakers.size() < 2)
        return fallback;
    QString text;
    std::optional<QString> previous;
    for (const TranscriptionSegment& segment : segments) {
        const QString label = segment.speaker.value_or(QStringLiteral("Unknown"));
        if (!previous || *previous != label) {
            if (!text.isEmpty())
                text += QStringLiteral("\n\n");
            text += QStringLiteral("Speaker ") + displaySpeakerLabel(label) + QStringLiteral(": ");
            previous = label;
        }
        text += segment.text;
    }
    return text;
}

QCoro::Task<> NoteTranscriptionService::submitLocalResult(
    QUuid transcriptionId, TranscriptionResult result, ModelContext* context)
{
    if (!context)
        co_return;
    markNeedsServerSync(transcriptionId, *context);
    const QList<TranscriptionSegment> segments = result.segments.value_or(QList<TranscriptionSegment>());
    QStringList labels;
    for (const TranscriptionSegment& segment : segments) {
        if (segment.speaker && !labels.contains(*segment.speaker))
            labels << *segment.speaker;
    }
    qCInfo(AppLogs::transcription, "formatDiarizedText: segments=%ld, speakers=%s", long(segments.size()),
        qUtf8Printable(labels.join(QStringLiteral(", "))));
    const QString text = formatDiarizedText(segments, result.text);
    // The transcript itself stays out of the log.
    qCInfo(AppLogs::transcription, "Text preview for enhancement: %ld chars", long(text.size()));

    std::optional<QUuid> noteId;
    const auto record = quietFetch(transcriptionId, context);
    const auto recording = record ? record->recording() : nullptr;
    const auto note = recording ? recording->note() : nullptr;
    if (note && note->syncStatus() == SyncStatus::synced)
        noteId = note->id();
    else
        qCCritical(AppLogs::transcription, "Note not synced yet, submitting transcription without noteId");

    startEnhancementSubmission(transcriptionId, text, result.language, result.duration.value_or(0), noteId, context);
    co_return;
}

void NoteTranscriptionService::startEnhancementSubmission(const QUuid& transcriptionId, const QString& text,
    const std::optional<QString>& language, double duration, const std::optional<QUuid>& noteId, ModelContext* context)
{
    QPointer<NoteTranscriptionService> self(this);
    m_serverSync->startSubmission(
        transcriptionId, text, language, duration, noteId,
        [self, transcriptionId, context](EnhancementResult enhancement) -> QCoro::Task<> {
            if (!self)
                co_return;
            self->markServerSyncComplete(transcriptionId, enhancement.serverId, *context);
            if (enhancement.enhancedText) {
                QCoro::Task<> storing = self->updateEnhancedText(transcriptionId, *enhancement.enhancedText, context);
                co_await std::move(storing);
            }
        },
        [self, transcriptionId, context](QString error) -> QCoro::Task<> {
            if (self)
                self->markServerSyncFailed(transcriptionId, error, *context);
            co_return;
        });
}

} // namespace corvane
