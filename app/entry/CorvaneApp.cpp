#include "app/entry/CorvaneApp.h"

#include "app/audio/MicrophoneRecorder.h"
#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/EnergyMonitor.h"
#include "app/diagnostics/MainThread.h"
#include "app/diagnostics/MainThreadSampler.h"
#include "app/diagnostics/RunLoopSpinObserver.h"
#include "app/dictation/DictationCoordinator.h"
#include "app/dictation/EdgeEnhancementService.h"
#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/editor/WebViewPool.h"
#include "app/entry/AppMenus.h"
#include "app/entry/ApplicationDictation.h"
#include "app/entry/ApplicationMeetings.h"
#include "app/entry/FirstLaunchService.h"
#include "app/entry/FirstPaintDeferral.h"
#include "app/entry/LaunchServices.h"
#include "app/entry/LaunchTasks.h"
#include "app/entry/MainWindowWiring.h"
#include "app/entry/MenuBarExtra.h"
#include "app/entry/RecordingLaunchCare.h"
#include "app/entry/RootContentModel.h"
#include "app/entry/RootContentView.h"
#include "app/entry/SceneServices.h"
#include "app/entry/ScreenshotTour.h"
#include "app/entry/SharedInstanceSources.h"
#include "app/entry/StoreBootstrap.h"
#include "app/entry/StoreMirror.h"
#include "app/entry/StoreSchemaSentinel.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/look/Theme.h"
#include "app/meetings/NotificationManager.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/models/RecordingModel.h"
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/readaloud/SelectedTextReader.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/recording/RecordingFileRepair.h"
#include "app/recording/StorageManager.h"
#include "app/runmode/ScreenshotMode.h"
#include "app/screen-recording/DeferredCaptureDeviceSource.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingCameraBubble.h"
#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/screen-recording/ScreenRecordingTerminationDelegate.h"
#include "app/screen-recording/SessionScreenCast.h"
#include "app/server/APIService.h"
#include "app/server/AppleWebAuthManager.h"
#include "app/server/HTTPClient.h"
#include "app/server/WorkspaceStore.h"
#include "app/session/AudioRecordingNoteHost.h"
#include "app/session/RootStore.h"
#include "app/settings/AppearanceSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/ui/common/DialogTitleFit.h"
#include "app/ui/common/PrivacySettingsPane.h"
#include "app/ui/menubar/MainWindowOpening.h"
#include "app/ui/onboarding/AuthView.h"
#include "app/ui/onboarding/OnboardingView.h"
#include "app/ui/screen-recording/ScreenAreaSelectionOverlay.h"
#include "app/ui/screen-recording/ScreenRecordingAreaBorder.h"
#include "app/ui/screen-recording/ScreenRecordingCameraOverlay.h"
#include "app/ui/screen-recording/ScreenRecordingControlsPanel.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/shell/StoreFailureWindow.h"
#include "app/ui/shell/UnsavedNotesQuitGuard.h"
#include "app/ui/youtube/YouTubeImportOverlayController.h"
#include "app/update/InstallLocationGuard.h"
#include "app/update/RecordingFlag.h"
#include "app/update/SoftwareUpdater.h"
#include "core/model/Note.h"
#include "core/store/StoreTextIndexer.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncEditNotices.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/CrashDiagnosticsReporter.h"
#include "core/telemetry/InstallAttributionService.h"
#include "core/util/Localized.h"
#include "platform/calendar/EdsCalendarSource.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/lifecycle/TerminationSignals.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/power/SleepWatcher.h"
#include "platform/session/SessionCapabilities.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSslSocket>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>

namespace corvane {

namespace {

// The hotkeys' actions, for a desktop shortcut that runs `corvane --toggle-…`.
void runLaunchCommand(LaunchCommand command)
{
    switch (command) {
    case LaunchCommand::toggleDictation:
        if (ApplicationDictation* dictation = ApplicationDictation::instance()) {
            [](ApplicationDictation* target) -> QCoro::Task<> {
                QCoro::Task<> toggling = target->coordinator().toggleDictation(QStringLiteral("hotkey"));
                co_await toggling;
            }(dictation);
        } else {
            qCInfo(AppLogs::app, "Dictation toggle ignored: dictation is not set up yet");
        }
        return;
    case LaunchCommand::toggleRecording:
        Q_EMIT NavigationCoordinator::shared().toggleRecordingRequested();
        return;
    case LaunchCommand::toggleScreenRecording:
        ScreenAreaRecordingCoordinator::shared().toggle();
        return;
    }
}

// Joins through the shared workspace store, which reloads and selects the
// joined workspace.
QCoro::Task<AcceptedInvite> acceptThroughWorkspaceStore(QString token)
{
    QCoro::Task<APIAcceptInviteResponseDto> accepting = WorkspaceStore::shared().acceptInvite(std::move(token));
    const APIAcceptInviteResponseDto accepted = co_await std::move(accepting);
    co_return AcceptedInvite { accepted.workspaceID, toRaw(accepted.role) };
}

// The scene's services as far as their parts exist; the rest stay seams.
class AppSceneServices final : public SceneServices {
public:
    // Binds the software updater to the recording flag; nothing under tests.
    std::function<void()> bindUpdater;

    bool hasLocalModel() const override { return OnDeviceSpeechService::shared().asrModelState().isReady(); }
    void toggleReadAloud() override
    {
        if (TTSCoordinator* readAloud = TTSCoordinator::instance())
            readAloud->toggle();
    }
    void bindRecordingState() override
    {
        if (bindUpdater)
            bindUpdater();
    }
    void requestHotkeySettings() override { Q_EMIT NavigationCoordinator::shared().hotkeySettingsRequested(); }
    void requestGlobalSearch() override { Q_EMIT NavigationCoordinator::shared().globalSearchRequested(); }
    bool isRecording() const override
    {
        RootStore* store = rootStore ? rootStore() : nullptr;
        return store && store->recording().isRecording();
    }
    bool isScreenRecording() const override
    {
        return ScreenAreaRecordingCoordinator::shared().phase() == ScreenAreaRecordingCoordinator::Phase::recording;
    }
    // The recording state's holder once the main window has made it.
    std::function<RootStore*()> rootStore;

