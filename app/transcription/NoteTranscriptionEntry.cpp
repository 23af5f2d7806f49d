// Where a transcription starts: the provider chosen or asked for, the local
// models waited for, and cancelling.
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/NoteTranscriptionServiceInternals.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/ErrorAlertState.h"
#include "app/settings/SettingsModel.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

namespace corvane {

// ---------------------------------------------------------------------------
// Entry

bool NoteTranscriptionService::isLanguageSupportedOnDevice(const std::optional<QString>& language) const
{
    // The catalog is asked first and the speech service only if it says no, so either one is
    // enough. With m_speech null the catalog alone decides. transcribe() relies on this answer to
    // turn a language away before any model download begins.
    return m_catalog.isSupported(language, TranscriptionProviderType::local, TranscriptionLanguagePlatform::macOS)
        || (m_speech && m_speech->recognisesLanguage(language));
}

bool NoteTranscriptionService::isLocalModelReady() const { return m_speech->asrModelState().isReady(); }

// Yields the instance of a recording that belongs to the given context, so that the edits in
// transcribe() and the save that follows concern the same context. A recording already bound to it
// comes back as it is, without a fetch; any other is looked up by id. Null input, no match and a
// throwing fetch all give nullptr, which the caller has to handle as "cannot transcribe".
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

// The checks run in a fixed order: live record, work already under way, live result, existing
// cloud job, audio file, provider, language, models. Only when all are passed is a record created
// or reset and the work started. The provider dialog and the model wait do not continue from the
// middle: they call this method again with an explicit provider, so every check is repeated after
// the delay.
void NoteTranscriptionService::transcribe(const std::shared_ptr<NoteRecording>& given, ModelContext& context,
    std::optional<TranscriptionProviderType> providerOverride, LiveResultTask liveResult)
{
    const std::shared_ptr<NoteRecording> recording = liveRecording(given, context);
    if (!recording) {
        const QString id = given ? uuidString(given->id()) : QString();
        qCCritical(
            AppLogs::transcription, "Transcribe blocked: recording %s absent from live context", qUtf8Printable(id));
        m_remote.error(QStringLiteral("Transcribe blocked: recording not in live context"),
            RemoteLogger::Category::audio, RemoteLogger::Metadata { { QStringLiteral("recording_id"), id } });
        return;
    }
    // Keeps a second request from starting the same transcription twice, whether it is an active
    // task or waiting in the local queue. It also covers the repeated call after the dialog or the
    // download, when another request may have got there first.
    if (const auto existing = recording->transcription()) {
        if (hasActiveTask(existing->id()) || m_localQueue->isQueued(existing->id()))
            return;
    }
    // A live result counts as a cloud result, so an explicit request for another provider passes
    // it by. With no override it is used whatever the provider setting says, since that setting is
    // read further down.
    if (liveResult && (!providerOverride || *providerOverride == TranscriptionProviderType::cloud)) {
        awaitRealtimeResult(recording, context, std::move(liveResult));
        return;
    }
    // Comes before the file check, so a recording whose cloud job is taken up again returns here
    // even if its audio is no longer on disk.
    if (resumeExistingCloudJob(recording, providerOverride, context))
        return;

    // A stored path whose file is gone fails at once instead of staying pending.
    const std::optional<QUrl> audioURL = recording->hasAudioFile() ? recording->resolvedFileURL() : std::nullopt;
    if (!audioURL) {
        const QString id = uuidString(recording->id());
        qCCritical(AppLogs::transcription, "NoteTranscription: No local file for recording %s", qUtf8Printable(id));
        m_remote.error(QStringLiteral("Transcribe blocked: no audio path"), note_transcription::kServiceCategory,
            RemoteLogger::Metadata { { QStringLiteral("recording_id"), id },
                { QStringLiteral("has_local_file_path"),
                    recording->localFilePath() ? QStringLiteral("true") : QStringLiteral("false") } });
        // The failure needs a record to be stored in, so an empty one is created when the
        // recording has none. The alert is shown as well, after the failed state has been saved.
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

    // The override wins over the stored setting. If the setting is "ask" and the user picks local,
    // the second call arrives with local as override, so the "ask" branch is not entered again and
    // the setting stays unchanged.
    const TranscriptionProviderType provider = providerOverride.value_or(m_settings.provider.value());
    qCInfo(AppLogs::transcription, "Transcribe: provider=%s", qUtf8Printable(toRaw(provider)));
    if (provider == TranscriptionProviderType::ask) {
        askProviderThenTranscribe(recording, context);
        return;
    }
    if (provider == TranscriptionProviderType::local) {
        // Tested before model readiness: an unsupported language would otherwise set off a
        // download that could not help this recording.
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
        // Only a failed record is prepared for a retry. A record in another state is reused
        // without that step, and a new one has nothing to reset.
        recording->setTranscription(transcription);
    } else if (transcription->status() == TranscriptionStatus::failed) {
        transcription->prepareForRetry(m_clock);
        devLog(QStringLiteral("Manual retry queued (attempt #%1)").arg(transcription->retryCount()));
    }
    transcription->setProviderType(provider);
    const QString fileName = QFileInfo(audioPath).fileName();
    // The starting status differs because the work does: a local job still has to wait its turn in
    // the queue, while a cloud job begins its upload right away. The enhancement setting is copied
    // into the record for the cloud path only, so changing the setting later does not alter what
    // this record expects.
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
            RemoteLogger::Metadata { { QStringLiteral("path"), QStringLiteral("transcribe.createTranscription") },
                { QStringLiteral("recording_id"), uuidString(recording->id()) },
                { QStringLiteral("note_deleted"),
                    note && note->deletedAt() ? QStringLiteral("true") : QStringLiteral("false") },
                { QStringLiteral("provider"), toRaw(provider) },
                { QStringLiteral("thread"), QThread::currentThread()->objectName() } });
    }
    // Saved before the work is handed over, so the stored record already carries its provider and
    // starting status when the cloud task or the queue takes it up.
    saveContext(context, QStringLiteral("create transcription"));

