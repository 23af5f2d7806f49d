#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/update/UpdateDiagnostics.h"
#include "app/update/UpdateRecovery.h"
#include "app/update/UpdaterDriver.h"
#include "core/async/Clock.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class InstallLocationGuard;
class NetworkMonitor;
class RecordingFlag;
class SleepWatcher;
class UserDefaults;

// Keeps the application up to date through an update driver: chooses the
// release or beta feed, never lets a check or a relaunch happen while a
// recording runs, sorts aborts into harmless outcomes and real errors, retries
// once in the background after a network failure, and logs every stage to
// the "Update" log and the remote log with its addresses redacted. One per
// process; main thread.
class SoftwareUpdater : public QObject, private UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    // Answers of the recovery alert, by button.
    enum AlertAnswer { firstButton = 1000, secondButton = 1001, thirdButton = 1002 };

    struct Options {
        UserDefaults* defaults = nullptr; // standard when null
        Clock* clock = nullptr; // system when null
        RemoteLogSink log; // shared when empty
        // The appcast driver when null.
        std::unique_ptr<UpdaterDriver> driver;
        // The origin that serves both feeds; the build's API host when empty.
        QString apiBaseURL;
        // The desktop's reachability when null.
        std::unique_ptr<NetworkMonitor> pathMonitor;
        SleepWatcher* sleepWatcher = nullptr; // shared when null
        // Re-evaluates recovery whenever the application becomes active.
        bool observeApplicationState = true;
        // Shows the recovery alert and gives its answer; a message box when empty.
        std::function<QCoro::Task<int>(UpdateRecovery)> presentRecoveryAlert;
        // The desktop's network settings program when empty.
        std::function<void()> openNetworkSettings;
        InstallLocationGuard* installGuard = nullptr; // shared when null
        QString bundlePath; // the main bundle's when empty
    };

    static const QString betaSettingKey; // "settings.updates.participatesInBeta"
    static const QString abortReason; // the reason tag of driver aborts

    SoftwareUpdater();
    explicit SoftwareUpdater(Options options, QObject* parent = nullptr);
    ~SoftwareUpdater() override;
    static SoftwareUpdater& shared();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    // The manual check from the menu and the About pane; returns at once.
    void checkForUpdates();
    // Follows `flag` from now on; only the first call counts.
    void bindRecordingState(RecordingFlag& flag);

    QString currentFeedURL() const;
    UpdaterDriver& driver() const { return *m_driver; }

    // "up_to_date", "cancelled" or nothing: aborts that are no failure.
    static std::optional<QString> nonErrorOutcome(const UpdateError& error);

    // Exposed for tests.
    const UpdateRecoveryState& networkRecovery() const { return m_networkRecovery; }
    std::optional<UpdateRecovery> lastRecovery() const;
    bool hasScheduledRecovery() const { return m_networkRecoveryTask != 0; }
    UpdateErrorContext errorContext() const;
    void evaluateNetworkRecovery();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    // Driver callbacks.
    QString feedURLString() override;
    bool mayPerformUpdateCheck() override;
    bool shouldPostponeRelaunch(const AppcastItem& item, std::function<void()> installHandler) override;
    void didFinishLoadingAppcast(const Appcast& appcast) override;
    void didFindValidUpdate(const AppcastItem& item) override;
    void didNotFindUpdate(const UpdateError& error) override;
    void willDownloadUpdate(const AppcastItem& item, const QUrl& requestURL) override;
    void didDownloadUpdate(const AppcastItem& item) override;
    void didExtractUpdate(const AppcastItem& item) override;
    void willInstallUpdate(const AppcastItem& item) override;
    void didAbort(const UpdateError& error) override;
    void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<UpdateError>& error) override;

    void recordingStateChanged(bool recording);
    void triggerManualCheck();
    void installRecoveryObservers();
    QCoro::Task<> presentRecoveryAlert(UpdateRecovery kind);
    void checkInstallLocationAfterAbort();
    QMap<QString, QString> makeErrorDiagnostics(const UpdateError& error, const QString& reason) const;
    RecoverySnapshot makeRecoverySnapshot() const;
    bool isRecording() const;
    double uptime() const;
    void cancelRecoveryTask();
    // Runs `fn` on the main thread after the current callback returns.
    void later(std::function<void()> fn);
    void log(const QString& message, RemoteLogger::Level level, const RemoteLogger::Metadata& metadata = {}) const;

    Options m_options;
    UserDefaults& m_defaults;
    Clock& m_clock;
    std::unique_ptr<UpdaterDriver> m_driver;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    QPointer<RecordingFlag> m_recordingFlag;
    bool m_recordingBound = false;
    UpdateRecoveryState m_networkRecovery;
    Clock::TimerId m_networkRecoveryTask = 0;

    mutable QMutex m_stateLock;
    bool m_isRecording = false;
    std::optional<UpdateRecovery> m_lastRecovery;
    UpdateErrorContext m_errorContext;
    std::function<void()> m_pendingInstallHandler;

    bool m_canCheckForUpdates = false;
};

} // namespace corvane