    // The software updater, once start-up has made it (never under tests).
    std::function<SoftwareUpdater*()> updater;
    void addUpdateCommands(QMenuBar* bar) override { corvane::addUpdateCommands(*bar, updater ? updater() : nullptr); }
    void addGoCommands(QMenuBar* bar) override { corvane::addGoCommands(*bar); }
    void addRecordingCommands(QMenuBar* bar) override
    {
        corvane::addRecordingCommands(*bar, ScreenAreaRecordingCoordinator::shared());
    }
    void addHelpCommands(QMenuBar* bar) override { corvane::addHelpCommands(*bar); }
};

// The tray's record command: the note recording of the default language,
// without a workspace.
QCoro::Task<> recordFromMenuBar(QPointer<AudioRecordingNoteHost> host, ModelContext& context, QString language)
{
    if (!host)
        co_return;
    QCoro::Task<std::shared_ptr<Note>> recording = startOrStopRecordingNote(*host, context, std::move(language));
    [[maybe_unused]] const std::shared_ptr<Note> note = co_await std::move(recording);
}

// The scene's recording state, as the flag the software updater follows.
class SceneRecordingFlag final : public RecordingFlag {
public:
    explicit SceneRecordingFlag(SceneServices& scene)
        : RecordingFlag(&scene)
        , m_scene(scene)
        , m_recording(scene.isRecording())
    {
        connect(&scene, &SceneServices::recordingStateChanged, this, [this] {
            const bool recording = m_scene.isRecording();
            if (recording == m_recording)
                return;
            m_recording = recording;
            Q_EMIT isRecordingChanged(recording);
        });
    }
    bool isRecording() const override { return m_scene.isRecording(); }

private:
    SceneServices& m_scene;
    bool m_recording;
};

class AppLaunchServices final : public LaunchServices {
public:
    void fillEditorPool() override
    {
        if (!editorPool)
            return;
        auto fill = [] { WebViewPool::shared().fillToCapacity(); };
        if (afterFirstPaint)
            afterFirstPaint(fill);
        else
            fill();
    }
    // Starting the web engine holds the main thread for a few hundred ms:
    // the pool fills once the main window has painted.
    std::function<void(std::function<void()>)> afterFirstPaint;
    void markEnergy(const QString& event) override { EnergyMonitor::shared().mark(event); }
    void startEnergySampling(int intervalSeconds, int leewaySeconds) override
    {
        EnergyMonitor::shared().startPeriodicSampling(intervalSeconds, leewaySeconds);
    }
    bool hasLocalModel() const override { return OnDeviceSpeechService::shared().asrModelState().isReady(); }
    void warmUpEdgeEnhancement() override
    {
        [[maybe_unused]] const Promise<EdgeEnhancementService::WarmupOutcome> warmup
            = EdgeEnhancementService::shared().warmUpIfNeeded();
    }
    void setupDictationHotkeys() override
    {
        if (setupDictation)
            setupDictation();
    }

    void rollBackOrphanTrims() override { m_recordings.rollBackOrphanTrims(); }
    QList<RecoveryInfo> findOrphanedSessions() override { return m_recordings.findOrphanedSessions(); }
    QCoro::Task<std::optional<RecoveryResult>> recoverAndAttach(
        RecoveryInfo session, ModelContext* context, QString languageCode) override
    {
        return m_recordings.recoverAndAttach(std::move(session), context, std::move(languageCode));
    }
    void transcribe(const std::shared_ptr<NoteRecording>& recording, ModelContext* context) override
    {
        if (recording && context)
            NoteTranscriptionService::shared().transcribe(recording, *context);
    }
    void removeEmptyPlaceholders(ModelContext* context, int olderThanSeconds) override
    {
        m_recordings.removeEmptyPlaceholders(context, olderThanSeconds);
    }
    void repairRecordingPaths(ModelContext* context) override
    {
        if (context)
            RecordingFileRepair::repairPaths(*context);
    }
    void startTempCleanup() override { m_recordings.startTempCleanup(); }
    void removeExpiredTrimSnapshots(ModelContext* context) override
    {
        m_recordings.removeExpiredTrimSnapshots(context);
    }
    void removeUnreferencedRecordingFiles(ModelContext* context) override
    {
        m_recordings.removeUnreferencedRecordingFiles(context);
    }

    void createMeetingRecordingCoordinator() override
    {
        if (meetings)
            meetings()->createCoordinator();
    }
    void wireMeetingRecordingCoordinator() override
    {
        if (meetings && meetings())
            meetings()->wireCoordinator();
        else if (wireProviderSelection)
            wireProviderSelection();
    }
    void startMeetingDetection() override
    {
        if (meetings && meetings())
            meetings()->startDetection();
    }

    // Whether editor web views are pre-warmed (not in test programs).
    bool editorPool = true;

    QCoro::Task<int> recoverActiveJobs() override
    {
        if (!live)
            co_return 0;
        QCoro::Task<int> recovering = TranscriptionJobQueue::shared().recoverActiveJobs();
        const int recovered = co_await std::move(recovering);
        co_return recovered;
    }

    int recoverActiveTranscriptions(ModelContext* context) override
    {
        return live && context ? NoteTranscriptionService::shared().recoverActiveTranscriptions(*context) : 0;
    }
    int recoverStuckLocalTranscriptions(ModelContext* context) override
    {
        return live && context ? NoteTranscriptionService::shared().recoverStuckLocalTranscriptions(*context) : 0;
    }
    int recoverStuckCloudTranscriptions(ModelContext* context) override
    {
        return live && context ? NoteTranscriptionService::shared().recoverStuckCloudTranscriptions(*context) : 0;
    }
    int recoverRetriableTranscriptions(ModelContext* context) override
    {
        return live && context ? NoteTranscriptionService::shared().recoverRetriableTranscriptions(*context) : 0;
    }
    void startTranscriptionListeners(ModelContext* context) override
    {
        if (!live || !context)
            return;
        NoteTranscriptionService& service = NoteTranscriptionService::shared();
        service.setSSEModelContext(context);
        service.startSyncEventListener();
        service.serverSync().startUserSSEListener();
    }

    QCoro::Task<> requestNotificationPermission() override
    {
        if (!live)
            co_return;
        QCoro::Task<> asking = NotificationManager::shared().requestPermission();
        co_await std::move(asking);
    }

    // The calendars' first refresh, then their five-minute refreshes with
    // the reminders they raise.
    QCoro::Task<> refreshCalendars() override
    {
        if (!live)
            co_return;
        CalendarManager& calendars = CalendarManager::shared();
        calendars.setScreenshotMode(screenshotMode);
        CalendarManager::ReminderServices reminders;
        reminders.showMeetingReminder
            = [](const QString& title, int minutesBefore, const std::optional<QString>& meetingLink) {
                  MeetingDetectionOverlayController::shared().showMeetingReminder(title, minutesBefore, meetingLink);
              };
        reminders.scheduleMeetingReminder
            = [](const QString& key, const QString& title, const QDateTime& start, int minutesBefore) {
                  NotificationManager::shared().scheduleMeetingReminder(key, title, start, minutesBefore);
              };
        reminders.cancelMeetingReminders
            = [](const QString& key) { NotificationManager::shared().cancelMeetingReminders(key); };
        calendars.setReminderServices(std::move(reminders));
        co_await calendars.start();
    }

