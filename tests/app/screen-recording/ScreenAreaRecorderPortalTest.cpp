/*
 * Runs a ScreenAreaRecorder over a PortalScreenCapture whose D-Bus peer is a fake screen-cast
 * portal. Two named connections join the same private bus: one serves the fake under the portal's
 * well-known name, the other is handed to the capture as its client. The fake is told which code
 * to answer with, and the test then reads the exception from start, the recorder's state and the
 * disk. One recorder goes through both rounds, so the second also depends on the first refusal
 * having left it ready to start again.
 */
#include "app/screen-recording/ScreenAreaRecorder.h"

#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "platform/wayland/PortalScreenCapture.h"
#include "tests/support/FakeScreenCastPortal.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A Wayland session's recording whose share the user turns down, through
// the real portal client on a private bus: the start ends with the screen
// permission's error (which shows the permission guide) and leaves no file.
TEST(ScreenAreaRecorderPortal, ARefusedOrCancelledShareEndsTheStartWithThePermissionErrorAndNoFile)
{
    BarePrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recorder-portal"));
    FakeScreenCastPortal portal(service);
    ASSERT_TRUE(service.registerVirtualObject(
        QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("recorder-client"));

    ScreenAreaRecorder::Dependencies dependencies;
    dependencies.capture = [client] { return std::make_unique<PortalScreenCapture>(client, PortalTokenStore {}); };
    dependencies.displays = [] {
        return QList<ScreenRecordingDisplayConfiguration> { { 7, QRectF(0, 0, 1280, 800), 1.0 } };
    };
    ScreenAreaRecorder recorder(dependencies);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.mp4"));
    // Portal responses use 0 for success, so both codes mean that no share was granted, and both
    // must arrive as the same error case.
    for (const uint code : { 1u, 2u }) {
        SCOPED_TRACE(code);
        portal.startCode = code;
        try {
            runTask(recorder.start(
                        { 7, QRectF(10, 20, 320, 200), 320, 200 }, QUrl::fromLocalFile(path), false, 30, std::nullopt),
                10000);
            ADD_FAILURE() << "the recording started";
        } catch (const ScreenAreaRecordingError& error) {
            EXPECT_EQ(error.value(), ScreenAreaRecordingError::Case::screenPermissionDenied);
        }
        EXPECT_TRUE(recorder.isIdle());
        EXPECT_FALSE(QFile::exists(path));
    }
    // The fake is a local, while Qt keeps the named connection beyond this scope, so it is taken
    // off the bus while it still exists.
    service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
}

} // namespace
} // namespace corvane::test
