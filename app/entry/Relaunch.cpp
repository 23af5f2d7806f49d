/*
 * Replaces the running application with a fresh process and limits how often a failing store may
 * cause that. The old process starts a shell that sleeps and then becomes the new application,
 * with the old process id in its environment; the new one waits for that id to disappear. The
 * automatic restarts keep their last date and a count in the defaults, where the next process
 * finds them, and a successful save clears the count.
 */
#include "app/entry/Relaunch.h"

#include "app/diagnostics/AppLogs.h"
#include "core/async/Clock.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/OwnerOnlyFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace corvane {

const QString StoreAutoRecovery::lastRelaunchAtKey = QStringLiteral("StoreAutoRecovery.lastRelaunchAt");
const QString StoreAutoRecovery::unhealedRelaunchCountKey
    = QStringLiteral("StoreAutoRecovery.unhealedRelaunchCount");

namespace {

constexpr qint64 kMinimumGapSeconds = 180;

} // namespace

bool relaunchApplication(const Bundle& bundle)
{
    const QString executable = bundle.executablesPath() + QStringLiteral("/corvane");
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    // "$0" is the path: the shell never reads it as command text.
    shell.setArguments({ QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec \"$0\""), executable });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The shell inherits this entry and its exec passes it on to the new application.
    environment.insert(
        QString::fromLatin1(kRelaunchReplacesPidVariable), QString::number(QCoreApplication::applicationPid()));
    shell.setProcessEnvironment(environment);
    bool started = false;
    {
        // The new process starts as a session would start it.
        const OwnerOnlyFiles::UserUmaskScope userUmask;
        // A child inherits the umask at the moment it is started, so the start has to happen
        // inside this scope.
        started = shell.startDetached();
    }
    if (!started)
        qCCritical(AppLogs::app).noquote() << "Relaunch could not start" << executable;
    QCoreApplication::quit();
    return started;
}

void waitForReplacedProcess(int timeoutMs)
{
    const QByteArray value = qgetenv(kRelaunchReplacesPidVariable);
    // Removed once read, so that processes started later do not take themselves for a replacement
    // of this id.
    qunsetenv(kRelaunchReplacesPidVariable);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    // A missing entry fails the conversion. Zero and negative ids would make kill address process
    // groups, and 1 is the init process.
    if (!ok || pid <= 1)
        return;
    const QDeadlineTimer deadline(timeoutMs);
    // Signal 0 delivers nothing and only tests for existence. EPERM still means the process
    // exists, under another user; with ESRCH it is gone and the wait ends.
    while (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        if (deadline.hasExpired()) {
            qCWarning(AppLogs::app, "The replaced process %lld is still running; starting anyway", pid);
            return;
        }
        QThread::msleep(50);
    }
}

bool StoreAutoRecovery::relaunchIfNeeded(bool recordingInProgress, const Bundle& bundle, const Services& services)
{
    UserDefaults& defaults = services.defaults ? *services.defaults : UserDefaults::standard();
    Clock& clock = services.clock ? *services.clock : Clock::system();
    const QDateTime now = clock.now();
    const std::optional<QDateTime> last = defaults.date(lastRelaunchAtKey);
    // Without an earlier relaunch the gap is as large as possible, so the first one passes. A
    // stored date ahead of the clock gives a negative gap, which counts as too recent.
    const qint64 sinceLast = last ? last->secsTo(now) : std::numeric_limits<qint64>::max();
    const qint64 unhealed = defaults.integer(unhealedRelaunchCountKey).value_or(0);

    // Relaunching again would only restart the application for ever.
    if (unhealed >= unhealedRelaunchLimit) {
        qCCritical(AppLogs::sync,
            "StoreAutoRecovery: %lld relaunches did not heal the store; no more until it saves again",
            static_cast<long long>(unhealed));
        return false;
    }
    if (recordingInProgress || sinceLast < kMinimumGapSeconds) {
        const QString lastText = last
            ? last->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000")
            : QStringLiteral("never");
        qCCritical(AppLogs::sync, "StoreAutoRecovery: skipped self-heal relaunch (recording=%d, lastRelaunch=%s)",
            recordingInProgress ? 1 : 0, qUtf8Printable(lastText));
        return false;
    }
    // Recorded before the relaunch, since that quits this process, and a start that fails counts
    // as well. Counts 0, 1 and 2 let a relaunch through and leave 1, 2 and 3; at 3 the limit above
    // refuses.
    defaults.setDate(lastRelaunchAtKey, now);
    defaults.setInteger(unhealedRelaunchCountKey, unhealed + 1);
    return services.relaunch ? services.relaunch(bundle) : relaunchApplication(bundle);
}

void StoreAutoRecovery::storeSaved(const Services& services)
{
    UserDefaults& defaults = services.defaults ? *services.defaults : UserDefaults::standard();
    // Ordinary saves end here without writing to the defaults. After a reset the date stays, so
    // the 180 s gap still applies.
    if (defaults.integer(unhealedRelaunchCountKey).value_or(0) == 0)
        return;
    defaults.remove(unhealedRelaunchCountKey);
    qCInfo(AppLogs::sync, "StoreAutoRecovery: the store saves again; self-heal relaunches are possible again");
}

} // namespace corvane