    // Off under tests: the shared transcription services and the desktop's
    // notification server stay untouched.
    bool live = false;
    bool screenshotMode = false;

    // Makes the application's dictation and wires it to the hotkeys.
    std::function<void()> setupDictation;
    // Lets the note transcription ask the user for a provider.
    std::function<void()> wireProviderSelection;
    // The meeting recordings, once the main window has made them.
    std::function<ApplicationMeetings*()> meetings;

private:
    RecordingLaunchCare m_recordings;
};

} // namespace

const QString CorvaneApp::Step::terminationDelegate = QStringLiteral("terminationDelegate");
const QString CorvaneApp::Step::sceneObjects = QStringLiteral("sceneObjects");
const QString CorvaneApp::Step::notificationManager = QStringLiteral("notificationManager");
const QString CorvaneApp::Step::softwareUpdater = QStringLiteral("softwareUpdater");
const QString CorvaneApp::Step::persistedAppearance = QStringLiteral("persistedAppearance");
const QString CorvaneApp::Step::viewState = QStringLiteral("viewState");
const QString CorvaneApp::Step::mainThread = QStringLiteral("mainThread");
const QString CorvaneApp::Step::screenshotContainer = QStringLiteral("screenshotContainer");
const QString CorvaneApp::Step::screenshotLog = QStringLiteral("screenshotLog");
const QString CorvaneApp::Step::screenshotTheme = QStringLiteral("screenshotTheme");
const QString CorvaneApp::Step::screenshotScrollBars = QStringLiteral("screenshotScrollBars");
const QString CorvaneApp::Step::prewarmEditorViews = QStringLiteral("prewarmEditorViews");
const QString CorvaneApp::Step::installLocationGuard = QStringLiteral("installLocationGuard");
const QString CorvaneApp::Step::speechModelHost = QStringLiteral("speechModelHost");
const QString CorvaneApp::Step::recordingHooks = QStringLiteral("recordingHooks");
const QString CorvaneApp::Step::infoDictionary = QStringLiteral("infoDictionary");
const QString CorvaneApp::Step::analytics = QStringLiteral("analytics");
const QString CorvaneApp::Step::crashReporter = QStringLiteral("crashReporter");
const QString CorvaneApp::Step::mainThreadSampler = QStringLiteral("mainThreadSampler");
const QString CorvaneApp::Step::runLoopSpinObserver = QStringLiteral("runLoopSpinObserver");
const QString CorvaneApp::Step::httpClient = QStringLiteral("httpClient");
const QString CorvaneApp::Step::installAttributionPing = QStringLiteral("installAttributionPing");
const QString CorvaneApp::Step::storeBootstrap = QStringLiteral("storeBootstrap");
const QString CorvaneApp::Step::storeSchemaSentinel = QStringLiteral("storeSchemaSentinel");
const QString CorvaneApp::Step::onDeviceSpeechService = QStringLiteral("onDeviceSpeechService");
const QString CorvaneApp::Step::launchAtLogin = QStringLiteral("launchAtLogin");
const QString CorvaneApp::Step::syncProviders = QStringLiteral("syncProviders");
const QString CorvaneApp::Step::cancelModelDownloads = QStringLiteral("cancelModelDownloads");
const QString CorvaneApp::Step::flushAnalytics = QStringLiteral("flushAnalytics");
const QString CorvaneApp::Step::flushRemoteLog = QStringLiteral("flushRemoteLog");
const QString CorvaneApp::Step::markCleanShutdown = QStringLiteral("markCleanShutdown");
const QString CorvaneApp::Step::mirrorStore = QStringLiteral("mirrorStore");

// Kept beside the census that reads it, so the bootstrap needs nothing of the app object.
const QString& CorvaneApp::cleanShutdownKey = StoreBootstrap::cleanShutdownKey;
const QString& CorvaneApp::themeKey = AppearanceSettings::themeKey;
const QString& CorvaneApp::accentColorKey = AppearanceSettings::accentColorKey;
const QString CorvaneApp::hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

CorvaneApp::Options CorvaneApp::Options::current()
{
    Options options;
    options.switches = LaunchSwitches::current();
    options.runningUnderTests = isRunningUnderTests();
    return options;
}

CorvaneApp::CorvaneApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : UserDefaults::standard())
    , m_bundle(m_options.bundle ? *m_options.bundle : Bundle::main())
{
    connectSharedInstanceSources();
    if (!m_options.log.log)
        m_options.log = RemoteLogSink::shared();
    if (!m_options.onFatal)
        m_options.onFatal = [](const QString& message) { StoreFailureWindow::show(message); };
    m_launchClock.start();
    m_firstPaint = std::make_unique<FirstPaintDeferral>();
    if (!m_options.launchServices) {
        auto services = std::make_unique<AppLaunchServices>();
        services->editorPool = !m_options.runningUnderTests;
        services->screenshotMode = m_options.switches.screenshotMode;
        services->afterFirstPaint = [this](std::function<void()> work) { m_firstPaint->run(std::move(work)); };
        m_ownLaunchServices = std::move(services);
        m_options.launchServices = m_ownLaunchServices.get();
    }
    if (!m_options.sceneServices) {
        auto scene = std::make_unique<AppSceneServices>();
        scene->bindUpdater = [this, flag = new SceneRecordingFlag(*scene)] {
            if (m_softwareUpdater)
                m_softwareUpdater->bindRecordingState(*flag);
        };
        scene->updater = [this] { return m_softwareUpdater; };
        scene->setYouTubeOverlay(&YouTubeImportOverlayController::shared());
        // The onboarding's grants come from the root store once it exists.
        scene->setPermissionsSource(
            [this]() -> PermissionsModel* { return m_meetings ? &m_meetings->rootStore().permissions() : nullptr; });
        scene->rootStore = [this]() -> RootStore* { return m_meetings ? &m_meetings->rootStore() : nullptr; };
        m_ownSceneServices = std::move(scene);
        m_options.sceneServices = m_ownSceneServices.get();
    }
    if (!m_options.hotkeys) {
        GlobalHotkeyManager::Dependencies hotkeys;
        hotkeys.defaults = &m_defaults;
        if (!m_options.runningUnderTests) {
            m_selectionSource = std::make_unique<AccessibilitySelectionSource>(SelectedTextReader::desktop());
            hotkeys.selection = m_selectionSource.get();
        }
        auto manager = std::make_unique<GlobalHotkeyManager>(hotkeys);
        // Dictation listens to the process's own hotkeys; tests bring their own services.
        if (m_ownLaunchServices && !m_options.runningUnderTests) {
            static_cast<AppLaunchServices*>(m_ownLaunchServices.get())->setupDictation = [this, raw = manager.get()] {
                if (!m_dictation)
                    m_dictation = std::make_unique<ApplicationDictation>(*raw);
                m_dictation->coordinator().setupHotkeys();
            };
        }
        m_ownHotkeys = std::move(manager);
        m_options.hotkeys = m_ownHotkeys.get();
    }
    if (!m_options.isAuthenticated)
        m_options.isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    if (!m_options.inviteLinks.acceptInvite)
        m_options.inviteLinks.acceptInvite = &acceptThroughWorkspaceStore;
    if (!m_options.runCommand)
        m_options.runCommand = &runLaunchCommand;
    if (!m_options.signInCallback)
        m_options.signInCallback = [](const QUrl& url) { return AppleWebAuthManager::shared().handleCallbackURL(url); };
    if (!m_options.inviteLinks.confirmJoin)
        m_options.inviteLinks.confirmJoin = [this] { return confirmJoinWorkspace(); };
    m_providerSelection = std::make_unique<ProviderSelectionCoordinator>();
    if (m_ownLaunchServices && !m_options.runningUnderTests) {
        // Screenshot mode shows sample calendars and reads none.
        if (!m_options.switches.screenshotMode) {
            m_deviceCalendar = std::make_unique<EdsCalendarSource>();
            AppleCalendarManager::shared().setSource(m_deviceCalendar.get());
        }
        static_cast<AppLaunchServices*>(m_ownLaunchServices.get())->live = true;
        static_cast<AppLaunchServices*>(m_ownLaunchServices.get())->wireProviderSelection
            = [selection = m_providerSelection.get()] {
                  NoteTranscriptionService::shared().setOnProviderSelectionNeeded(
                      [selection](
                          std::shared_ptr<NoteRecording> recording, ProviderSelectionCoordinator::Completion choose) {
                          // Asked on a later turn, one question at a time.
                          QMetaObject::invokeMethod(
                              selection,
                              [selection, recording, choose] { selection->requestSelection(*recording, choose); },
                              Qt::QueuedConnection);
                      });
              };
        static_cast<AppLaunchServices*>(m_ownLaunchServices.get())->meetings = [this] { return m_meetings.get(); };
    }
    m_inviteLinks = std::make_unique<WorkspaceInviteLinks>(m_defaults, m_options.inviteLinks);
    buildStartup();
    buildTermination();
}

