#pragma once

#include "app/update/Appcast.h"
#include "app/update/UpdateError.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane {

// What kind of check an update cycle ran.
enum class UpdateCheckKind { updates = 0, updatesInBackground = 1, updateInformation = 2 };

// The updater's side of an update cycle: the driver asks and reports through
// it, on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    virtual QString feedURLString() = 0;
    virtual bool mayPerformUpdateCheck() = 0;
    // The driver wants to relaunch into `item`; true holds the relaunch until
    // `installHandler` is called.
    virtual bool shouldPostponeRelaunch(const AppcastItem& item, std::function<void()> installHandler) = 0;
    virtual void didFinishLoadingAppcast(const Appcast& appcast) = 0;
    virtual void didFindValidUpdate(const AppcastItem& item) = 0;
    virtual void didNotFindUpdate(const UpdateError& error) = 0;
    virtual void willDownloadUpdate(const AppcastItem& item, const QUrl& requestURL) = 0;
    virtual void didDownloadUpdate(const AppcastItem& item) = 0;
    virtual void didExtractUpdate(const AppcastItem& item) = 0;
    virtual void willInstallUpdate(const AppcastItem& item) = 0;
    virtual void didAbort(const UpdateError& error) = 0;
    virtual void didFinishUpdateCycle(UpdateCheckKind kind, const std::optional<UpdateError>& error) = 0;
};

// What runs update checks on its own schedule and on request. The updater
// drives it; it tells the updater what happens through the delegate. Main
// thread.
class UpdaterDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setDelegate(UpdaterDelegate* delegate) { m_delegate = delegate; }
    UpdaterDelegate* delegate() const { return m_delegate; }

    // Begins the schedule of automatic checks.
    virtual void startUpdater() = 0;
    // A check the user asked for; its outcome is shown to them.
    virtual void checkForUpdates() = 0;
    // A silent check.
    virtual void checkForUpdatesInBackground() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    // An update session is running.
    virtual bool sessionInProgress() const = 0;

Q_SIGNALS:
    void automaticallyChecksForUpdatesChanged(bool value);
    void automaticallyDownloadsUpdatesChanged(bool value);
    void canCheckForUpdatesChanged(bool value);
    void sessionInProgressChanged(bool value);

private:
    UpdaterDelegate* m_delegate = nullptr;
};

} // namespace corvane
