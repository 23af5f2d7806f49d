#include "platform/power/SleepInhibitor.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace corvane::test {
namespace {

// logind's Inhibit on a private bus: each lock is the write end of a pipe,
// so the test sees it end when every copy of that end is closed.
class FakeLogind final : public QDBusVirtualObject {
public:
    ~FakeLogind() override
    {
        for (int fd : readEnds)
            ::close(fd);
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Inhibit"))
            return false;
        calls << message.arguments();
        if (!answer) {
            delayed = message; // answered later by the test
            return true;
        }
        connection.send(reply(message));
        return true;
    }
    QDBusMessage reply(const QDBusMessage& message)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return message.createErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
        readEnds << ends[0];
        // The reply keeps its own copy; ours closes with this object.
        const QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        return message.createReply(QVariant::fromValue(lock));
    }
    QString introspect(const QString&) const override { return {}; }

    // The lock of the `index`th call is still held by someone.
    bool held(int index) const
    {
        pollfd p { readEnds.at(index), POLLIN, 0 };
        return ::poll(&p, 1, 0) == 0;
    }

    bool answer = true;
    QDBusMessage delayed;
    QList<QVariantList> calls;
    QList<int> readEnds;
};

TEST(SleepInhibitor, ALogindDelayLockIsHeldUntilReleased)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("inhibit-client"));
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("inhibit-logind"));
        {
            // Nobody owns logind's name: nothing is held and nothing breaks.
            PowerInhibitor power(client);
            LogindSleepInhibitor alone(power);
            alone.acquire(QStringLiteral("Finishing a dictation"));
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            EXPECT_FALSE(alone.isHeld());
            alone.release();
        }
        FakeLogind logind;
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        {
            PowerInhibitor power(client);
            LogindSleepInhibitor inhibitor(power);
            inhibitor.acquire(QStringLiteral("Finishing a dictation"));
            inhibitor.acquire(QStringLiteral("again"));
            ASSERT_TRUE(waitUntil([&] { return inhibitor.isHeld(); }));
            ASSERT_EQ(logind.calls.size(), 1) << "one lock for a second ask";
            EXPECT_EQ(logind.calls[0],
                (QVariantList { QStringLiteral("sleep"), QStringLiteral("Corvane"),
                    QStringLiteral("Finishing a dictation"), QStringLiteral("delay") }));
            EXPECT_TRUE(logind.held(0));
            inhibitor.release();
            EXPECT_FALSE(inhibitor.isHeld());
            // The bus lets go of its copies of the message on its own time.
            EXPECT_TRUE(waitUntil([&] { return !logind.held(0); }));

            // Released before logind answered: the late lock is let go at once.
            logind.answer = false;
            inhibitor.acquire(QStringLiteral("Finishing a dictation"));
            ASSERT_TRUE(waitUntil([&] { return logind.calls.size() == 2; }));
            inhibitor.release();
            ASSERT_TRUE(service.send(logind.reply(logind.delayed)));
            ASSERT_EQ(logind.readEnds.size(), 2);
            EXPECT_TRUE(waitUntil([&] { return !logind.held(1); }));
            EXPECT_FALSE(inhibitor.isHeld());

            // Held again for the next dictation, and let go when the owner goes.
            logind.answer = true;
            inhibitor.acquire(QStringLiteral("Finishing a dictation"));
            ASSERT_TRUE(waitUntil([&] { return inhibitor.isHeld(); }));
            EXPECT_TRUE(logind.held(2));
        }
        EXPECT_TRUE(waitUntil([&] { return !logind.held(2); }));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("inhibit-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("inhibit-logind"));
}

} // namespace
} // namespace corvane::test
