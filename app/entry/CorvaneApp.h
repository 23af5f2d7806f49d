#pragma once

#include "app/entry/LaunchSwitches.h"
#include "app/entry/RemoteLogSink.h"
#include "app/entry/StartupSequence.h"
#include "platform/bundle/Bundle.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;

namespace corvane {

class ModelContainer;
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
        // Ends the process with the message; qFatal when empty.
        std::function<void(const QString& message)> onFatal;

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

    // Runs the start-up sequence once. Ends the process through `onFatal`
    // when no store can be opened.
    void init();

    // Called when the application quits; runs once.
    void handleAppWillTerminate(const QString& store, const QString& mirror);

    // The scenes: the main window, shown.
    void body();
    QMainWindow* mainWindow() const { return m_mainWindow.get(); }
    QSize defaultWindowSize() const;

    ModelContainer* modelContainer() const { return m_modelContainer.get(); }
    // The store that was opened and its mirror; empty on the screenshot road.
    const QString& storeURL() const { return m_storeURL; }
    const QString& mirrorURL() const { return m_mirrorURL; }
    const QString& baseURL() const { return m_baseURL; }
    bool isTerminationHandlerRegistered() const { return m_terminationRegistered; }

    QString themeRawValue() const;
    QString accentColorRawValue() const;
    bool hasCompletedOnboarding() const;
    bool hasSeenTour = false;
    bool showHotkeyConflictAlert = false;
    bool needsHotkeyValidation = false;

Q_SIGNALS:
    // The main view was shown (the main window's root content stands in for
    // it until it arrives).
    void mainViewShown();

private:
    void buildStartup();
    void buildTermination();
    void buildScreenshotRoad();
    void openStore();
    void registerTerminationHandler(const QString& store, const QString& mirror);
    void showMainView();

    Options m_options;
    UserDefaults& m_defaults;
    Bundle m_bundle;
    StartupSequence m_startup;
    StartupSequence m_termination;
    std::unique_ptr<ModelContainer> m_modelContainer;
    std::unique_ptr<QMainWindow> m_mainWindow;
    QString m_storeURL;
    QString m_mirrorURL;
    QString m_terminationStore;
    QString m_terminationMirror;
    bool m_preserveMirror = false;
    bool m_initialised = false;
    bool m_terminated = false;
    bool m_terminationRegistered = false;
    QString m_baseURL;
};

} // namespace corvane