    const bool cloud = provider == TranscriptionProviderType::cloud;
    m_analytics.track(
        TranscriptionEvents::Started(toRaw(provider), recording->language().value_or(QStringLiteral("unknown")),
            note_transcription::wholeSeconds(recording->duration()), cloud, cloud, QStringLiteral("recording")));
    if (cloud)
        startCloudTranscription(transcription, audioPath, recording->language(), context);
    else
        m_localQueue->enqueue(*recording, context);
}

void NoteTranscriptionService::askProviderThenTranscribe(
    const std::shared_ptr<NoteRecording>& recording, ModelContext& context)
{
    qCInfo(AppLogs::transcription, "Showing provider selection dialog...");
    // The task object is dropped on purpose. A QCoro coroutine starts at once and goes on after
    // its Task is destroyed, so this call returns while the dialog is still open.
    [[maybe_unused]] QCoro::Task<> asking = runProviderSelection(QPointer(this), recording, &context);
}

// Parameters are taken by value because the coroutine outlives its caller: a reference to the
// caller's shared_ptr could dangle after the first suspension. The QPointer turns null when the
// service is destroyed and is tested again after the wait. The context is a plain pointer and is
// not kept alive here.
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

// Turns the prompt's callback into something that can be awaited: the callback stores the choice
// and resolves a promise, and the coroutine resumes and returns it. An empty result means
// cancelled. If the prompt never calls back, the coroutine stays suspended.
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
    // Shared between this coroutine and the callback, because the prompt may keep the callback for
    // longer than the coroutine runs.
    auto answer = std::make_shared<Answer>();
    m_onProviderSelectionNeeded(recording, [answer](std::optional<TranscriptionProviderType> provider) {
        // The first answer counts: local followed by cloud stays local. A separate flag is needed
        // because an empty provider is itself an answer, namely a cancelled choice, and could not
        // be told apart from "not answered yet".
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

// Downloads the models if they are missing, then either calls transcribe() again or marks the
// recording as failed. It receives the id and fetches the recording from the context itself; a
// throwing fetch ends like an id without a match, with a log entry and no download.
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
            RemoteLogger::Level::info, note_transcription::kServiceCategory);
        // A failed download is logged but does not decide the outcome. The readiness check below
        // does, so models that are usable despite the exception still lead to a transcription.
        try {
            QCoro::Task<> downloading = service->m_downloadModels();
            co_await std::move(downloading);
        } catch (const std::exception& error) {
            qCCritical(AppLogs::transcription, "Auto-download failed: %s", qUtf8Printable(localizedDescription(error)));
        }
        // The service may have been destroyed during the download, and everything below reaches
        // through it.
        if (!service)
            co_return;
    }
    if (service->isLocalModelReady()) {
        qCInfo(AppLogs::transcription, "Local model files installed, starting transcription");
        // Local is passed explicitly because it may have come from the dialog or an override;
        // without it the stored setting would be consulted again.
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

// Stops the work first and updates the record second. The local queue and the active tasks are
// checked independently, and an id found in neither is no error. The queue is processed again
// after a cancel so that the next waiting item can move up.
void NoteTranscriptionService::cancelTranscription(
    const QUuid& transcriptionId, const std::shared_ptr<LocalTranscription>& transcription, ModelContext* context)
{
    if (m_localQueue->isQueuedOrRunning(transcriptionId)) {
        m_localQueue->cancel(transcriptionId);
        m_localQueue->refreshCounts();
        m_localQueue->processQueue();
    }
    if (const auto task = m_activeTasks.find(transcriptionId); task != m_activeTasks.end()) {
        // The token is copied out because erase() destroys the map entry holding it. Erasing
        // before cancelling means that code reacting to the cancel no longer finds the task among
        // the active ones.
        const CancellationToken token = task->second.token;
        m_activeTasks.erase(task);
        token.cancel();
    }
    m_analytics.track(TranscriptionEvents::Cancelled(
        transcription ? toRaw(transcription->providerType()) : QStringLiteral("unknown"), QStringLiteral("user")));
    // Without a record or a context the work has still been stopped and counted, but no state is
    // stored.
    if (!transcription || !context)
        return;
    if (const std::optional<QUuid> jobId = transcription->remoteJobId()) {
        if (dismissRemoteJob)
            dismissRemoteJob(*jobId);
        transcription->setRemoteJobId(std::nullopt);
    }
    // A cancel is kept as a failure with its own message, so a later transcribe() for this
    // recording takes the retry path through prepareForRetry().
    transcription->markFailed(TranscriptionErrorMessage::cancelledByUser(), false, m_clock);
    saveContext(*context, QStringLiteral("cancel transcription"));
}

void NoteTranscriptionService::showRateLimitedErrorAlert(const std::exception_ptr& error, const QString& operation)
{
    const QDateTime now = m_clock.now();
    // The time is stored only when an alert is shown, so skipped errors do not extend the pause.
    // With a cooldown of 5 seconds, for example, an error after 4999 ms is only logged and one
    // after 5000 ms is shown again. The first error has no earlier time and is shown.
    if (m_lastErrorAlertTime && m_lastErrorAlertTime->msecsTo(now) < qint64(errorAlertCooldownSeconds * 1000)) {
        qCDebug(AppLogs::transcription, "Skipping error alert (rate limited): %s",
            qUtf8Printable(localizedDescription(error)));
        return;
    }
    m_lastErrorAlertTime = now;
    m_alerts.showError(error, operation);
}

} // namespace corvane
