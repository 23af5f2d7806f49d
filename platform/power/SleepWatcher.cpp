/*
 * Turns logind's one PrepareForSleep signal, which carries a flag, into the two signals
 * `aboutToSleep` and `woke`. The constructor subscribes and checks once whether logind is there.
 */
#include "platform/power/SleepWatcher.h"

#include <QDBusConnectionInterface>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(sleepLog, "corvane.SleepWatcher")

const QString kLogindService = QStringLiteral("org.freedesktop.login1");

} // namespace

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    const bool connected = bus.isConnected()
        && bus.connect(kLogindService, QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
            SLOT(prepareForSleep(bool)));
    // A successful subscription does not prove that a sender exists, so the service name is looked
    // up as well. The result is not refreshed later.
    m_hasLogind = connected && bus.interface() && bus.interface()->isServiceRegistered(kLogindService).value();
    if (!m_hasLogind)
        qCInfo(sleepLog, "No logind on the system bus: sleep and wake go unnoticed");
}

SleepWatcher& SleepWatcher::shared()
{
    // Never destroyed: it outlives every object that listens to it.
    static SleepWatcher* watcher = new SleepWatcher(QDBusConnection::systemBus());
    return *watcher;
}

void SleepWatcher::prepareForSleep(bool sleeping)
{
    // logind sends true just before the sleep and false after the wake.
    if (sleeping)
        Q_EMIT aboutToSleep();
    else
        Q_EMIT woke();
}

} // namespace corvane
