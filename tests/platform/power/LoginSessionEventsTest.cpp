/*
 * Runs a fake logind on a private bus and checks which bus signals LoginSessionEvents passes on as
 * sleep, wake, active and unlocked. The fake answers GetSession with one fixed path, and the test
 * waits until the events object knows it before sending anything for that session. The signals
 * then go out in one batch, and each event told adds a word to a list. That list is compared in
 * order, so a missing, extra or misplaced event fails the test.
 */
#include "platform/power/LoginSessionEvents.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Both the GetSession reply and the session signals use this path; a signal on another session's
// path has to be ignored.
const QString kSession = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind's manager as far as the events need it: it names this session.
class FakeLogind final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // False tells Qt the call was not handled, so the caller gets an error reply. GetSession gets
    // the same answer whatever its arguments.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("GetSession"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSession))));
        return true;
    }
};

QDBusMessage signal(const QString& path, const QString& interface, const QString& name, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(args);
    return message;
}

// logind and the screen saver on a private bus, sending what they send when
// the user comes back.
TEST(LoginSessionEvents, SleepWakeUnlockAndUserSwitchAreTold)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        // Each connection name gives a separate peer on the same daemon, so the signals really
        // travel over the bus.
        QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-logind"));
        FakeLogind manager;
        ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), QStringLiteral("session-events"));
        // One connection serves as both arguments, so logind's and the screen saver's signals
        // arrive over the same bus.
        LoginSessionEvents events(listener, listener);
        // The fake answers from this thread's event loop, so the wait is what lets GetSession be
        // served.
        ASSERT_TRUE(waitUntil([&] { return !events.sessionPath().isEmpty(); }));
        EXPECT_EQ(events.sessionPath(), kSession);

        QStringList told;
        QObject::connect(&events, &SessionEvents::aboutToSleep, [&] { told << QStringLiteral("sleep"); });
        QObject::connect(&events, &SessionEvents::woke, [&] { told << QStringLiteral("wake"); });
        QObject::connect(&events, &SessionEvents::sessionBecameActive, [&] { told << QStringLiteral("active"); });
        QObject::connect(&events, &SessionEvents::screenUnlocked, [&] { told << QStringLiteral("unlocked"); });

        const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        const QString saver = QStringLiteral("org.freedesktop.ScreenSaver");
        // Five of these eight count: sleep, wake, the change to active, our Unlock, and the screen
        // saver turning inactive. The change to inactive, the other session's Unlock and the saver
        // turning active add nothing.
        const QList<QDBusMessage> sent = {
            signal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("PrepareForSleep"), { true }),
            signal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("PrepareForSleep"), { false }),
            // Switched away, then back.
            signal(kSession, properties, QStringLiteral("PropertiesChanged"),
                { session, QVariantMap { { QStringLiteral("Active"), false } }, QStringList() }),
            signal(kSession, properties, QStringLiteral("PropertiesChanged"),
                { session, QVariantMap { { QStringLiteral("Active"), true } }, QStringList() }),
            signal(kSession, session, QStringLiteral("Unlock"), {}),
            // Another user's session says nothing about ours.
            signal(QStringLiteral("/org/freedesktop/login1/session/_40"), session, QStringLiteral("Unlock"), {}),
            signal(QStringLiteral("/org/freedesktop/ScreenSaver"), saver, QStringLiteral("ActiveChanged"), { true }),
            signal(QStringLiteral("/org/freedesktop/ScreenSaver"), saver, QStringLiteral("ActiveChanged"), { false }),
        };
        for (const QDBusMessage& message : sent)
            ASSERT_TRUE(logind.send(message));
        EXPECT_TRUE(waitUntil([&] { return told.size() >= 5; }));
        // The fifth event may not be the last. The condition is never true, so this runs its full
        // 100 ms and gives an unwanted sixth time to show up.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(told, QStringList({ "sleep", "wake", "active", "unlocked", "unlocked" }));
    }
    // The fake and the events object went with the block above, before their connections are
    // closed here.
    QDBusConnection::disconnectFromBus(QStringLiteral("session-events"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

} // namespace
} // namespace corvane::test
