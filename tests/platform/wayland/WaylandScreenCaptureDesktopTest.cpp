#include "platform/wayland/PortalScreenCapture.h"

#include "platform/x11/X11OverlayWindow.h"
#include "tests/support/HeadlessGnomeSession.h"
#include "tests/support/RunTask.h"
#include "tests/support/WaylandColourWindow.h"

#include <QDBusConnection>
#include <QFuture>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Opens as the recorder does, off the main thread: empty, or why not.
QFuture<QString> openOnAWorker(PortalScreenCapture& capture)
{
    return QtConcurrent::run([&capture]() -> QString {
        try {
            capture.open();
        } catch (const ScreenCaptureError& error) {
            return error.reason().isEmpty() ? QStringLiteral("declined") : error.reason();
        }
        return {};
    });
}

bool isMagenta(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) > 200; }

TEST(WaylandScreenCapture, AnAreaOfAWaylandWindowComesWithItsPictureAfterOneShareDialog)
{
    CORVANE_REQUIRE_HEADLESS_GNOME(session);
    // The app's own windows are on XWayland, where mutter composites: the
    // selection overlay is translucent and shows the live screen, so no
    // frozen picture of the screen is taken there.
    ASSERT_TRUE(session.enterInProcessWithXWayland());
    EXPECT_TRUE(waitUntil([] { return X11Overlay::compositorActive(); }, 8000));

    WaylandColourWindow window(session.environment(), QColor(255, 0, 255));
    ASSERT_TRUE(window.started());

    QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("wayland-capture"));
    QString token;
    QMutex tokenLock;
    const PortalTokenStore tokens { [&] {
                                       QMutexLocker lock(&tokenLock);
                                       return token;
                                   },
        [&](const QString& value) {
            QMutexLocker lock(&tokenLock);
            token = value;
        } };
    PortalScreenCapture capture(bus, tokens);
    QFuture<QString> opening = openOnAWorker(capture);
    QString dialog;
    EXPECT_TRUE(session.answerPortalDialog(QStringLiteral("Share"), true, &dialog)) << dialog.toStdString();
    ASSERT_TRUE(waitUntil([&] { return opening.isFinished(); }, 20000));
    ASSERT_EQ(opening.result(), QString()) << dialog.toStdString();
    EXPECT_EQ(capture.stream().size, QSize(1280, 800));
    {
        QMutexLocker lock(&tokenLock);
        EXPECT_FALSE(token.isEmpty()) << "the share is kept for the next recording";
    }

    QMutex framesLock;
    QImage latest;
    int frames = 0;
    ScreenCaptureConfiguration configuration;
    configuration.sourceRect = QRect(200, 150, 400, 300);
    configuration.width = 200;
    configuration.height = 150;
    capture.start(
        configuration,
        [&](ScreenCaptureFrame frame) {
            QMutexLocker lock(&framesLock);
            latest = frame.image;
            ++frames;
        },
        [](std::exception_ptr) {});
    // The window may come up, and grow to the full screen, after the first
    // frames: wait until the whole area has its colour.
    const bool coloured = waitUntil(
        [&] {
            QMutexLocker lock(&framesLock);
            return latest.size() == QSize(200, 150) && isMagenta(latest.pixel(100, 75)) && isMagenta(latest.pixel(0, 0))
                && isMagenta(latest.pixel(199, 149));
        },
        15000);
    capture.stop();
    QMutexLocker lock(&framesLock);
    const auto colourAt = [&](int x, int y) {
        return latest.valid(x, y) ? QColor(latest.pixel(x, y)).name().toStdString() : std::string("none");
    };
    ASSERT_TRUE(coloured) << frames << " frames of " << latest.width() << "x" << latest.height() << ", centre "
                          << colourAt(100, 75) << ", corners " << colourAt(0, 0) << " " << colourAt(199, 149);
    lock.unlock();

    // The next recording is granted by the kept token, with no dialog.
    PortalScreenCapture again(bus, tokens);
    QFuture<QString> reopening = openOnAWorker(again);
    ASSERT_TRUE(waitUntil([&] { return reopening.isFinished(); }, 10000)) << "the dialog came again";
    EXPECT_EQ(reopening.result(), QString());
    EXPECT_EQ(again.stream().size, QSize(1280, 800));

    // A still picture of the whole monitor, as the selection overlay takes
    // one, at the size asked for.
    const QImage still = again.picture(QSize(640, 400), 10000);
    ASSERT_EQ(still.size(), QSize(640, 400));
    EXPECT_TRUE(isMagenta(still.pixel(320, 200)) && isMagenta(still.pixel(0, 0)) && isMagenta(still.pixel(639, 399)))
        << QColor(still.pixel(320, 200)).name().toStdString();
}

} // namespace
} // namespace corvane::test
