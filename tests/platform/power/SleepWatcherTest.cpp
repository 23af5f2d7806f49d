/*
 * Plays logind on a private bus and checks that SleepWatcher notices whether logind is there and
 * turns its PrepareForSleep signal into a sleep or a wake. One watcher is made before the service
 * name is owned and one after, so both answers of hasLogind are seen.
 */
#include "platform/power/SleepWatcher.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// On a private bus the test owns logind's name and sends what logind sends
// around a suspend.
TEST(SleepWatcher, LogindsWakeSignalIsToldAndNothingWithoutLogind)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    const QString address = bus.address();
    {
        QDBusConnection watcherBus = QDBusConnection::connectToBus(address, QStringLiteral("sleep-watcher"));
        {
            // Nobody owns logind's name yet.
            SleepWatcher alone(watcherBus);
            // hasLogind is checked right after construction, without running the event loop, here
            // and for the second watcher.
            EXPECT_FALSE(alone.hasLogind());
        }
        QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        // The name must be registered before this watcher is made for the check below to hold.
        SleepWatcher watcher(watcherBus);
        EXPECT_TRUE(watcher.hasLogind());
        QStringList told;
        QObject::connect(&watcher, &SleepWatcher::aboutToSleep, [&] { told << QStringLiteral("sleep"); });
        QObject::connect(&watcher, &SleepWatcher::woke, [&] { told << QStringLiteral("wake"); });
        for (bool sleeping : { true, false }) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
            // The one boolean tells the two apart: true goes before the suspend, false after it.
            signal << sleeping;
            ASSERT_TRUE(logind.send(signal));
        }
        EXPECT_TRUE(waitUntil([&] { return told.size() == 2; }));
        EXPECT_EQ(told, QStringList({ "sleep", "wake" }));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("sleep-watcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

} // namespace
} // namespace corvane::test
