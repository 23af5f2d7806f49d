/*
 * Runs a recording against a pretend login service on a private message bus, and checks that a
 * sleep signal ends it once and frees its locks. Two connections share that bus: one serves the
 * fake and sends its signals, the other is handed to the inhibitor and the watcher that the
 * coordinator works through. A lock travels as a pipe end, so the test learns of its release by
 * polling the other end. The bus must be up before the connections, and the coordinator is dropped
 * before the objects it was given.
 */
#include "tests/app/session/RecordingCoordinatorFixture.h"

#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <poll.h>
#include <unistd.h>

namespace corvane::test {
namespace {

// logind's Inhibit: each lock is the write end of a pipe whose read end this
// fake keeps, so a released lock shows as the pipe's end.
class FakeLogind final : public QDBusVirtualObject {
public:
    struct Lock {
        QString what;
        QString mode;
        int readEnd;
    };
    std::vector<Lock> locks;

    ~FakeLogind() override
    {
        for (const Lock& lock : locks)
            ::close(lock.readEnd);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("Inhibit"))
            return false;
        int ends[2];
        if (::pipe(ends) != 0)
            return false;
        const QVariantList args = message.arguments();
        // QVariantList::value() yields an invalid variant past the end, so a call with too few
        // arguments records empty strings instead of failing.
        locks.push_back({ args.value(0).toString(), args.value(3).toString(), ends[0] });
        // QDBusUnixFileDescriptor duplicates the descriptor it is given. The local write end
        // therefore has to be closed after the reply, or the pipe would never hang up and
        // released() would stay false.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }
    // The first lock of that kind decides; later ones of the same kind are not looked at, and no
    // match gives false.
    bool released(const QString& what) const
    {
        for (const Lock& lock : locks) {
            if (lock.what != what)
                continue;
            // A zero timeout makes this a snapshot, so callers that expect a release soon wrap it
            // in waitUntil().
            pollfd fd { lock.readEnd, POLLIN, 0 };
            return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP);
        }
        return false;
    }
};

class RecordingSleepTest : public RecordingCoordinatorTest { };

TEST_F(RecordingSleepTest, SleepStopsARecordingOnceUnderItsDelayAndIdleSleepIsHeldOffWhileRecording)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recording-logind"));
        FakeLogind manager;
        ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recording-client"));
        PowerInhibitor inhibitor(client);
        SleepWatcher watcher(client);
        power = &inhibitor;
        sleepWatcher = &watcher;
        makeCoordinator();

        start(makeNote());
        // Both locks arrive through replies on the bus, hence the wait. The index checks below
        // also fix the order: idle first, then sleep.
        ASSERT_TRUE(waitUntil([&] { return coordinator->holdsIdleInhibitor() && coordinator->holdsSleepDelay(); }));
        ASSERT_EQ(manager.locks.size(), 2u);
        EXPECT_EQ(manager.locks[0].what, QStringLiteral("idle"));
        EXPECT_EQ(manager.locks[0].mode, QStringLiteral("block"));
        EXPECT_EQ(manager.locks[1].what, QStringLiteral("sleep"));
        EXPECT_EQ(manager.locks[1].mode, QStringLiteral("delay"));
        EXPECT_FALSE(manager.released(QStringLiteral("sleep")));

        const auto prepareForSleep = [&](bool sleeping) {
            QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
            message << sleeping;
            ASSERT_TRUE(logind.send(message));
        };
        prepareForSleep(true);
        ASSERT_TRUE(waitUntil([&] { return !recording.isRecording(); }));
        ASSERT_TRUE(waitUntil([&] { return manager.released(QStringLiteral("sleep")); }));
        // Checked without a wait, so the idle lock has to be gone by the time the sleep lock is.
        EXPECT_TRUE(manager.released(QStringLiteral("idle")));
        ASSERT_TRUE(waitUntil([&] { return capture->stops == 1; }));
        // Stopped by sleep: no placeholder, the completion carries the file.
        EXPECT_TRUE(coordinator->pendingRecordingsBySession().isEmpty());

        // A wake and a second sleep arrive with no recording running; neither may add another
        // stop, event or no-op report.
        prepareForSleep(false);
        prepareForSleep(true);
        // The condition can't come true, so the wait runs out its time and gives an unwanted
        // second stop the chance to show.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(remote.named(QStringLiteral("Meeting: stopped by system sleep")).size(), 1u);
        EXPECT_TRUE(remote.named(QStringLiteral("stop_noop_not_recording")).empty());
        EXPECT_EQ(capture->stops, 1);
        // The inhibitor and the watcher are locals of this block, so the coordinator has to go
        // before they do.
        coordinator.reset();
    }
    // Qt keeps named connections in its own registry until they are disconnected by name, which
    // waits here until the objects using them are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("recording-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("recording-logind"));
}

} // namespace
} // namespace corvane::test
