// The selection overlay's still picture on GNOME's Wayland desktop (headless
// mutter, the portals, PipeWire, AT-SPI): where the overlay cannot be
// see-through, the picture of a Wayland window comes from the screen cast,
// after one Share dialog for it and the recordings together.
#include "app/screen-recording/SessionScreenCast.h"
#include "app/ui/screen-recording/ScreenAreaSelectionOverlay.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/session/SessionCapabilities.h"
#include "tests/support/HeadlessGnomeSession.h"
#include "tests/support/RunTask.h"
#include "tests/support/WaylandColourWindow.h"

#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Magenta under the overlay's dimming.
bool isDimmedMagenta(QRgb pixel)
{
    return qRed(pixel) > 100 && qRed(pixel) < 200 && qGreen(pixel) < 40 && qBlue(pixel) > 100 && qBlue(pixel) < 200;
}

TEST(WaylandSelectionPicture, TheOverlayShowsTheWaylandWindowUnderItAfterOneShareDialog)
{
    CORVANE_REQUIRE_HEADLESS_GNOME(session);
    // The dialog is answered over the session's accessibility bus.
    session.enterInProcess();
    WaylandColourWindow window(session.environment(), QColor(255, 0, 255));
    ASSERT_TRUE(window.started());

    QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("wayland-picture"));
    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("defaults.json")));
    QProcessEnvironment wayland;
    wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), session.waylandDisplay());
    SessionDetector detector(wayland, QDBusConnection(QString()));
    const PortalTokenStore tokens = SessionScreenCast::tokens(defaults, detector);

    const ScreenRecordingDisplayConfiguration monitor { 1, QRectF(0, 0, 1280, 800), 1 };
    ScreenAreaSelectionOverlay::Dependencies dependencies;
    dependencies.displays = [&] { return QList { monitor }; };
    dependencies.pointer = [] { return QPoint(640, 400); };
    dependencies.translucent = false;
    dependencies.availableArea = [](const ScreenRecordingDisplayConfiguration& screen) { return screen.frame; };
    int asked = 0;
    dependencies.desktopPictures = [&](const QList<ScreenRecordingDisplayConfiguration>& displays) {
        ++asked;
        return SessionScreenCast::pictures(bus, tokens, displays);
    };
    dependencies.grab = [](const ScreenRecordingDisplayConfiguration&) {
        ADD_FAILURE() << "the X11 grab was used";
        return QPixmap();
    };
    ScreenAreaSelectionOverlay overlay({}, dependencies);

    // What the panel shows at its centre and corner, once it is up.
    const auto presented = [&](int timeoutMs) -> std::optional<std::pair<QRgb, QRgb>> {
        if (!waitUntil([&] { return !overlay.panels().isEmpty(); }, timeoutMs))
            return std::nullopt;
        const QImage shown = overlay.panels().first()->grab().toImage();
        return std::pair { shown.pixel(shown.width() / 2, shown.height() - 20), shown.pixel(5, 5) };
    };

    overlay.present(QStringLiteral("Ctrl+Shift+Super+R"));
    QString dialog;
    EXPECT_TRUE(session.answerPortalDialog(QStringLiteral("Share"), true, &dialog)) << dialog.toStdString();
    std::optional<std::pair<QRgb, QRgb>> shown = presented(20000);
    ASSERT_TRUE(shown) << "the overlay never showed; " << dialog.toStdString();
    EXPECT_FALSE(
        defaults.string(QStringLiteral("ScreenRecordingScreenCastRestoreToken")).value_or(QString()).isEmpty());
    EXPECT_TRUE(
        waitUntil([&] { return detector.capabilities().portalGranted(SessionCapability::screenCapture); }, 2000));

    // The window may have come up after the first picture: each new
    // selection takes one afresh, with the kept share and no dialog.
    const bool coloured = waitUntil(
        [&] {
            if (shown && isDimmedMagenta(shown->first) && isDimmedMagenta(shown->second))
                return true;
            overlay.dismiss();
            overlay.present(QStringLiteral("Ctrl+Shift+Super+R"));
            shown = presented(8000);
            return false;
        },
        20000);
    ASSERT_TRUE(coloured) << (shown ? QColor(shown->first).name().toStdString() : std::string("no overlay"));
    EXPECT_GE(asked, 1);
    overlay.dismiss();
}

} // namespace
} // namespace corvane::test
