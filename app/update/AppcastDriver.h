#pragma once

#include "app/update/UpdaterDriver.h"
#include "core/async/Clock.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

// The update driver of this platform: it reads the feed and says whether a
// newer build exists. Installing is the package manager's job, so it never
// downloads, installs or relaunches. Automatic checks every 24 hours, the
// first a minute after start. Main thread.
class AppcastDriver final : public UpdaterDriver {
    Q_OBJECT
public:
    // What a check the user asked for found, for the small dialog.
    struct UserCheckOutcome {
        enum class Kind { upToDate, updateAvailable, failed };
        Kind kind = Kind::upToDate;
        QString version; // the newer release's display version
        std::optional<QUrl> pageURL; // its release page
        QString message; // the failure's description
    };

    struct Options {
        Clock* clock = nullptr; // system when null
        // The running build ("CFBundleVersion" of the main bundle when empty).
        QString bundleVersion;
        // Shows a user check's outcome; a small message box when empty.
        std::function<void(const UserCheckOutcome&)> showOutcome;
        qint64 firstCheckDelayMs = 60 * 1000;
        qint64 checkIntervalMs = 24 * 60 * 60 * 1000;
        qint64 requestTimeoutMs = 30 * 1000;
    };

    explicit AppcastDriver(Options options, QObject* parent = nullptr);
    ~AppcastDriver() override;

    void startUpdater() override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    bool automaticallyChecksForUpdates() const override { return true; }
    bool automaticallyDownloadsUpdates() const override { return false; }
    bool canCheckForUpdates() const override { return m_started && !m_sessionInProgress; }
    bool sessionInProgress() const override { return m_sessionInProgress; }

    // The message box that shows a user check's outcome.
    static void showOutcomeDialog(const UserCheckOutcome& outcome);

private:
    QCoro::Task<> runCycle(UpdateCheckKind kind);
    void startCycle(UpdateCheckKind kind);
    void setSessionInProgress(bool value);
    void finishCycle(UpdateCheckKind kind, const std::optional<UpdateError>& error);
    void abortCycle(UpdateCheckKind kind, const UpdateError& error);
    void scheduleAutomaticCheck(qint64 delayMs);

    Options m_options;
    Clock& m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_started = false;
    bool m_sessionInProgress = false;
    Clock::TimerId m_scheduleTimer = 0;
};

} // namespace corvane
