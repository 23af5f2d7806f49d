/*
 * Paints the button into an offscreen image and reads back single pixels or size hints, so that
 * its shape, its disabled opacity and its theme colours are checked without showing a window.
 */
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "app/look/Theme.h"

#include <QImage>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using IslandLook = ScreenRecordingIslandButton::Look;

// The image starts transparent and DrawChildren leaves out the window background, so a pixel the
// button does not paint keeps alpha 0.
QImage islandButtonPicture(ScreenRecordingIslandButton& button)
{
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ScreenRecordingIslandButtonTest, StopIsTwoPointsTallerAndADisabledPrimaryKeepsItsWhiteCapsuleAtHalf)
{
    ScreenRecordingIslandButton island(IslandLook::island, QStringLiteral("Record"));
    ScreenRecordingIslandButton stop(IslandLook::stop, QStringLiteral("Record"));
    EXPECT_EQ(stop.sizeHint().height(), island.sizeHint().height() + 2);
    EXPECT_EQ(stop.sizeHint().width(), island.sizeHint().width());

    ScreenRecordingIslandButton primary(IslandLook::islandPrimary, QStringLiteral("Record"));
    primary.setEnabled(false);
    const QImage picture = islandButtonPicture(primary);
    // Beside the label, inside the capsule.
    const QColor fill = picture.pixelColor(8, primary.height() / 2);
    // Half of 255 is 127.5, hence 128 with a small tolerance. ARGB32 is not premultiplied, so
    // half-transparent white still reads near 255 in red and blue.
    EXPECT_NEAR(fill.alpha(), 128, 3);
    EXPECT_GE(fill.red(), 250);
    EXPECT_GE(fill.blue(), 250);
    // The corners of the square are not the button's.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
}

TEST(ScreenRecordingIslandButtonTest, ThePrimaryActionInvertsWithTheAppearance)
{
    ScreenRecordingIslandButton action(IslandLook::primaryAction, QStringLiteral("Copy again"));
    // The theme is shared by the process, so the old preference goes back before the expectations
    // run.
    const AppTheme before = Theme::shared().preference();
    Theme::shared().setPreference(AppTheme::dark);
    const QColor darkFill = islandButtonPicture(action).pixelColor(4, action.height() / 2);
    Theme::shared().setPreference(AppTheme::light);
    const QColor lightFill = islandButtonPicture(action).pixelColor(4, action.height() / 2);
    Theme::shared().setPreference(before);
    EXPECT_EQ(darkFill, QColor(Qt::white));
    EXPECT_EQ(lightFill, QColor(Qt::black));
}

} // namespace
} // namespace corvane::test
