// The meeting-detected prompt for review: the real window on the screen and
// the card with its shadows on a desktop-like backdrop, in both schemes.
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// CORVANE_GALLERY_DIR names the output folder, with a folder under the system's temporary one as
// the fallback. mkpath also accepts a folder that already exists, so repeated runs write over the
// same file names.
QString meetingGalleryFolder()
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    return folder;
}

const QString kLongTitle = QStringLiteral(
    "Quarterly business review with the northern region sales leadership and the product marketing group");

TEST(MeetingOverlayGallery, PromptOnTheScreen)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (run with -platform xcb under Xvfb)";
    const QString folder = meetingGalleryFolder();
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QString name = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        // The card alone over a backdrop, so the shadows show.
        auto loose = std::make_unique<MeetingDetectionOverlayView>(
            QStringLiteral("Zoom"), QIcon(), kLongTitle, [] {}, [] {}, [] {}, [] {});
        loose->setColorScheme(scheme);
        // The shadows are painted outside the card, so the view needs the margin on both sides,
        // hence twice the margin in width and in height.
        loose->resize(MeetingDetectionOverlayWindow::cardSizeFor(loose->cardSizeHint())
            + QSize(2 * OverlayCard::shadowMargin, 2 * OverlayCard::shadowMargin));
        // Twice the pixels with a device pixel ratio of 2: the view still paints in its own
        // logical coordinates, and the picture comes out at double resolution.
        QImage sheet(loose->size() * 2, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(2);
        sheet.fill(scheme == ColorScheme::light ? QColor(214, 222, 235) : QColor(38, 42, 52));
        // DrawChildren without DrawWindowBackground keeps the view from painting its own window
        // background over the backdrop filled in above.
        loose->render(&sheet, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(sheet.save(QDir(folder).filePath(QStringLiteral("meeting-prompt-%1.png").arg(name))));

        // The real window at the top-right of the screen.
        MeetingDetectionOverlayWindow window;
        auto card = std::make_unique<MeetingDetectionOverlayView>(
            QStringLiteral("Zoom"), QIcon(), kLongTitle, [] {}, [] {}, [] {}, [] {});
        card->setColorScheme(scheme);
        window.setContent(std::move(card));
        window.fadeIn([] {});
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Exposure tells only that the window has reached the screen; the extra wait gives the
        // fade time to run before the grab.
        QTest::qWait(600);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.copy(QRect(area.right() - 560, area.top(), 560, 140))
                        .save(QDir(folder).filePath(QStringLiteral("screen-meeting-prompt-%1.png").arg(name))));
        window.orderOut();
    }
}

} // namespace
} // namespace corvane::test
