/*
 * Checks a waveform drawn as bars with two trim handles, from its arithmetic to its pixels and
 * mouse handling. The first three tests call static functions that turn a pointer position into a
 * time, place a bar or draw bars into an image, so they need no widget. The others share a shown
 * view whose trim starts out as 1 s to 4 s of 10 s; they read its grabbed image, or send it mouse
 * events and look at the changes and releases recorded in the fixture's lists.
 */
#include "app/ui/common/WaveformBarsView.h"

#include "app/look/Theme.h"

#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Handle = WaveformBarsView::Handle;

// A position becomes seconds, is kept 0.1 s away from the other handle and is held within 0 and
// the duration. For example, the end dragged to 100 px is 1.0 s, pushed up to 2 + 0.1 = 2.1. In a
// recording of 0.05 s the two rules clash, as the end's minimum of 0.1 lies past the duration;
// there the duration wins.
TEST(WaveformBarsView, DragValues)
{
    struct Row {
        const char* what;
        Handle handle;
        qreal x;
        double duration, start, end;
        std::optional<double> expected;
    };
    // 1000 px over 10 s: 100 px per second.
    const Row rows[] = {
        { "end follows the pointer", Handle::end, 750, 10, 2, 8, 7.5 },
        { "end stops short of start", Handle::end, 100, 10, 2, 8, 2.1 },
        { "start stops short of end", Handle::start, 900, 10, 2, 8, 7.9 },
        { "past the right edge", Handle::end, 1500, 10, 2, 8, 10.0 },
        { "past the left edge", Handle::start, -40, 10, 2, 8, 0.0 },
        { "no duration", Handle::end, 500, 0, 0, 0, std::nullopt },
        { "short recording: end not past duration", Handle::end, 10, 0.05, 0.0, 0.05, 0.05 },
        { "short recording: start not below zero", Handle::start, 900, 0.05, 0.0, 0.05, 0.0 },
        { "start at the end keeps end within duration", Handle::end, 1000, 10, 9.95, 10, 10.0 },
    };
    for (const Row& row : rows) {
        const auto value = WaveformBarsView::dragValue(row.handle, row.x, 1000, row.duration, row.start, row.end);
        // Both must agree on having a value before either is dereferenced. Without a duration
        // there is none, as no position has a time.
        ASSERT_EQ(value.has_value(), row.expected.has_value()) << row.what;
        if (value) {
            EXPECT_NEAR(*value, *row.expected, 1e-9) << row.what;
        }
    }
}

// A bar fills its share of the width less half a point, but is at least 1 wide: 1200 / 100 - 0.5 =
// 11.5, while 1200 / 5000 is only 0.24.
TEST(WaveformBarsView, BarGeometry)
{
    const QSizeF size(1200, 120);
    EXPECT_DOUBLE_EQ(WaveformBarsView::barWidth(1200, 100), 11.5);
    EXPECT_DOUBLE_EQ(WaveformBarsView::barWidth(1200, 800), 1.0); // at least W / 1.5 buckets: 1 wide
    EXPECT_DOUBLE_EQ(WaveformBarsView::barWidth(1200, 5000), 1.0);

    // Bar 3 starts at 3 x 12 = 36, and a bar is centred: (120 - 2) / 2 = 59. Levels above 1 are
    // not capped, so 1.5 gives 180 and sticks out 30 above and below.
    const QRectF silent = WaveformBarsView::barRect(3, 100, 0.0f, size);
    EXPECT_DOUBLE_EQ(silent.left(), 36);
    EXPECT_DOUBLE_EQ(silent.height(), 2); // two points, centred
    EXPECT_DOUBLE_EQ(silent.top(), 59);
    const QRectF loud = WaveformBarsView::barRect(0, 100, 1.5f, size);
    EXPECT_DOUBLE_EQ(loud.height(), 180);
    EXPECT_DOUBLE_EQ(loud.top(), -30);

    // Both ends belong to the range.
    EXPECT_TRUE(WaveformBarsView::isInRange(120, 120, 480));
    EXPECT_TRUE(WaveformBarsView::isInRange(480, 120, 480));
    EXPECT_FALSE(WaveformBarsView::isInRange(119.9, 120, 480));
}

TEST(WaveformBarsView, OnePassCoversPixelsAsTheBarsWould)
{
    // Four bars over 40 points: each 9.5 wide with a half-covered column.
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    // The range 100 to 100 lies beyond the 40 points, so these bars all get the second colour,
    // red. The image was not filled beforehand, so the clear pixels around the bars are drawBars'
    // own work.
    WaveformBarsView::drawBars(image, { 1, 1, 0.4f, 0 }, QSizeF(40, 10), 100, 100, Qt::blue, Qt::red);
    EXPECT_EQ(image.pixel(5, 5), qRgba(255, 0, 0, 255));
    // The first bar ends at 9.5, so column 9 is half covered: 255 / 2 is about 128.
    EXPECT_NEAR(qAlpha(image.pixel(9, 5)), 128, 1);
    EXPECT_EQ(qAlpha(image.pixel(25, 1)), 0); // the 0.4 bar is 4 tall, centred
    EXPECT_EQ(qAlpha(image.pixel(25, 5)), 255);
    EXPECT_EQ(qAlpha(image.pixel(35, 3)), 0); // a silent bar is 2 tall: rows 4 and 5
    EXPECT_EQ(qAlpha(image.pixel(35, 6)), 0);
    EXPECT_EQ(qAlpha(image.pixel(35, 5)), 255);
    // The range starts at 10: bars from there on are in its colour.
    WaveformBarsView::drawBars(image, { 1, 1, 1, 1 }, QSizeF(40, 10), 10, 30, Qt::blue, Qt::red);
    EXPECT_EQ(image.pixel(5, 5), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(15, 5), qRgba(0, 0, 255, 255));
    // This bar starts at 30, the very end of the range, which still counts as inside.
    EXPECT_EQ(image.pixel(35, 5), qRgba(0, 0, 255, 255));

    // More bars than columns: four 1-wide bars per column, each at 30%.
    QImage dense(10, 10, QImage::Format_ARGB32_Premultiplied);
    WaveformBarsView::drawBars(
        dense, QVector<float>(40, 1.0f), QSizeF(10, 10), 100, 100, Qt::blue, QColor::fromRgbF(0, 0, 0, 0.3f));
    // Four layers of 30 % let 0.7^4 = 0.24 through, which leaves an alpha of about 194.
    EXPECT_NEAR(qAlpha(dense.pixel(5, 5)), 255 * (1 - std::pow(0.7, 4)), 2);
}

