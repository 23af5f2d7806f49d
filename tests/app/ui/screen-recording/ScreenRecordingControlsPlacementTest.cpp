/*
 * Checks with exact coordinates, and without opening a window, where the controls island goes
 * around a recording area and how large it is. The placement functions are plain calculations: a
 * size comes first, then a frame from that size and either an area or the current origin, clamped
 * to the working area. The app name shown to the user is checked here too.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"

#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Placement = ScreenRecordingControlsPlacement;

// A 1440 × 900 screen with a 25 pt panel at the top: the working area is
// (12, 37) to (1428, 888).
const QRectF placementScreen(0, 25, 1440, 875);

TEST(ScreenRecordingControlsPlacementTest, GoesBesideTheAreaInItsOrderElseTopRightOverIt)
{
    // For the middle case x = 400 + 320 − 180 = 540 and y = 660 + 12 = 672. At the bottom, 900 +
    // 12 + 76 passes 888, so it goes above: 500 − 12 − 76 = 412.
    const QSizeF island(360, 76);
    const struct {
        const char* name;
        QRectF area;
        QPointF origin;
    } cases[] = {
        { "middle: 12 below, centred", QRectF(400, 300, 640, 360), QPointF(540, 672) },
        { "touching the bottom: above", QRectF(400, 500, 640, 400), QPointF(540, 412) },
        { "full height: right", QRectF(200, 25, 640, 875), QPointF(852, 424.5) },
        { "full height at the right: left", QRectF(900, 25, 540, 875), QPointF(528, 424.5) },
        { "the whole screen: top right, over it", QRectF(0, 0, 1440, 900), QPointF(1068, 37) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = Placement::frame(island, c.area, QPointF(), placementScreen);
        EXPECT_EQ(frame.topLeft(), c.origin);
        EXPECT_EQ(frame.size(), island);
    }
}

TEST(ScreenRecordingControlsPlacementTest, SizesKeepTheRecordingCapsuleAndADraggedPlace)
{
    // True keeps the content's size for the recording capsule; false raises it to at least 360 ×
    // 76.
    EXPECT_EQ(Placement::size(QSizeF(200, 40), true), QSizeF(200, 40));
    EXPECT_EQ(Placement::size(QSizeF(200, 40), false), QSizeF(360, 76));
    EXPECT_EQ(Placement::size(QSizeF(420, 180), false), QSizeF(420, 180));
    // A refresh keeps where the user dragged it, clamped back inside when it grew.
    EXPECT_EQ(Placement::frame(QSizeF(360, 76), std::nullopt, QPointF(300, 200), placementScreen).topLeft(),
        QPointF(300, 200));
    // The limits are 1428 − 360 = 1068 and 888 − 200 = 688.
    EXPECT_EQ(Placement::frame(QSizeF(360, 200), std::nullopt, QPointF(1300, 800), placementScreen).topLeft(),
        QPointF(1068, 688));
    // Taller than the working area: its bottom edge meets the area's.
    EXPECT_EQ(Placement::clamped(QPointF(50, 100), QSizeF(100, 1000), QRectF(0, 0, 500, 500)), QPointF(50, -500));
}

TEST(ScreenRecordingControlsPlacementTest, TheAppNameIsTheBundlesTrimmedDisplayName)
{
    // A missing or blank name falls back to the default, and the whitespace around a real one is
    // dropped.
    const struct {
        QVariantMap info;
        const char* expected;
    } cases[] = {
        { {}, "Corvane" },
        { { { QStringLiteral("CFBundleDisplayName"), QStringLiteral("   ") } }, "Corvane" },
        { { { QStringLiteral("CFBundleDisplayName"), QStringLiteral("  Corvane Beta \n") } }, "Corvane Beta" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(appDisplayName(Bundle(QStringLiteral("/tmp/Corvane.app"), c.info)), QString::fromUtf8(c.expected));
}

} // namespace
} // namespace corvane::test
