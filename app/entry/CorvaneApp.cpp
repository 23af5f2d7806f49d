#include "app/entry/CorvaneApp.h"

#include "app/audio/StorageManager.h"
#include "app/entry/AppLogs.h"
#include "app/entry/AppearanceSettings.h"
#include "app/entry/FirstLaunchService.h"
#include "app/entry/MainThread.h"
#include "app/entry/SettingsModel.h"
#include "app/entry/StoreBootstrap.h"
#include "app/entry/StoreMirror.h"
#include "core/net/ServiceAddress.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/CrashDiagnosticsReporter.h"
#include "core/telemetry/InstallAttributionService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace corvane {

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
    if (!m_options.log.log)
        m_options.log = RemoteLogSink::shared();
    if (!m_options.onFatal)
        m_options.onFatal = [](const QString& message) { qFatal("%s", qPrintable(message)); };
    buildStartup();
    buildTermination();
}

CorvaneApp::~CorvaneApp() = default;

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
    // The screen-recording termination delegate and the scene-owned objects
    // (API facade, meeting detector, root store, screen recording, dictation)
    // are created lazily by their subsystems.
    s.add(Step::terminationDelegate);
    s.add(Step::sceneObjects);
    s.add(Step::notificationManager);
    s.add(Step::softwareUpdater);
    // Theme, accent and onboarding are read from the defaults on each use.
    s.add(Step::persistedAppearance);
    s.add(Step::viewState, [this] {
        hasSeenTour = false;
        showHotkeyConflictAlert = false;
        needsHotkeyValidation = false;
    });
    s.add(Step::mainThread, [] { MainThread::recordAndName(); });

    if (m_options.switches.screenshotMode) {
        buildScreenshotRoad();
        return;
    }

    s.add(Step::installLocationGuard);
    s.add(Step::speechModelHost);
    s.add(Step::recordingHooks, [] { StorageManager::installRecordingHooks(); });
    // The bundle's Info.plist is read where a value is needed (Bundle::info).
    s.add(Step::infoDictionary);
    s.add(Step::analytics, [this] {
        // A missing or empty key leaves analytics unconfigured.
        if (const std::optional<QString> key = AnalyticsService::analyticsKey(m_bundle))
            AnalyticsService::shared().setup(*key);
    });
    s.add(Step::crashReporter, [] { CrashDiagnosticsReporter::shared().start(); });
    s.add(Step::mainThreadSampler);
    s.add(Step::runLoopSpinObserver);
    // The HTTP client takes this over, with its developer choice of server.
    s.add(Step::httpClient, [this] { m_baseURL = builtInApiBaseUrl(); });
    if (!m_options.runningUnderTests) {
        s.add(Step::installAttributionPing, [this] {
            // Runs on its own; start-up never waits for it or hears of it.
            [[maybe_unused]] QCoro::Task<> ping = InstallAttributionService::shared().pingIfNeeded(m_baseURL);
        });
    }
    s.add(Step::storeBootstrap, [this] { openStore(); });
    s.add(Step::storeSchemaSentinel);
    if (!m_options.runningUnderTests)
        s.add(Step::onDeviceSpeechService);
    s.add(Step::launchAtLogin, [] { SettingsModel::shared().ui().syncLaunchAtLoginWithSystem(); });
    // Access token, base address and token refresher of the sync client.
    s.add(Step::syncProviders);
}

void CorvaneApp::buildScreenshotRoad()
{
    StartupSequence& s = m_startup;
    s.add(Step::screenshotContainer, [this] {
        // The demo content is filled in by screenshot mode's mock data.
        try {
            m_modelContainer
                = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
        } catch (const std::exception& error) {
            m_options.onFatal(
                QStringLiteral("Failed to create screenshot ModelContainer: ") + QString::fromUtf8(error.what()));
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
    s.add(Step::prewarmEditorViews);
}

void CorvaneApp::buildTermination()
{
    StartupSequence& t = m_termination;
    t.add(Step::cancelModelDownloads);
    t.add(Step::flushAnalytics, [] { AnalyticsService::shared().flush(); });
    t.add(Step::flushRemoteLog, [this] { m_options.log.flush(1.0); });
    t.add(Step::markCleanShutdown, [this] { m_defaults.setBool(cleanShutdownKey, true); });
    t.add(Step::mirrorStore, [this] {
        if (!m_preserveMirror)
            StoreMirror::mirrorStore(m_terminationStore, m_terminationMirror);
    });
}

void CorvaneApp::init()
{
    if (m_initialised)
        return;
    m_initialised = true;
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
    try {
        StoreBootstrap::Result result = StoreBootstrap(std::move(options)).run();
        m_modelContainer = std::move(result.container);
        m_storeURL = result.store;
        m_mirrorURL = result.mirror;
        m_preserveMirror = result.preserveMirror;
    } catch (const StoreBootstrapFatalError& error) {
        qCCritical(AppLogs::app).noquote() << error.message();
        m_options.onFatal(error.message());
        throw;
    }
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
    m_mainWindow = std::make_unique<QMainWindow>();
    m_mainWindow->setObjectName(QStringLiteral("main"));
    m_mainWindow->setWindowTitle(QStringLiteral("Corvane"));
    // The root content that chooses the screen arrives with the main window's shell.
    m_mainWindow->setCentralWidget(new QWidget(m_mainWindow.get()));
    m_mainWindow->resize(defaultWindowSize());
    m_mainWindow->show();
    if (!m_options.runningUnderTests && !m_options.switches.screenshotMode)
        QTimer::singleShot(0, this, [this] { showMainView(); });
}

void CorvaneApp::showMainView()
{
    // Until sync exists there is no first sync to wait for: the welcome note
    // decision is taken as soon as the main view is shown.
    if (m_modelContainer)
        FirstLaunchService::shared().createWelcomeNoteIfNeeded(m_modelContainer->mainContext());
    Q_EMIT mainViewShown();
}

} // namespace corvane