CorvaneApp::~CorvaneApp()
{
    if (m_deviceCalendar) {
        AppleCalendarManager::shared().setSource(nullptr);
        m_deviceCalendar.reset();
    }
    // Its temporary file must not outlive the application half written.
    waitForLaunchMirror();
    // Dictation holds the hotkey manager.
    m_dictation.reset();
    m_terminationDelegate.reset();
    m_screenRecording.reset();
    m_screenRecordingShortcut.reset();
    // The window's views refer to the root content and the scene's services.
    m_menuBarExtra.reset();
    OverlayMenuActions::shared().setOpenMainWindow({});
    m_mainWindow.reset();
    m_mainAppView.reset();
    m_meetings.reset();
}

QString CorvaneApp::themeRawValue() const { return m_defaults.string(themeKey).value_or(QStringLiteral("System")); }

QString CorvaneApp::accentColorRawValue() const
{
    return m_defaults.string(accentColorKey).value_or(QStringLiteral("Blue"));
}

bool CorvaneApp::hasCompletedOnboarding() const
{
    return m_defaults.boolValue(hasCompletedOnboardingKey).value_or(false);
}

void CorvaneApp::buildStartup()
{
    StartupSequence& s = m_startup;
    // The scene-owned objects (meeting detector, root store, screen
    // recording, dictation) are created lazily by their subsystems. The API
    // facade comes first, so every AI and sync request goes out with the
    // session's token and refresh.
    s.add(Step::terminationDelegate, [this] {
        ScreenRecordingShortcutManager::Dependencies shortcut;
        shortcut.hotkeys = dynamic_cast<GlobalHotkeyManager*>(m_options.hotkeys);
        shortcut.defaults = &m_defaults;
        shortcut.log = m_options.log;
        // Whether a test runner hosts the process is the process's own
        // flag: tests that walk the real road must not grab the desktop's keys.
        shortcut.screenshotMode = m_options.switches.screenshotMode;
        m_screenRecordingShortcut = std::make_unique<ScreenRecordingShortcutManager>(std::move(shortcut));
        ScreenRecordingShortcutManager::setShared(m_screenRecordingShortcut.get());
        // Cameras, microphones and screens are the desktop's own, so tests
        // build their coordinators from fakes instead.
        if (!m_options.runningUnderTests) {
            ScreenAreaRecordingCoordinator::Dependencies recording;
            recording.defaults = &m_defaults;
            recording.clock = m_options.clock;
            recording.log = m_options.log;
            recording.screenshotMode = m_options.switches.screenshotMode;
            // The recording's windows; the camera controller reads the bubble's maker when it is made.
            ScreenRecordingCameraBubble::installFactory(
                [](QVideoSink* sink, ScreenRecordingCameraSize size, const QRectF& captureRect) {
                    return std::make_unique<ScreenRecordingCameraOverlay>(sink, size, captureRect);
                });
            // The selection's picture of the screen waits for the windows that
            // closed just before it (a menu, the island).
            ScreenAreaSelectionOverlay::watchClosingWindows();
            recording.panels.selection = [](ScreenAreaSelectionOverlayHost::Outcomes outcomes) {
                return std::make_unique<ScreenAreaSelectionOverlay>(std::move(outcomes));
            };
            recording.panels.border = std::make_unique<ScreenRecordingAreaBorder>();
            recording.panels.controls = ScreenRecordingControlsPanel::factory();
            recording.openPrivacySettings = [](const QString& anchor) { openPrivacySettingsPane(anchor); };
            recording.panels.editor = [](ScreenRecordingReviewEditorHost::Review review) {
                return std::make_unique<ScreenRecordingGIFEditorPanel>(std::move(review));
            };
            // Qt's media backend takes a while to start and holds its device
            // monitors' memory from then on: a recording's first look for
            // devices (the area selection opening) starts it.
            auto devices = std::make_unique<DeferredCaptureDeviceSource>();
            DeferredCaptureDeviceSource* deferred = devices.get();
            recording.devices = std::move(devices);
            // A share kept from an earlier run counts as granted from the
            // start, not only once a recording has asked the desktop again.
            SessionScreenCast::reportKeptShare(m_defaults, SessionDetector::shared());
            m_screenRecording = std::make_unique<ScreenAreaRecordingCoordinator>(std::move(recording));
            ScreenAreaRecordingCoordinator::setShared(m_screenRecording.get());
            deferred->startWhenAsked();
        }
        ScreenRecordingTerminationDelegate::Dependencies delegate;
        delegate.shortcuts = m_screenRecordingShortcut.get();
        // Tests keep the process's signal watcher to themselves.
        if (!m_options.runningUnderTests)
            delegate.signals = &TerminationSignals::shared();
        m_terminationDelegate = std::make_unique<ScreenRecordingTerminationDelegate>(std::move(delegate));
        m_terminationDelegate->attach();
        // Filters run newest first: a note that cannot be saved is asked
        // about before a recording winds down.
        m_quitGuard = std::make_unique<UnsavedNotesQuitGuard>();
        m_quitGuard->attach();
        // Launching has ended once the event loop runs.
        QTimer::singleShot(0, m_terminationDelegate.get(),
            [delegate = m_terminationDelegate.get()] { delegate->applicationDidFinishLaunching(); });
    });
    s.add(Step::sceneObjects, [this] {
        // Tests keep their hands off the user's keychain.
        if (m_options.runningUnderTests)
            return;
        connect(&APIService::shared(), &APIService::isAuthenticatedChanged, this, &CorvaneApp::refreshSignedIn);
    });
    // Listens for clicks on notifications from the start.
    s.add(Step::notificationManager, [this] {
        if (!m_options.runningUnderTests)
            NotificationManager::shared();
    });
    // Tests never check the real feeds.
    s.add(Step::softwareUpdater, [this] {
        if (!m_options.runningUnderTests)
            m_softwareUpdater = &SoftwareUpdater::shared();
    });
    // Theme, accent and onboarding are read from the defaults on each use.
    s.add(Step::persistedAppearance);
    // The tour, hotkey-check and conflict flags start false with the root
    // content, once per process.
    s.add(Step::viewState);
    s.add(Step::mainThread, [] { MainThread::recordAndName(); });

    if (m_options.switches.screenshotMode) {
        buildScreenshotRoad();
        return;
    }

    s.add(Step::installLocationGuard,
        [this] { InstallLocationGuard::shared().check(m_bundle.path(), m_options.switches.screenshotMode); });
    s.add(Step::speechModelHost, [] { SpeechModelRegistry::setModelHost(SpeechModelRegistry::builtInModelHost()); });
    s.add(Step::recordingHooks, [] { StorageManager::installRecordingHooks(); });
    // The bundle's Info.plist is read where a value is needed (Bundle::info).
    s.add(Step::infoDictionary);
    s.add(Step::analytics, [this] {
        // A missing or empty key leaves analytics unconfigured.
        if (const std::optional<QString> key = AnalyticsService::analyticsKey(m_bundle))
            AnalyticsService::shared().setup(*key);
    });
    s.add(Step::crashReporter, [] { CrashDiagnosticsReporter::shared().start(); });
    s.add(Step::mainThreadSampler, [] { MainThreadSampler::registerMainThread(); });
    s.add(Step::runLoopSpinObserver, [] { RunLoopSpinObserver::shared().install(); });
    s.add(Step::httpClient, [this] {
        // The shared client loads the signed-in pair from the keychain; tests
        // keep their hands off the user's keychain.
        if (!m_options.runningUnderTests)
            HTTPClient::shared();
        m_baseURL = HTTPClient::baseURL();
    });
    if (!m_options.runningUnderTests) {
        s.add(Step::installAttributionPing, [this] {
            // Runs on its own; start-up never waits for it or hears of it.
            [[maybe_unused]] QCoro::Task<> ping = InstallAttributionService::shared().pingIfNeeded(m_baseURL);
        });
    }
    s.add(Step::storeBootstrap, [this] { openStore(); });
    s.add(Step::storeSchemaSentinel, [this] {
        StoreSchemaSentinel& sentinel = StoreSchemaSentinel::shared();
        sentinel.start(m_storeURL, true);
        connect(&SleepWatcher::shared(), &SleepWatcher::woke, this, [&sentinel] { sentinel.wake(); });
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [&sentinel](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                sentinel.activation();
        });
    });
    if (!m_options.runningUnderTests)
        s.add(Step::onDeviceSpeechService, [] { OnDeviceSpeechService::shared(); });
    s.add(Step::launchAtLogin, [] { SettingsModel::shared().ui().syncLaunchAtLoginWithSystem(); });
    // Access token, base address and token refresher of the sync client.
    s.add(Step::syncProviders, [this] {
        if (m_options.runningUnderTests)
            return;
        APIService::shared().installTokenHooks(SyncClient::shared());
        // A purged note's text must not live on in the mirror until the quit.
        connect(&SyncClient::shared(), &SyncClient::notesPurged, this, &CorvaneApp::mirrorStoreNow);
        // The device whose text gave way to another device's later edit is
        // told once, where the merge happened.
        connect(&SyncEditNotices::shared(), &SyncEditNotices::localEditsGaveWay, this,
            [](const SyncClient* client, const QList<QUuid>& ids, const QStringList& titles) {
                if (client != &SyncClient::shared())
                    return;
                if (ids.size() == 1) {
                    const QString title = titles.value(0).trimmed();
                    ErrorAlertState::shared().showNotice(
                        title.isEmpty() ? localized("Note Changed on Another Device") : title,
                        localized("This note was also changed on another device; your version is in Version History"));
                    return;
                }
                ErrorAlertState::shared().showNotice(localized("Notes Changed on Another Device"),
                    localized("These notes were also changed on another device; your versions are in Version History"));
            });
        // Until the main window installs its own with the recording state.
        MainWindowWiring::installStoreSelfHeal(SyncClient::shared(), [app = QPointer<CorvaneApp>(this)] {
            return app && app->m_meetings && app->m_meetings->rootStore().recording().isRecording();
        });
    });
}