// Rendered at 1200 x 120 over 10 s: startX = 120, endX = 480.
struct Rendered : ::testing::Test {
    // 100 bars over 10 s are 0.1 s each, so both trim times fall exactly on the left edge of a
    // bar. The theme is shared by the whole process, so it is fixed here and TearDown sets it to
    // follow the system.
    void SetUp() override
    {
        Theme::shared().setPreference(AppTheme::light);
        view.resize(1200, 120);
        view.setBuckets(QVector<float>(100, 0.5f));
        view.setDuration(10);
        view.setTrimStart(1);
        view.setTrimEnd(4);
        view.setHandleWidth(8);
        view.setOnHandleRelease([this](Handle h, double t) { releases.append({ h, t }); });
        QObject::connect(&view, &WaveformBarsView::trimEndChanged, [this](double t) { ends.append(t); });
        view.show();
    }
    void TearDown() override { Theme::shared().setPreference(AppTheme::system); }

    WaveformBarsView view;
    QList<std::pair<Handle, double>> releases;
    QList<double> ends;
};

TEST_F(Rendered, AccentInsideTheRangeAndShadesOutside)
{
    // Samples are taken at mid height, where bars of level 0.5, 60 tall and centred, cover rows 30
    // to 89.
    const QImage image = view.grab().toImage();
    const QColor accent = Theme::shared().accentColor();
    // Bar 10 starts at startX exactly, bar 40 at endX: both accent.
    const QColor atStart = image.pixelColor(125, 60);
    EXPECT_NEAR(atStart.blue(), accent.blue(), 10);
    EXPECT_NEAR(atStart.red(), accent.red(), 10);
    const QColor inside = image.pixelColor(242, 60);
    EXPECT_NEAR(inside.blue(), accent.blue(), 10);
    // Bar 40 covers 480 to 491.5. It is accent because its left edge is still in range, but column
    // 486 lies past endX and is darkened to 60 %.
    const QColor atEnd = image.pixelColor(486, 60);
    EXPECT_NEAR(atEnd.blue(), accent.blue() * 0.6, 12); // under the right shade
    // Outside and shaded: dark, not accent.
    const QColor left = image.pixelColor(50, 60);
    EXPECT_LT(left.blue(), 150);
    // The start handle's white grip sits on startX.
    const QColor grip = image.pixelColor(120, 60);
    EXPECT_GT(grip.red(), 230);
    EXPECT_GT(grip.green(), 230);
}

TEST_F(Rendered, DragsMoveTheRangeOnlyPastTenPixels)
{
    // Under 10 px: no change and no release.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(480, 60));
    QTest::mouseMove(&view, QPoint(486, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(486, 60));
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_TRUE(releases.isEmpty());
    EXPECT_DOUBLE_EQ(view.trimEnd(), 4);

    // A real drag, left past the start handle: held 0.1 s after it.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(480, 60));
    QTest::mouseMove(&view, QPoint(600, 60));
    QTest::mouseMove(&view, QPoint(20, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(20, 60));
    // At 120 px per second, 600 px is 5.0 s; 20 px would be about 0.17 s and is held at 1 + 0.1 =
    // 1.1. Two moves give two changes, and the release adds none.
    ASSERT_EQ(ends.size(), 2);
    EXPECT_NEAR(ends[0], 5.0, 1e-9);
    EXPECT_NEAR(ends[1], 1.1, 1e-9);
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(releases[0].first, Handle::end);
    EXPECT_NEAR(releases[0].second, 1.1, 1e-9);

    // Away from the handles nothing reacts.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(900, 60));
    QTest::mouseMove(&view, QPoint(1000, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(1000, 60));
    // Still just the release of the drag before.
    EXPECT_EQ(releases.size(), 1);
}

// Moving 298 px is a real drag, so its release is reported, but without a duration the pointer
// gives no time and the trim stays at 0.
TEST_F(Rendered, WithoutDurationDragsChangeNothingButReleaseIsReported)
{
    view.setDuration(0);
    view.setTrimStart(0);
    view.setTrimEnd(0);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(2, 60));
    QTest::mouseMove(&view, QPoint(300, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 60));
    // setTrimEnd above took the value from 4 to 0, so the empty list also requires that the setter
    // does not emit the signal.
    EXPECT_TRUE(ends.isEmpty());
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(releases[0].second, 0.0);
}

} // namespace
} // namespace corvane
