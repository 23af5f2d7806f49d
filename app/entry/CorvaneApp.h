#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/entry/StartupSequence.h"
#include "app/entry/WorkspaceInviteLinks.h"
#include "app/runmode/LaunchCommands.h"
#include "app/runmode/LaunchSwitches.h"
#include "platform/bundle/Bundle.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;

namespace corvane {

class AnalyticsService;
class ApplicationDictation;
class ApplicationMeetings;
class FirstPaintDeferral;
class Clock;
class DeviceCalendarSource;
class HotkeyManaging;
class LaunchBookkeeping;
class LaunchServices;
class MainAppView;
class MenuBarExtra;
class ModelContainer;
class ProviderSelectionCoordinator;
class SelectionSource;
class RootContentModel;
class RootContentView;
class ScreenAreaRecordingCoordinator;
class ScreenRecordingShortcutManager;
class ScreenRecordingTerminationDelegate;
class StoreTextIndexer;
class SceneServices;
class SettingsModel;
class SoftwareUpdater;
class UnsavedNotesQuitGuard;
class UserDefaults;

// The application type: its constructor declares the process-wide objects,
// `init` runs the start-up sequence in its fixed order, and the termination
// handler flushes telemetry, marks a clean shutdown and mirrors the store.
// Main thread only; one per process.
//
// Steps whose subsystems are not built yet are seams in the sequence: named
// places that do nothing yet.
class CorvaneApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        LaunchSwitches switches;
        bool runningUnderTests = false;
        UserDefaults* defaults = nullptr; // standard when null
        std::optional<Bundle> bundle; // the main bundle when empty
        QString applicationSupport; // the user's when empty
        RemoteLogSink log; // the shared remote logger when empty
        // Connects the termination handler to the application's quit.
        bool observeQuit = true;
        // Tells the user why the process cannot go on (a window they read
        // and close when empty); `init` then throws StoreBootstrapFatalError.
        std::function<void(const QString& message)> onFatal;

        // The scene's services; the application's own when null or empty.
        Clock* clock = nullptr;
        AnalyticsService* analytics = nullptr;
        SettingsModel* settings = nullptr;
        LaunchBookkeeping* bookkeeping = nullptr;
        LaunchServices* launchServices = nullptr;
        SceneServices* sceneServices = nullptr;
        HotkeyManaging* hotkeys = nullptr;
        // Whether a user is signed in now.
        std::function<bool()> isAuthenticated;
        WorkspaceInviteLinks::Services inviteLinks;
        // Takes a "corvane://auth…" sign-in answer; the shared web sign-in
        // with Apple when empty.
        std::function<bool(const QUrl&)> signInCallback;
        // Runs a command handed over from the command line (a desktop
        // shortcut's `corvane --toggle-dictation`); the app's own actions when empty.
        std::function<void(LaunchCommand)> runCommand;
        // Whether the desktop has a tray; asked of the desktop when empty.
        std::optional<bool> trayAvailable;

        // The running process's switches and test flag.
        static Options current();
    };

    // Names of the start-up steps, in their order.
    struct Step {
        static const QString terminationDelegate;
        static const QString sceneObjects;
        static const QString notificationManager;
        static const QString softwareUpdater;
        static const QString persistedAppearance;
        static const QString viewState;
        static const QString mainThread;
        static const QString screenshotContainer;
        static const QString screenshotLog;
        static const QString screenshotTheme;
        static const QString screenshotScrollBars;
        static const QString prewarmEditorViews;
        static const QString installLocationGuard;
        static const QString speechModelHost;
        static const QString recordingHooks;
        static const QString infoDictionary;
        static const QString analytics;
        static const QString crashReporter;
        static const QString mainThreadSampler;
        static const QString runLoopSpinObserver;
        static const QString httpClient;
        static const QString installAttributionPing;
        static const QString storeBootstrap;
        static const QString storeSchemaSentinel;
        static const QString onDeviceSpeechService;
        static const QString launchAtLogin;
        static const QString syncProviders;
        // Termination.
        static const QString cancelModelDownloads;
        static const QString flushAnalytics;
        static const QString flushRemoteLog;
        static const QString markCleanShutdown;
        static const QString mirrorStore;
    };

    static const QString& cleanShutdownKey; // StoreBootstrap::cleanShutdownKey
    static const QString& themeKey; // AppearanceSettings::themeKey
    static const QString& accentColorKey; // AppearanceSettings::accentColorKey
    static const QString hasCompletedOnboardingKey; // "hasCompletedOnboarding"

    explicit CorvaneApp(Options options, QObject* parent = nullptr);
    ~CorvaneApp() override;

    // The sequences, built by the constructor; tests may replace actions.
    StartupSequence& startup() { return m_startup; }
    StartupSequence& termination() { return m_termination; }

    // Runs the start-up sequence once. When no store can be opened it tells
    // the user through `onFatal` and throws StoreBootstrapFatalError; the
    // caller ends the process with a failure code.
    void init();

    // Called when the application quits; runs once.
    void handleAppWillTerminate(const QString& store, const QString& mirror);

    // The scenes: the main window with the root content and its menus,
    // shown, and the menu-bar extra.
    void body();
    QMainWindow* mainWindow() const { return m_mainWindow.get(); }
    QSize defaultWindowSize() const;
    RootContentModel* rootContent() const { return m_rootModel.get(); }
    RootContentView* rootContentView() const { return m_rootView; }
    // The main window's content model, once a store is open.
    MainAppView* mainAppView() const { return m_mainAppView.get(); }
    MenuBarExtra* menuBarExtra() const { return m_menuBarExtra.get(); }
    ProviderSelectionCoordinator& providerSelectionCoordinator() const { return *m_providerSelection; }
    WorkspaceInviteLinks& inviteLinks() const { return *m_inviteLinks; }

    // Arguments handed over by a later launch (or given to this one): the
    // window comes to the front and each "corvane:" link is handled: host
    // "auth" by the waiting web sign-in, the others as invitations.
    void handleArguments(const QStringList& arguments);
    // Re-reads whether a user is signed in; the account calls it on sign-in
    // and sign-out.
    void refreshSignedIn();

    ModelContainer* modelContainer() const { return m_modelContainer.get(); }
    // The store that was opened and its mirror; empty on the screenshot road.
    const QString& storeURL() const { return m_storeURL; }
    const QString& mirrorURL() const { return m_mirrorURL; }
    // Blocks until the mirror taken after the store opened is written (a
    // worker takes it, so the first window does not wait for the copy).
    void waitForLaunchMirror();
    // Copies the store over its mirror now, on a worker (after a purge, so
    // the mirror keeps no text the store let go); nothing while the mirror
    // is kept for a store that was started fresh.
    void mirrorStoreNow();
    const QString& baseURL() const { return m_baseURL; }
    bool isTerminationHandlerRegistered() const { return m_terminationRegistered; }
    // The process-wide updater once start-up created it.
    SoftwareUpdater* softwareUpdater() const { return m_softwareUpdater; }

    QString themeRawValue() const;
    QString accentColorRawValue() const;
    bool hasCompletedOnboarding() const;