void CorvaneApp::buildScreenshotRoad()
{
    StartupSequence& s = m_startup;
    s.add(Step::screenshotContainer, [this] {
        try {
            m_modelContainer = makeScreenshotModelContainer();
        } catch (const std::exception& error) {
            const QString message
                = QStringLiteral("Failed to create screenshot ModelContainer: ") + QString::fromUtf8(error.what());
            qCCritical(AppLogs::app).noquote() << message;
            m_options.onFatal(message);
            throw StoreBootstrapFatalError(message);
        }
    });
    s.add(Step::screenshotLog,
        [] { qCInfo(AppLogs::app).noquote() << "Screenshot mode: in-memory ModelContainer with mock data"; });
    s.add(Step::screenshotTheme, [this] {
        if (m_options.switches.themeOverride)
            m_defaults.setString(themeKey, toRaw(*m_options.switches.themeOverride));
    });
    s.add(Step::screenshotScrollBars,
        [this] { m_defaults.setString(QStringLiteral("AppleShowScrollBars"), QStringLiteral("WhenScrolling")); });
    s.add(Step::prewarmEditorViews, [this] { m_options.launchServices->fillEditorPool(); });
}

void CorvaneApp::buildTermination()
{
    StartupSequence& t = m_termination;
    t.add(Step::cancelModelDownloads, [] { ModelHubDownloader::shared().cancelAll(); });
    t.add(Step::flushAnalytics, [] { AnalyticsService::shared().flush(); });
    t.add(Step::flushRemoteLog, [this] { m_options.log.flush(1.0); });
    t.add(Step::markCleanShutdown, [this] { m_defaults.setBool(cleanShutdownKey, true); });
    t.add(Step::mirrorStore, [this] {
        // Both copies go through the same temporary file.
        waitForLaunchMirror();
        if (!m_preserveMirror)
            StoreMirror::mirrorStore(m_terminationStore, m_terminationMirror);
    });
}

