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
const QString StoreAutoRecovery::quickRelaunchCountKey = QStringLiteral("StoreAutoRecovery.quickRelaunchCount");

namespace {

constexpr qint64 kMinimumGapSeconds = 180;
constexpr qint64 kQuickWindowSeconds = 1800;
constexpr qint64 kQuickRelaunchLimit = 3;

} // namespace

bool relaunchApplication(const Bundle& bundle)
{
    const QString executable = bundle.executablesPath() + QStringLiteral("/corvane");
    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    // "$0" is the path: the shell never reads it as command text.
    shell.setArguments({ QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec \"$0\""), executable });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QString::fromLatin1(kRelaunchReplacesPidVariable), QString::number(QCoreApplication::applicationPid()));
    shell.setProcessEnvironment(environment);
    bool started = false;
    {
        // The new process starts as a session would start it.
        const OwnerOnlyFiles::UserUmaskScope userUmask;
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
    qunsetenv(kRelaunchReplacesPidVariable);
    bool ok = false;
    const qint64 pid = value.toLongLong(&ok);
    if (!ok || pid <= 1)
        return;
    const QDeadlineTimer deadline(timeoutMs);
    while (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        if (deadline.hasExpired()) {
            qCWarning(AppLogs::app, "The replaced process %lld is still running; starting anyway", pid);
            return;
        }
        QThread::msleep(50);
    }
}

bool StoreAutoRecovery::relaunchIfNeeded(bool recordingInProgress, const Bundle& bundle)
{
    return relaunchIfNeeded(recordingInProgress, bundle, Services());
}

bool StoreAutoRecovery::relaunchIfNeeded(bool recordingInProgress, const Bundle& bundle, const Services& services)
{
    UserDefaults& defaults = services.defaults ? *services.defaults : UserDefaults::standard();
    Clock& clock = services.clock ? *services.clock : Clock::system();
    const QDateTime now = clock.now();
    const std::optional<QDateTime> last = defaults.date(lastRelaunchAtKey);
    const qint64 sinceLast = last ? last->secsTo(now) : std::numeric_limits<qint64>::max();
    const bool quick = sinceLast < kQuickWindowSeconds;
    const qint64 quickCount = quick ? defaults.integer(quickRelaunchCountKey).value_or(1) : 0;

    if (recordingInProgress || sinceLast < kMinimumGapSeconds || quickCount >= kQuickRelaunchLimit) {
        const QString lastText = last
            ? last->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000")
            : QStringLiteral("never");
        qCCritical(AppLogs::sync, "StoreAutoRecovery: skipped self-heal relaunch (recording=%d, lastRelaunch=%s)",
            recordingInProgress ? 1 : 0, qUtf8Printable(lastText));
        return false;
    }
    defaults.setDate(lastRelaunchAtKey, now);
    defaults.setInteger(quickRelaunchCountKey, quickCount + 1);
    return services.relaunch ? services.relaunch(bundle) : relaunchApplication(bundle);
}

} // namespace corvane
