/*
 * Checks how a second start of the application finds the first through a local socket and passes
 * its arguments on. The path comes from the bundle name and the data folder; one instance listens
 * there, and another that fails to listen sends instead. Sending blocks its thread until it is
 * answered, so the tests do it on a helper thread while waitUntil runs the first instance's event
 * loop. The last test puts a dead socket file in the way and expects it to be replaced.
 */
#include "platform/instance/SingleInstance.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(SingleInstance, TheSocketIsNamedByBundleAndDataFolder)
{
    const QString a
        = SingleInstance::socketPath(QStringLiteral("io.velbor.test"), QStringLiteral("/home/a/.local/share"));
    // A slash at the end must not change the name, or two starts with the same folder would miss
    // each other.
    EXPECT_EQ(a, SingleInstance::socketPath(QStringLiteral("io.velbor.test"), QStringLiteral("/home/a/.local/share/")));
    EXPECT_NE(a, SingleInstance::socketPath(QStringLiteral("io.velbor.test"), QStringLiteral("/home/b/.local/share")));
    EXPECT_NE(a, SingleInstance::socketPath(QStringLiteral("io.velbor.other"), QStringLiteral("/home/a/.local/share")));
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("io.velbor.test-")));
}

TEST(SingleInstance, ASecondInstanceHandsItsArgumentsToTheFirst)
{
    TestHome home;
    const QString path = SingleInstance::socketPath(QStringLiteral("io.velbor.test"), home.dataHome());
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    // Only its user may connect.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
    QStringList received;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&](const QStringList& args) { received = args; });

    SingleInstance second(path);
    // The path is taken by a living instance, so listen must refuse and leave the first one's
    // socket working.
    EXPECT_FALSE(second.listen());
    // It hands over from another thread, as another process would, while the
    // first's event loop answers.
    bool handed = false;
    // Sent from the test's own thread, this would block the very event loop that has to answer it.
    std::unique_ptr<QThread> asker(QThread::create([&] {
        handed = second.sendToRunning({ QStringLiteral("corvane://workspace-invite?token=a b"), QStringLiteral("-x") });
    }));
    asker->start();
    ASSERT_TRUE(waitUntil([&] { return asker->isFinished(); }));
    EXPECT_TRUE(handed);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    // The space inside the link must not split it, and the order is kept.
    EXPECT_EQ(received, QStringList({ "corvane://workspace-invite?token=a b", "-x" }));
}

// A link opened while the first is still starting up, before its event loop
// runs, waits for the answer rather than starting a second application.
TEST(SingleInstance, AFirstInstanceStillStartingUpIsWaitedFor)
{
    TestHome home;
    const QString path = SingleInstance::socketPath(QStringLiteral("io.velbor.test"), home.dataHome());
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    QStringList received;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&](const QStringList& args) { received = args; });

    SingleInstance second(path);
    bool handed = false;
    // The limit of 200 ms is for connecting only. The system completes a connection to a listening
    // socket before the program accepts it, so the sender gets through and then waits for its
    // answer beyond that limit.
    std::unique_ptr<QThread> asker(
        QThread::create([&] { handed = second.sendToRunning({ QStringLiteral("corvane://x") }, 200); }));
    asker->start();
    // Busy starting up for longer than the time to connect.
    QThread::msleep(700);
    ASSERT_TRUE(waitUntil([&] { return asker->isFinished(); }));
    EXPECT_TRUE(handed);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList({ "corvane://x" }));
}

TEST(SingleInstance, ASocketLeftByAnEndedProcessIsReplacedAndNobodyAnswersAlone)
{
    TestHome home;
    const QString path = SingleInstance::socketPath(QStringLiteral("io.velbor.test"), home.dataHome());
    {
        // A bound socket with nobody listening, as a crash leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        // Strictly less, so that one byte of the zeroed address remains to end the path.
        ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
        std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
        // Binding creates the socket file, and closing the descriptor does not remove it, so the
        // file outlives its owner.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        ASSERT_TRUE(QFileInfo::exists(path));
    }
    SingleInstance instance(path);
    // The file exists but nobody accepts, so this must come back false rather than take the file
    // as a sign of a running instance.
    EXPECT_FALSE(instance.sendToRunning({ QStringLiteral("x") }, 500));
    // A plain bind fails on a path that exists, so success means that the dead file was cleared
    // away first.
    EXPECT_TRUE(instance.listen());
}

} // namespace
} // namespace corvane::test