void CorvaneApp::init()
{
    if (m_initialised)
        return;
    m_initialised = true;
    if (!m_options.runningUnderTests) {
        // The font database and the TLS library load on workers while the
        // store opens: the window's first text and its first request each
        // loaded one on the main thread, for several ms, before it painted.
        QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
        QThreadPool::globalInstance()->start([] { QSslSocket::supportsSsl(); });
    }
    m_startup.run();
}

void CorvaneApp::openStore()
{
    StoreBootstrap::Options options;
    options.bundleIdentifier = m_bundle.identifier();
    options.applicationSupport = m_options.applicationSupport;
    options.defaults = &m_defaults;
    options.log = m_options.log;
    options.registerTerminationHandler
        = [this](const QString& store, const QString& mirror) { registerTerminationHandler(store, mirror); };
    options.mirror = [this](const QString& store, const QString& mirror) {
        // After the window's first paint: copying every page of a large
        // store kept the disk busy while the launch wrote its settings, and
        // each of those writes waited for the disk.
        m_firstPaint->run([this, store, mirror] {
            if (m_terminated)
                return;
            // The copy holds no object of the application: only the two paths.
            m_launchMirror = QtConcurrent::run([store, mirror] { StoreMirror::mirrorStore(store, mirror); });
        });
    };
    try {
        StoreBootstrap::Result result = StoreBootstrap(std::move(options)).run();
        m_modelContainer = std::move(result.container);
        m_textIndexer = std::make_unique<StoreTextIndexer>(result.store);
        connect(&m_modelContainer->mainContext(), &ModelContext::didSave, this, [this] { m_textIndexer->wake(); });
        // An index missing from an existing store is built by the indexer's
        // worker, once the window has painted.
        m_firstPaint->run([this] {
            if (m_textIndexer)
                m_textIndexer->ensureIndex();
        });
        // Background saves of the note transcription use the application's store.
        if (!m_options.runningUnderTests)
            NoteTranscriptionService::installSharedContainer(m_modelContainer.get());
        m_storeURL = result.store;
        m_mirrorURL = result.mirror;
        m_preserveMirror = result.preserveMirror;
        m_recoveryNotice = StoreBootstrap::recoveryNotice(result);
    } catch (const StoreBootstrapFatalError& error) {
        qCCritical(AppLogs::app).noquote() << error.message();
        m_options.onFatal(error.message());
        throw;
    }
}

void CorvaneApp::mirrorStoreNow()
{
    if (m_storeURL.isEmpty() || m_preserveMirror || m_terminated)
        return;
    // After the copy before it, on a worker; the quit waits for both.
    QFuture<void> before = m_launchMirror;
    m_launchMirror = QtConcurrent::run([before, store = m_storeURL, mirror = m_mirrorURL]() mutable {
        if (before.isValid())
            before.waitForFinished();
        StoreMirror::mirrorStore(store, mirror);
    });
}

void CorvaneApp::waitForLaunchMirror()
{
    if (m_launchMirror.isValid())
        m_launchMirror.waitForFinished();
}

void CorvaneApp::registerTerminationHandler(const QString& store, const QString& mirror)
{
    m_terminationStore = store;
    m_terminationMirror = mirror;
    if (m_terminationRegistered)
        return;
    m_terminationRegistered = true;
    if (!m_options.observeQuit)
        return;
    connect(qApp, &QCoreApplication::aboutToQuit, this,
        [this] { handleAppWillTerminate(m_terminationStore, m_terminationMirror); });
}

void CorvaneApp::handleAppWillTerminate(const QString& store, const QString& mirror)
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_terminationStore = store;
    m_terminationMirror = mirror;
    m_termination.run();
}

QSize CorvaneApp::defaultWindowSize() const
{
    return m_options.switches.screenshotMode ? QSize(1440, 900) : QSize(1100, 750);
}