Q_SIGNALS:
    // The main view was shown to a signed-in, onboarded user.
    void mainViewShown();

private:
    void buildStartup();
    void buildTermination();
    void buildScreenshotRoad();
    void openStore();
    void registerTerminationHandler(const QString& store, const QString& mirror);
    void showMainView();
    // The tray's pieces over the application's services.
    void buildMenuBarExtra();
    void runLaunchTask();
    QCoro::Task<bool> confirmJoinWorkspace();

    Options m_options;
    UserDefaults& m_defaults;
    Bundle m_bundle;
    StartupSequence m_startup;
    StartupSequence m_termination;
    std::unique_ptr<ModelContainer> m_modelContainer;
    // Takes the text of notes the application saves into the store's text
    // index, off the saves (corvane-mcp searches it).
    std::unique_ptr<StoreTextIndexer> m_textIndexer;
    std::unique_ptr<QMainWindow> m_mainWindow;
    QString m_storeURL;
    QString m_mirrorURL;
    QString m_terminationStore;
    QString m_terminationMirror;
    bool m_preserveMirror = false;
    // What the first window tells of a damaged store: title and text.
    std::optional<std::pair<QString, QString>> m_recoveryNotice;
    // The mirror taken after the store opened, written by a worker.
    QFuture<void> m_launchMirror;
    bool m_initialised = false;
    bool m_terminated = false;
    bool m_terminationRegistered = false;
    QString m_baseURL;
    SoftwareUpdater* m_softwareUpdater = nullptr; // process-wide; none under tests

    std::unique_ptr<LaunchServices> m_ownLaunchServices;
    std::unique_ptr<SceneServices> m_ownSceneServices;
    // Read by the hotkey manager until it is gone.
    std::unique_ptr<SelectionSource> m_selectionSource;
    std::unique_ptr<HotkeyManaging> m_ownHotkeys;
    // Follows the hotkeys above; the delegate starts it.
    std::unique_ptr<ScreenRecordingShortcutManager> m_screenRecordingShortcut;
    // The shared screen-recording coordinator; none under tests, which make their own.
    std::unique_ptr<ScreenAreaRecordingCoordinator> m_screenRecording;
    std::unique_ptr<ScreenRecordingTerminationDelegate> m_terminationDelegate;
    std::unique_ptr<UnsavedNotesQuitGuard> m_quitGuard;
    std::unique_ptr<ApplicationDictation> m_dictation;
    std::unique_ptr<ProviderSelectionCoordinator> m_providerSelection;
    // The desktop's calendars behind the device calendar manager, live runs only.
    std::unique_ptr<DeviceCalendarSource> m_deviceCalendar;
    std::unique_ptr<WorkspaceInviteLinks> m_inviteLinks;
    std::unique_ptr<RootContentModel> m_rootModel;
    RootContentView* m_rootView = nullptr; // owned by the main window
    std::unique_ptr<MainAppView> m_mainAppView;
    std::unique_ptr<ApplicationMeetings> m_meetings;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    std::optional<QCoro::Task<>> m_launchTask;
    std::unique_ptr<FirstPaintDeferral> m_firstPaint;
    QElapsedTimer m_launchClock; // from the application's creation
};

} // namespace corvane
