/*
 * Builds and tears down the service that turns note recordings into transcriptions, and classifies
 * audio-file errors. Construction fills each collaborator from the injected Services or from a
 * default, then registers the service as delegate of the local queue and the cloud processor, so
 * their results come back to it. The store's container sits in a function-level static that the
 * default constructor reads once, so installSharedContainer has to run before the first call to
 * shared(). Destruction cancels the running tasks and detaches from the local queue.
 */
#include "app/transcription/NoteTranscriptionService.h"

#include "app/diagnostics/DevLogService.h"
#include "app/models/ErrorAlertState.h"
#include "app/settings/SettingsModel.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/async/Clock.h"
#include "core/media/MediaError.h"
#include "core/model/LocalTranscription.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncTarget.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

namespace {

ModelContainer*& sharedContainer()
{
    static ModelContainer* container = nullptr;
    return container;
}

} // namespace

// Inspects the error by rethrowing it, since an exception_ptr gives no direct access to its type.
// A null pointer and anything other than a MediaError give false.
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

// The lambda copies the container pointer at this moment; installing another container later does
// not reach an existing instance.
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

// Null entries in Services fall back to shared or owned objects, except container and
// transcription, which stay null and must be checked before use. Injected objects are not owned
// and must outlive the service.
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
    // The owned pointer is filled only when nothing was injected; the raw pointer is what the rest
    // of the class uses in both cases. The same pattern repeats for the queue, processor and
    // speech engine below.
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
    // An empty std::function would throw when called, so each missing callback gets a default
    // here.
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
    // Done last, once all members are set, because a delegate may be called from then on.
    m_localQueue->setDelegate(this);
    m_cloudProcessor->setDelegate(this, this);
    onEventStreamReconnected = [this](ModelContext* context) { return recoverMissedEnhancements(context); };
}

NoteTranscriptionService::~NoteTranscriptionService()
{
    // Cancelling only signals the tokens; it does not wait for the tasks to end.
    for (auto& [id, task] : m_activeTasks)
        task.token.cancel();
    if (m_syncEventTask)
        m_syncEventTask->cancel();
    // An injected queue can outlive this object and would otherwise keep a dangling delegate. An
    // owned queue still exists here, as members are destroyed after this body.
    m_localQueue->setDelegate(nullptr);
}

void NoteTranscriptionService::cancelSyncEventTask()
{
    if (m_syncEventTask)
        m_syncEventTask->cancel();
    // Emptying the optional makes a repeated call harmless.
    m_syncEventTask.reset();
}

NoteTranscriptionService& NoteTranscriptionService::shared()
{
    // Allocated once and never deleted, so its destructor does not run at process exit, when other
    // statics may already be gone.
    static auto* service = new NoteTranscriptionService();
    return *service;
}

void NoteTranscriptionService::installSharedContainer(ModelContainer* container) { sharedContainer() = container; }

void NoteTranscriptionService::devLog(const QString& message, bool isError, const QString& source)
{
    // Queued, so the entry is written from the event loop of this object's thread and not inside
    // the caller. The lambda holds its own copy of the log function and texts.
    QMetaObject::invokeMethod(
        this, [log = m_devLog, message, isError, source] { log(message, isError, source); }, Qt::QueuedConnection);
}

std::unique_ptr<ModelContext> NoteTranscriptionService::freshContext() const
{
    // Null without a container; callers then have to work on the context they were given.
    return m_container ? m_container->makeContext() : nullptr;
}

} // namespace corvane