void CorvaneApp::body()
{
    if (m_mainWindow)
        return;
    // What making the window sets reaches the file at once, before it shows
    // and the launch tasks run.
    std::optional<UserDefaults::WriteBatch> writes(std::in_place, m_defaults);
    RootContentModel::Dependencies deps;
    deps.defaults = &m_defaults;
    deps.clock = m_options.clock;
    deps.analytics = m_options.analytics;
    deps.log = m_options.log;
    deps.hotkeys = m_options.hotkeys;
    deps.scene = m_options.sceneServices;
    deps.providerSelection = m_providerSelection.get();
    deps.runningUnderTests = m_options.runningUnderTests;
    deps.screenshotMode = m_options.switches.screenshotMode;
    deps.launchTask = [this] { runLaunchTask(); };
    m_rootModel = std::make_unique<RootContentModel>(std::move(deps));
    // Every window follows the appearance settings through the one theme.
    if (!m_options.runningUnderTests)
        Theme::shared().follow((m_options.settings ? *m_options.settings : SettingsModel::shared()).appearance());
    connect(m_rootModel.get(), &RootContentModel::mainViewShown, this, &CorvaneApp::showMainView);
    refreshSignedIn();

    // Every dialog the window opens keeps its title whole.
    DialogTitleFit::install();
    m_mainWindow = std::make_unique<QMainWindow>();
    m_mainWindow->setObjectName(QStringLiteral("main"));
    m_firstPaint->watch(m_mainWindow.get());
    m_mainWindow->setWindowTitle(QStringLiteral("Corvane"));
    m_rootView = new RootContentView(*m_rootModel, *m_options.hotkeys, *m_providerSelection, m_mainWindow.get());
    m_rootView->setSignInScreen([analytics = m_options.analytics, clock = m_options.clock](QWidget* parent) {
        AuthViewModel::Dependencies deps;
        deps.api = &APIService::shared();
        deps.analytics = analytics;
        deps.clock = clock;
        return new AuthView(AuthViewModel::make(deps), parent);
    });
    m_mainWindow->setCentralWidget(m_rootView);
    if (m_modelContainer && !m_options.runningUnderTests) {
        MainAppView::Dependencies main;
        main.context = &m_modelContainer->mainContext();
        main.clock = m_options.clock;
        main.screenshotMode = m_options.switches.screenshotMode;
        main.jobQueue = &TranscriptionJobQueue::shared();
        if (!m_options.switches.screenshotMode) {
            auto* hotkeys = dynamic_cast<GlobalHotkeyManager*>(m_options.hotkeys);
            m_meetings = std::make_unique<ApplicationMeetings>(m_modelContainer->mainContext(), *m_providerSelection,
                ApplicationMeetings::Hooks { [] { openMainWindow(); },
                    [hotkeys] {
                        if (hotkeys)
                            hotkeys->resetHoldState(true);
                    } });
        }
        main.services = MainWindowWiring::windowServices(
            m_options.switches.screenshotMode, m_meetings ? &m_meetings->rootStore() : nullptr);
        if (m_meetings)
            m_meetings->fillWindowServices(main.services);
        m_mainAppView = std::make_unique<MainAppView>(std::move(main));
        // The view lives behind the sign-in and onboarding screens; only as
        // the screen shown do its handlers act (no recording starts unseen).
        const auto followScreen = [view = m_mainAppView.get()](RootContentModel::Screen screen) {
            view->setShown(
                screen == RootContentModel::Screen::main || screen == RootContentModel::Screen::screenshotMain);
        };
        followScreen(m_rootModel->screen());
        connect(m_rootModel.get(), &RootContentModel::screenChanged, m_mainAppView.get(), followScreen);
        if (m_meetings) {
            m_meetings->connectMainWindow(*m_mainAppView);
            // The root content follows the import into the YouTube prompt.
            connect(&m_meetings->rootStore().youtubeImport(), &YouTubeImportCoordinator::isTranscribingYouTubeChanged,
                m_options.sceneServices, &SceneServices::youTubeTranscribingChanged);
        }
        NotesLibraryServices library = MainWindowWiring::libraryServices();
        if (m_meetings)
            library.fillNoteScreen = [meetings = m_meetings.get()](
                                         NoteScreenServices& services) { meetings->fillNoteScreenServices(services); };
        // The home screen is made once, with what it follows.
        auto* content = new MainAppWindowContent(*m_mainAppView,
            MainWindowWiring::sidebarServices(m_mainWindow.get(), m_meetings ? &m_meetings->rootStore() : nullptr),
            std::move(library), nullptr,
            MainWindowWiring::dashboardEnvironment(m_options.hotkeys, m_meetings ? &m_meetings->history() : nullptr));
        content->setDictationScreen(MainWindowWiring::dictationScreen(m_options.hotkeys));
        content->setSettingsEnvironment(MainWindowWiring::settingsEnvironment(
            m_options.settings, m_options.hotkeys, m_meetings ? &m_meetings->rootStore() : nullptr));
        m_rootView->setMainView(content);
        // The note editor's web views come later, into the shown window.
        MainWindowWiring::prepareForWebViews(*m_mainWindow);
        if (m_options.switches.screenshotMode) {
            // No sign-in and no shown signal on this road: the task runs now.
            m_mainAppView->runStartupTask();
            const QString tour = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
            if (!tour.isEmpty())
                runScreenshotTour(*m_mainWindow, *m_mainAppView, *content, tour,
                    m_options.switches.themeOverride ? toRaw(*m_options.switches.themeOverride).toLower()
                                                     : QStringLiteral("system"));
        }
    }
    m_rootView->setOnboardingFactory([this](QWidget* parent) -> QWidget* {
        PermissionsModel* permissions = m_options.sceneServices->permissionsModel();
        if (!permissions)
            return nullptr;
        OnboardingModel::Dependencies onboarding;
        onboarding.permissions = permissions;
        onboarding.defaults = &m_defaults;
        onboarding.dictationHotkey = [hotkeys = m_options.hotkeys] { return hotkeys->currentHotkeyDisplayString(); };
        onboarding.readAloudHotkey = [hotkeys = dynamic_cast<GlobalHotkeyManager*>(m_options.hotkeys)] {
            return hotkeys ? hotkeys->ttsHotkey().displayString() : QString();
        };
        onboarding.onComplete = [model = m_rootModel.get()] { model->completeOnboarding(); };
        return new OnboardingView(std::move(onboarding), parent);
    });
    installAppMenus(*m_mainWindow->menuBar(), *m_options.sceneServices, [] { QCoreApplication::quit(); });
    m_mainWindow->resize(defaultWindowSize());
    writes.reset();
    m_mainWindow->show();
    // Once, over the first window: the library was damaged and what came back.
    if (m_recoveryNotice) {
        ErrorAlertState::shared().showNotice(m_recoveryNotice->first, m_recoveryNotice->second);
        m_recoveryNotice.reset();
    }
    // How long a launch keeps the user waiting, whatever the keychain does.
    m_firstPaint->run([started = m_launchClock] {
        qCInfo(AppLogs::app, "First window painted %lld ms after start", static_cast<long long>(started.elapsed()));
    });

    buildMenuBarExtra();
    // The overlays' menus open the window the way the tray does.
    OverlayMenuActions::shared().setOpenMainWindow([] { openMainWindow(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_rootModel.get(),
        [model = m_rootModel.get()](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                model->applicationBecameActive();
        });
    m_rootModel->activate();
}

void CorvaneApp::buildMenuBarExtra()
{
    SceneServices* scene = m_options.sceneServices;
    RootStore* store = m_meetings ? &m_meetings->rootStore() : nullptr;
    // The tray's icon follows both recordings.
    if (store)
        connect(&store->recording(), &RecordingModel::willChange, scene, &SceneServices::recordingStateChanged,
            Qt::QueuedConnection);
    connect(&ScreenAreaRecordingCoordinator::shared(), &ScreenAreaRecordingCoordinator::changed, scene,
        &SceneServices::recordingStateChanged);

    // With no window to find, the main window is shown again.
    MainWindowOpening::shared().setUnhide([window = QPointer<QMainWindow>(m_mainWindow.get())] {
        if (window)
            window->show();
    });

    SettingsModel& settings = m_options.settings ? *m_options.settings : SettingsModel::shared();
    const bool live = !m_options.runningUnderTests;
    MenuBarExtra::Dependencies deps;
    MenuBarViewModel::Dependencies& panel = deps.panel;
    if (store) {
        panel.recording = &store->recording();
        panel.liveAudio = &store->liveAudio();
        panel.transcription = &store->transcription();
        panel.startOrStopRecordingNote
            = [host = QPointer<AudioRecordingNoteHost>(&m_meetings->recordingHost())](
                  ModelContext& context, QString language) { return recordFromMenuBar(host, context, language); };
    }
    panel.shortcuts = m_screenRecordingShortcut.get();
    panel.context = m_modelContainer ? &m_modelContainer->mainContext() : nullptr;
    HotkeyManaging* hotkeys = m_options.hotkeys;
    panel.dictationHotkey = [hotkeys] { return hotkeys->currentHotkeyDisplayString(); };
    panel.isMicrophoneRecording = [live] { return live && MicrophoneRecorder::shared().isRecording(); };
    panel.observe = [hotkeys, live, root = QPointer<RootContentModel>(m_rootModel.get())](
                        QObject* context, std::function<void()> refresh) {
        if (auto* manager = dynamic_cast<GlobalHotkeyManager*>(hotkeys))
            connect(manager, &GlobalHotkeyManager::currentHotkeyChanged, context, refresh);
        if (live)
            connect(&MicrophoneRecorder::shared(), &MicrophoneRecorder::isRecordingChanged, context, refresh);
        // Signing in or out changes the root screen.
        if (root)
            connect(root, &RootContentModel::screenChanged, context, refresh);
    };
    // As the root screen decides: under tests and in screenshot mode the
    // account plays no part.
    panel.isSignedIn = [this] {
        return m_options.runningUnderTests || m_options.switches.screenshotMode
            || (m_options.isAuthenticated && m_options.isAuthenticated());
    };
    panel.youTubeShortcut = [window = QPointer<QMainWindow>(m_mainWindow.get())] {
        // The import command's own shortcut, as its menu shows it.
        QAction* command = window ? window->findChild<QAction*>(QStringLiteral("command.importYouTube")) : nullptr;
        return command ? command->shortcut().toString(QKeySequence::NativeText) : QStringLiteral("Ctrl+Shift+V");
    };
    panel.defaultLanguage = [&settings] { return toRaw(settings.transcription().defaultLanguage.value()); };
    panel.toggleDictation = [](QString trigger) -> QCoro::Task<> {
        if (ApplicationDictation* dictation = ApplicationDictation::instance())
            co_await dictation->coordinator().toggleDictation(std::move(trigger));
    };
    panel.openMainWindow = [](std::function<void()> followUp) { openMainWindow(std::move(followUp)); };
    panel.presentYouTubeFromClipboard = [scene] { scene->presentYouTubeImportFromClipboard(); };
    panel.requestSettings = [] { Q_EMIT NavigationCoordinator::shared().settingsRequested(); };
    panel.quit = [] { QCoreApplication::quit(); };
    deps.comingUp.screenshotMode = m_options.switches.screenshotMode;
    if (live) {
        deps.comingUp.store = &CalendarStore::shared();
        deps.calendar = &CalendarStore::shared();
    }
    deps.meetings = &settings.meeting();
    deps.mainWindowOpener = [window = QPointer<QMainWindow>(m_mainWindow.get())] {
        // Closing only hides the main window, so it is never gone: shown again.
        if (!window)
            return;
        window->show();
        window->raise();
        window->activateWindow();
    };

    const bool tray = m_options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    m_menuBarExtra = std::make_unique<MenuBarExtra>(*scene, std::move(deps), tray);
    // With a tray icon to come back from, closing the window keeps Corvane running.
    if (m_menuBarExtra->trayIcon())
        QGuiApplication::setQuitOnLastWindowClosed(false);
}

void CorvaneApp::refreshSignedIn()
{
    // Under tests and in screenshot mode the account plays no part.
    if (m_rootModel && !m_options.runningUnderTests && !m_options.switches.screenshotMode)
        m_rootModel->setSignedIn(m_options.isAuthenticated());
}

void CorvaneApp::runLaunchTask()
{
    LaunchServices& services = *m_options.launchServices;
    services.createMeetingRecordingCoordinator();
    LaunchTasks::Options options;
    options.defaults = &m_defaults;
    options.bookkeeping = m_options.bookkeeping;
    options.analytics = m_options.analytics;
    options.settings = m_options.settings;
    options.services = &services;
    options.log = m_options.log;
    options.screenshotMode = m_options.switches.screenshotMode;
    SettingsModel& settings = m_options.settings ? *m_options.settings : SettingsModel::shared();
    const QString language = toRaw(settings.transcription().defaultLanguage.value());
    ModelContext* context = m_modelContainer ? &m_modelContainer->mainContext() : nullptr;
    // A later showing of the main view starts a new run; the earlier one
    // goes on by itself.
    m_launchTask = [](std::shared_ptr<LaunchTasks> tasks, ModelContext* context, QString language) -> QCoro::Task<> {
        co_await tasks->run(context, language);
    }(std::make_shared<LaunchTasks>(std::move(options)), context, language);
}

void CorvaneApp::handleArguments(const QStringList& arguments)
{
    // A shortcut's toggle acts where the user is and leaves the windows alone.
    if (const std::vector<LaunchCommand> commands = launchCommands(arguments); !commands.empty()) {
        for (const LaunchCommand command : commands) {
            qCInfo(AppLogs::app).noquote() << "Command-line request:" << launchCommandArgument(command);
            m_options.runCommand(command);
        }
        return;
    }
    openMainWindow();
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QStringLiteral("corvane:"), Qt::CaseInsensitive))
            continue;
        // A sign-in answer carries tokens: it is never logged, and never
        // read as anything else.
        const QUrl url(argument);
        if (url.host().compare(AppleWebAuthManager::callbackHost, Qt::CaseInsensitive) == 0) {
            if (!m_options.signInCallback(url))
                qCInfo(AppLogs::app, "Sign-in link ignored: no sign-in is waiting");
            continue;
        }
        m_inviteLinks->handleOpenURL(argument);
    }
}

QCoro::Task<bool> CorvaneApp::confirmJoinWorkspace() { return WorkspaceInviteLinks::askToJoin(m_mainWindow.get()); }

void CorvaneApp::showMainView()
{
    // The welcome note waits for the first sync inside the window's start-up task.
    if (m_mainAppView)
        m_mainAppView->runStartupTask();
    else if (m_modelContainer)
        FirstLaunchService::shared().createWelcomeNoteIfNeeded(m_modelContainer->mainContext());
    Q_EMIT mainViewShown();
}

} // namespace corvane
