/*
 * Exercises the selection overlay, the area border and the camera bubble inside one process. The
 * overlay gets its screens, pointer position, screen picture and, in one test, its clock through
 * Dependencies, so the tests decide what it sees. Synthetic mouse and key events go straight to
 * its panels, and OverlaysOutcomes records which callbacks answer them. Geometry is checked with
 * worked numbers through static functions, and painting by reading pixels and window masks back.
 */
#include "app/ui/screen-recording/ScreenAreaSelectionOverlay.h"
#include "app/ui/screen-recording/ScreenRecordingAreaBorder.h"
#include "app/ui/screen-recording/ScreenRecordingCameraOverlay.h"

#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace corvane::test {
namespace {

// Two screens side by side: the right one begins at x = 800, so its local point 80,120 is 880,120
// globally. The differing sizes, ids and scales show up any mix-up between them.
const ScreenRecordingDisplayConfiguration overlaysLeftScreen { 11, QRectF(0, 0, 800, 600), 1 };
const ScreenRecordingDisplayConfiguration overlaysRightScreen { 12, QRectF(800, 0, 640, 480), 2 };

// Records callbacks in the order they arrive. They capture `this`, so the object has to stay in
// place and outlive the overlay that holds them.
struct OverlaysOutcomes {
    QStringList calls;
    QList<std::pair<std::uint32_t, QRectF>> selections;
    // A false flag leaves the callback unset rather than making it do nothing, because the overlay
    // behaves differently when an optional outcome is absent.
    ScreenAreaSelectionOverlayHost::Outcomes make(bool previous, bool screensChanged)
    {
        ScreenAreaSelectionOverlayHost::Outcomes o;
        o.onSelect = [this](const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect) {
            calls << QStringLiteral("select");
            selections.append({ screen.displayID, rect });
        };
        o.onCancel = [this] { calls << QStringLiteral("cancel"); };
        if (previous)
            o.onUsePreviousArea = [this] { calls << QStringLiteral("previous"); };
        if (screensChanged)
            o.onScreensChanged = [this] { calls << QStringLiteral("screens"); };
        return o;
    }
};

// `overlay` is declared last and therefore destroyed first, while the outcomes and the screen list
// its callbacks refer to still exist.
class ScreenAreaSelectionOverlayTest : public ::testing::Test {
public:
    OverlaysOutcomes outcomes;
    QList<ScreenRecordingDisplayConfiguration> screens { overlaysLeftScreen, overlaysRightScreen };
    std::unique_ptr<ScreenAreaSelectionOverlay> overlay;

    // Builds and presents in one go, so the panels are there on return. A second call destroys the
    // earlier overlay, and references from the first call must not be used after it.
    ScreenAreaSelectionOverlay& make(bool previous = false, bool screensChanged = true)
    {
        ScreenAreaSelectionOverlay::Dependencies d;
        // Reads the fixture's list at the time of the call, so a test can change `screens` after
        // presenting to imitate a monitor being unplugged or moved.
        d.displays = [this] { return screens; };
        d.pointer = [] { return QPoint(900, 100); };
        // One flat colour, so differences between pixels of a panel come from what the overlay
        // paints on top.
        d.grab = [](const ScreenRecordingDisplayConfiguration& screen) {
            QPixmap picture(screen.frame.size().toSize());
            picture.fill(QColor(90, 120, 160));
            return picture;
        };
        d.translucent = false;
        overlay = std::make_unique<ScreenAreaSelectionOverlay>(outcomes.make(previous, screensChanged), d);
        overlay->present(QStringLiteral("Ctrl+Shift+R"));
        return *overlay;
    }
    // The move is built by hand with the left button listed as held, which is what makes it part
    // of a drag, and sendEvent delivers it before the release is sent.
    void drag(QWidget* panel, QPoint from, QPoint to)
    {
        QTest::mousePress(panel, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), panel->mapToGlobal(QPointF(to)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
    }
};

TEST(ScreenAreaSelectionGeometry, DragsClampAndReadTheSameInEitherDirection)
{
    const QRectF bounds(0, 0, 800, 600);
    const QRectF forward = ScreenAreaSelectionOverlay::dragRect({ 100, 120 }, { 420, 300 }, bounds);
    EXPECT_EQ(forward, QRectF(100, 120, 320, 180));
    EXPECT_EQ(ScreenAreaSelectionOverlay::dragRect({ 420, 300 }, { 100, 120 }, bounds), forward);
    EXPECT_EQ(ScreenAreaSelectionOverlay::dragRect({ 420, 120 }, { 100, 300 }, bounds), forward);
    // Past the edges the drag stops at them.
    EXPECT_EQ(ScreenAreaSelectionOverlay::dragRect({ 700, 500 }, { 1200, -50 }, bounds), QRectF(700, 0, 100, 500));
    // The text cuts fractions off instead of rounding: 640.9 reads as 640.
    EXPECT_EQ(ScreenAreaSelectionOverlay::sizeText(QRectF(0, 0, 640.9, 360.2)), QStringLiteral("640 × 360"));

    // The size label: 6 below the area, 8 inside at the bottom left, 4 inside at the right.
    const QSizeF text(60, 14);
    // The label is the text plus 6 on the left and right and 3 above and below: 60 × 14 becomes 72
    // × 20. The area ends at y = 200, so the label starts at 206.
    EXPECT_EQ(ScreenAreaSelectionOverlay::sizeLabelRect(QRectF(100, 100, 200, 100), bounds, text),
        QRectF(100, 206, 72, 20));
    // This area reaches the lower edge, leaving no room below it. The label goes inside, 8 from
    // the left and ending at 600 - 8 = 592.
    const QRectF corner = ScreenAreaSelectionOverlay::sizeLabelRect(QRectF(0, 500, 50, 100), bounds, text);
    EXPECT_EQ(corner.left(), 8);
    EXPECT_EQ(corner.bottom(), 592);
    // Starting at x = 780, a label 72 wide would end at 852, past the screen. It is shifted left
    // until it ends at 800 - 4 = 796.
    const QRectF right = ScreenAreaSelectionOverlay::sizeLabelRect(QRectF(780, 100, 20, 20), bounds, text);
    EXPECT_EQ(right.right(), 796);
}

// Without a compositor the selection shows a picture of the screen: one taken
// while the menu that started it (or the island) is still closing keeps it
// in the picture. The picture waits for them.
TEST(ScreenAreaSelectionOverlayPicture, WaitsForTheWindowsThatJustClosed)
{
    FakeClock clock;
    OverlaysOutcomes outcomes;
    int grabs = 0;
    ScreenAreaSelectionOverlay::Dependencies d;
    d.displays = [] { return QList<ScreenRecordingDisplayConfiguration> { overlaysLeftScreen }; };
    d.pointer = [] { return QPoint(100, 100); };
    d.grab = [&grabs](const ScreenRecordingDisplayConfiguration& screen) {
        ++grabs;
        QPixmap picture(screen.frame.size().toSize());
        picture.fill(QColor(90, 120, 160));
        return picture;
    };
    d.translucent = false;
    // Time moves for the overlay only through advance(), so its waiting can be checked to the
    // millisecond.
    d.clock = &clock;
    ScreenAreaSelectionOverlay overlay(outcomes.make(false, false), d);

    // Nothing closing: at once.
    overlay.present(QStringLiteral("Ctrl+Shift+R"));
    // One screen means one grab for a presentation, so `grabs` tells how many times the overlay
    // really came up.
    EXPECT_EQ(grabs, 1);
    EXPECT_EQ(overlay.panels().size(), 1);
    overlay.dismiss();
    clock.advance(1000); // the panels' own closing does not count

    QMenu menu;
    menu.addAction(QStringLiteral("Record Screen"));
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    clock.advance(1000);
    // With the menu open, present() returns without a picture and without panels; both follow
    // later from the clock.
    overlay.present(QStringLiteral("Ctrl+Shift+R"));
    EXPECT_EQ(grabs, 1);
    EXPECT_TRUE(overlay.panels().isEmpty());
    clock.advance(300); // still open
    EXPECT_EQ(grabs, 1);
    menu.hide();
    // The settle time counts from the moment the menu is hidden, not from present(): the 300 ms
    // spent with the menu open do not shorten it. One millisecond short there is still no picture,
    // and the next one brings it.
    clock.advance(ScreenAreaSelectionOverlay::closedWindowSettleMs - 1);
    EXPECT_EQ(grabs, 1);
    clock.advance(1);
    EXPECT_EQ(grabs, 2);
    ASSERT_EQ(overlay.panels().size(), 1);
    EXPECT_TRUE(overlay.panels()[0]->isVisible());

    // A dismissal meanwhile ends the wait.
    overlay.dismiss();
    // A tool window shown and hidden at once counts as just closed, so the following present() has
    // to wait. Dismissing it then must cancel the pending picture, or the overlay would appear
    // after the user had given it up.
    QWidget island(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    island.show();
    island.hide();
    overlay.present(QStringLiteral("Ctrl+Shift+R"));
    overlay.dismiss();
    clock.advance(ScreenAreaSelectionOverlay::closedWindowSettleMs);
    EXPECT_EQ(grabs, 2);
    EXPECT_TRUE(overlay.panels().isEmpty());

    // A menu that stays open holds the picture back only so long.
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    overlay.present(QStringLiteral("Ctrl+Shift+R"));
    // Just below the upper limit the open menu still holds the picture back. The next advance goes
    // past the limit by more than a millisecond, so the test does not depend on the exact tick at
    // which the overlay gives up waiting.
    clock.advance(ScreenAreaSelectionOverlay::longestSettleMs - 1);
    EXPECT_EQ(grabs, 2);
    clock.advance(ScreenAreaSelectionOverlay::closedWindowSettleMs);
    EXPECT_EQ(grabs, 3);
    menu.hide();
    overlay.dismiss();
}

TEST_F(ScreenAreaSelectionOverlayTest, OneWindowPerScreenAndDragsReportGlobalAreas)
{
    ScreenAreaSelectionOverlay& o = make();
    const QList<QWidget*> panels = o.panels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(panels[0]->objectName(), QStringLiteral("corvane.screen-recording.selection.11"));
    EXPECT_EQ(panels[1]->geometry(), QRect(800, 0, 640, 480));
    // A window that bypasses the window manager is not moved or resized by it, so the panel can
    // cover its screen exactly.
    EXPECT_TRUE(panels[1]->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_EQ(panels[1]->cursor().shape(), Qt::CrossCursor);
    const auto* card = panels[0]->findChild<QWidget*>(QStringLiteral("screenRecording.selectionInstructions"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->geometry().top(), 44);
    EXPECT_LE(card->width(), 520);
    // make() was called without a previous area, so the hint for reusing one must not be offered.
    EXPECT_FALSE(panels[0]->findChild<QWidget*>(QStringLiteral("screenRecording.previousArea")));

    // 15.9 in one direction is nothing; 16 × 16 is an area; a reversed drag on the right screen.
    const struct {
        int screen;
        QPoint from;
        QPoint to;
        bool reported;
        QRectF global;
    } drags[] = {
        { 0, { 100, 100 }, { 115, 200 }, false, {} },
        { 0, { 100, 100 }, { 116, 116 }, true, QRectF(100, 100, 16, 16) },
        { 1, { 400, 300 }, { 80, 120 }, true, QRectF(880, 120, 320, 180) },
        { 1, { 600, 400 }, { 900, 700 }, true, QRectF(1400, 400, 40, 80) }, // clamped at the screen's edge
    };
    // The same overlay serves all four drags, since neither a reported area nor a dropped one
    // takes its panels down.
    for (const auto& d : drags) {
        outcomes.selections.clear();
        drag(panels[d.screen], d.from, d.to);
        // Stops the test here when the count is wrong, because the lines below read element 0.
        ASSERT_EQ(outcomes.selections.size(), d.reported ? 1 : 0) << d.from.x() << "," << d.from.y();
        if (d.reported) {
            EXPECT_EQ(outcomes.selections[0].first, screens[d.screen].displayID);
            EXPECT_EQ(outcomes.selections[0].second, d.global);
        }
    }
    // A drag that is too small is ignored; it does not end the selection as a cancel.
    EXPECT_EQ(outcomes.calls.count("cancel"), 0);
}

TEST_F(ScreenAreaSelectionOverlayTest, ChangedScreensAreReportedInsteadOfTheArea)
{
    // The change is applied to the screen list after the overlay is up. A lost screen, another
    // scale or a moved frame makes the area meaningless, so "screens" is reported in place of
    // "select"; where that callback is unset, the overlay falls back to "cancel".
    const struct {
        const char* name;
        std::function<void(QList<ScreenRecordingDisplayConfiguration>&)> change;
        bool withScreensChanged;
        const char* expected;
    } cases[] = {
        { "screen gone", [](auto& s) { s.removeLast(); }, true, "screens" },
        { "scale changed", [](auto& s) { s[1].scale = 1; }, true, "screens" },
        { "frame moved", [](auto& s) { s[1].frame.moveLeft(1000); }, true, "screens" },
        { "without the outcome", [](auto& s) { s.removeLast(); }, false, "cancel" },
        { "unchanged", [](auto&) {}, true, "select" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases alter the list, so it is restored before the overlay is built.
        screens = { overlaysLeftScreen, overlaysRightScreen };
        outcomes.calls.clear();
        ScreenAreaSelectionOverlay& o = make(false, c.withScreensChanged);
        c.change(screens);
        // Index 1 is the right screen, the one the changes touch. Calling the handler directly
        // leaves mouse handling out of this test.
        o.handleSelection(1, QRectF(10, 10, 100, 100));
        EXPECT_EQ(outcomes.calls, QStringList { QString::fromLatin1(c.expected) });
        overlay.reset();
    }
}

TEST_F(ScreenAreaSelectionOverlayTest, KeysCancelOrReuseThePreviousAreaAndNoScreenCancels)
{
    ScreenAreaSelectionOverlay& o = make(true);
    EXPECT_TRUE(o.panels()[0]->findChild<QWidget*>(QStringLiteral("screenRecording.previousArea")));
    // The overlay stays up after reporting, so three keys in a row give three outcomes. Escape
    // goes to the second panel to show that keys work on either screen.
    QTest::keyClick(o.panels()[0], Qt::Key_Return);
    QTest::keyClick(o.panels()[0], Qt::Key_Enter);
    QTest::keyClick(o.panels()[1], Qt::Key_Escape);
    EXPECT_EQ(outcomes.calls, (QStringList { "previous", "previous", "cancel" }));
    overlay.reset();

    outcomes.calls.clear();
    make(false);
    // With no previous area to reuse, Return must stay without effect and not count as a cancel.
    QTest::keyClick(overlay->panels()[0], Qt::Key_Return);
    EXPECT_TRUE(outcomes.calls.isEmpty());
    overlay.reset();

    screens.clear();
    // With no screens the cancel arrives from within present(), so it is already recorded when
    // make() returns.
    make();
    EXPECT_EQ(outcomes.calls, QStringList { "cancel" });
    EXPECT_TRUE(overlay->panels().isEmpty());
}

TEST_F(ScreenAreaSelectionOverlayTest, ASecondPressClearsTheArea)
{
    ScreenAreaSelectionOverlay& o = make();
    QWidget* panel = o.panels()[0];
    drag(panel, { 100, 100 }, { 400, 300 });
    const QImage before = panel->grab().toImage();
    // Pressed but not moved: the old area must vanish on the press itself, before a new one
    // exists.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(500, 500));
    const QImage during = panel->grab().toImage();
    // Inside the old area the screen is dimmed again.
    EXPECT_NE(before.pixel(250, 200), during.pixel(250, 200));
    // The point 250,200 lay inside the old area and 600,400 outside it. The picture beneath is a
    // single colour, so equal pixels mean equal dimming.
    EXPECT_EQ(during.pixel(250, 200), during.pixel(600, 400));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(500, 500));
    // The release at the point of the press makes an empty drag, so the count stays at the one
    // area from before.
    EXPECT_EQ(outcomes.selections.size(), 1);
}

// A drag repaints only what the old and the new area cover; replaying just
// those repaints over the first picture, as the window's backing store does,
// must give what a full repaint gives, the old area's border and size label
// gone when the area grows and when it shrinks.
class OverlaysPaintRecorder final : public QObject {
public:
    // Adds up the regions of the paint events since the last reset. The filter returns false, so
    // the panel still paints as usual.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(ScreenAreaSelectionOverlayTest, ADragRepaintsOnlyWhatChangedAndLeavesNothingStale)
{
    ScreenAreaSelectionOverlay& o = make();
    QWidget* panel = o.panels()[0];
    OverlaysPaintRecorder recorder;
    panel->installEventFilter(&recorder);
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(100, 100));
    // The press repaints the whole window; a starved machine may deliver that
    // late, and it must not be counted as the first move's repaint.
    ASSERT_TRUE(waitUntil([&] { return (QRegion(panel->rect()) - recorder.painted).isEmpty(); }));
    QImage replayed = panel->grab().toImage();
    // From 100,100 the area grows twice, shrinks, and finally flips upwards because 90 lies above
    // the starting point, so old edges and labels are left behind on different sides.
    for (const QPoint to : { QPoint(300, 250), QPoint(620, 480), QPoint(180, 140), QPoint(400, 90) }) {
        recorder.painted = QRegion();
        QMouseEvent move(QEvent::MouseMove, QPointF(to), panel->mapToGlobal(QPointF(to)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        ASSERT_TRUE(waitUntil([&] { return !recorder.painted.isEmpty(); })) << to.x();
        // Half of the 800 × 600 panel is 240000 pixels. The largest area here is 520 × 380 =
        // 197600, which leaves some room for its border and size label but not for a repaint of
        // the whole window.
        EXPECT_LT(recorder.painted.boundingRect().width() * recorder.painted.boundingRect().height(),
            panel->width() * panel->height() / 2) << to.x();
        const QRegion dirty = recorder.painted;
        // render() and grab() send paint events as well. The recorder is taken off meanwhile, so
        // `painted` holds what the move caused and nothing else.
        panel->removeEventFilter(&recorder);
        // render() puts the top left of the region at the given offset. Passing the region's own
        // top left keeps the pixels where they are in the panel.
        panel->render(&replayed, dirty.boundingRect().topLeft(), dirty, QWidget::DrawChildren);
        panel->installEventFilter(&recorder);
        // `replayed` is carried from move to move, so a pixel that was not refreshed once stays
        // wrong and shows up here.
        EXPECT_EQ(replayed, panel->grab().toImage()) << "stale pixels after the move to " << to.x() << "," << to.y();
    }
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(400, 90));
}

// ---- the border ----

TEST(ScreenRecordingAreaBorderTest, FramesTheVisiblePartAndRepaintsOnlyOnChange)
{
    ScreenRecordingAreaBorder border;
    border.setTranslucent(false);
    // The window is the area grown by 4 on each side: 100,100 with 200 × 100 becomes 96,96 with
    // 208 × 108. An area past the edge is cut to the screen first, so 700 to 1000 ends at 800 and
    // gives 100 + 8 = 108. `repaints` is a running total, so an unchanged or merely reversed
    // rectangle leaves it as it was.
    const struct {
        const char* name;
        ScreenRecordingDisplayConfiguration screen;
        QRectF rect;
        std::optional<QRect> frame;
        int repaints;
    } cases[] = {
        { "inside", overlaysLeftScreen, QRectF(100, 100, 200, 100), QRect(96, 96, 208, 108), 1 },
        { "same again", overlaysLeftScreen, QRectF(100, 100, 200, 100), QRect(96, 96, 208, 108), 1 },
        { "backwards", overlaysLeftScreen, QRectF(300, 200, -200, -100), QRect(96, 96, 208, 108), 1 },
        { "past the edge", overlaysLeftScreen, QRectF(700, 500, 300, 300), QRect(696, 496, 108, 108), 2 },
        { "other screen", overlaysLeftScreen, QRectF(900, 100, 100, 100), std::nullopt, 2 },
        { "not finite", overlaysLeftScreen, QRectF(std::numeric_limits<double>::quiet_NaN(), 0, 10, 10), std::nullopt,
            2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        border.show(c.screen, c.rect);
        EXPECT_EQ(border.repaintRequests(), c.repaints);
        if (!c.frame) {
            // With nothing visible, or with a coordinate that is not a number, there is no window
            // at all.
            EXPECT_FALSE(border.panel());
            continue;
        }
        ASSERT_TRUE(border.panel());
        EXPECT_EQ(border.panel()->geometry(), *c.frame);
        EXPECT_EQ(border.selectionRect().topLeft(), QPointF(4, 4));
        // Lets clicks through to the windows below, since the border stays up while the user works
        // there.
        EXPECT_TRUE(border.panel()->windowFlags() & Qt::WindowTransparentForInput);
        EXPECT_EQ(border.panel()->objectName(), QStringLiteral("corvane.screen-recording.border"));
    }
    // The last cases left no window, so the border is shown once more for the pixel checks.
    border.show(overlaysLeftScreen, QRectF(100, 100, 200, 100));
    // No part of the line lies inside the area; without a compositor the window is only the ring.
    const QImage picture = border.panel()->grab().toImage();
    const QRect inside = border.selectionRect().toAlignedRect();
    int whiteInside = 0;
    int whiteOutside = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // A pixel bright in all three channels counts as part of the line; where it lies
            // decides which counter goes up.
            if (qRed(p) > 160 && qGreen(p) > 160 && qBlue(p) > 160)
                ++(inside.contains(x, y) ? whiteInside : whiteOutside);
        }
    EXPECT_EQ(whiteInside, 0);
    EXPECT_GT(whiteOutside, 100);
    // The ring is 4 wide, so x = 2 belongs to the window while x = 10 is already inside the area
    // and is cut out of the mask.
    EXPECT_TRUE(border.panel()->mask().contains(QPoint(2, 50)));
    EXPECT_FALSE(border.panel()->mask().contains(QPoint(10, 50)));
    border.hide();
    EXPECT_FALSE(border.panel());
}

// ---- the camera bubble ----

TEST(ScreenRecordingCameraOverlayTest, SizesPlacesDragsAndResizesInsideTheArea)
{
    using Size = ScreenRecordingCameraSize;
    const QRectF small(300, 200, 200, 100);
    // The margin is 3 % of the shorter side: 0.03 × 100 = 3. A large bubble would be 192 across,
    // but here it is held to 100 - 2 × 3 = 94 and sits 94 + 3 = 97 from the right and bottom
    // edges.
    EXPECT_EQ(ScreenRecordingCameraOverlay::margin(small), 3);
    EXPECT_EQ(ScreenRecordingCameraOverlay::side(Size::large, small), 94);
    EXPECT_EQ(ScreenRecordingCameraOverlay::initialFrame(Size::large, small), QRectF(500 - 97, 300 - 97, 94, 94));
    const QRectF wide(0, 0, 1920, 1080);
    // On a big area the margin stops at 12, though 3 % of 1080 would be 32.4: 144 + 12 = 156.
    EXPECT_EQ(ScreenRecordingCameraOverlay::initialFrame(Size::medium, wide), QRectF(1920 - 156, 1080 - 156, 144, 144));

    const QSizeF bubble(96, 96);
    // The largest allowed origin is the area less the bubble: 1920 - 96 = 1824 and 1080 - 96 =
    // 984.
    const struct {
        QPointF wanted;
        QPointF expected;
    } drags[] = { { { 500, 500 }, { 500, 500 } }, { { -40, 500 }, { 0, 500 } }, { { 2000, -10 }, { 1824, 0 } },
        { { 5000, 5000 }, { 1824, 984 } } };
    for (const auto& d : drags)
        EXPECT_EQ(ScreenRecordingCameraOverlay::clampedOrigin(d.wanted, bubble, wide), d.expected);

    // Growing at the right edge moves the bubble left.
    const QRectF atEdge(1824, 500, 96, 96);
    // Resizing keeps the centre at 1872,548 where it can. A width of 192 around it would end at
    // 1968, so the bubble is pushed back to 1920 - 192 = 1728; vertically there is room, and 548 -
    // 96 gives 452.
    EXPECT_EQ(ScreenRecordingCameraOverlay::resizedFrame(atEdge, Size::large, wide), QRectF(1728, 452, 192, 192));

    ScreenRecordingCameraOverlay overlay(nullptr, Size::small, QRectF(100, 100, 640, 360));
    EXPECT_EQ(overlay.geometry(), QRect(633, 353, 96, 96)); // margin 0.03 × 360 = 10.8
    EXPECT_EQ(overlay.objectName(), QStringLiteral("corvane.camera.overlay"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&overlay);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Camera preview"));
    overlay.applySize(Size::large);
    EXPECT_EQ(overlay.size(), QSize(192, 192));
    // QRect::right() is the last column inside, hence the + 1 before comparing with the area's
    // edge at 100 + 640.
    EXPECT_LE(overlay.geometry().right() + 1, 740);
    // The wanted position lies outside the area, so the bubble stops at the area's top left
    // corner.
    overlay.moveBubble({ 0, 0 });
    EXPECT_EQ(overlay.pos(), QPoint(100, 100));
    // Round: the corners are not the bubble's.
    EXPECT_FALSE(overlay.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(overlay.mask().contains(QPoint(96, 96)));
}

TEST(ScreenRecordingCameraOverlayTest, TheFrameIsCroppedToFillTheCircle)
{
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 720; ++y)
            frame.setPixel(x, y, qRgb(255, 0, 0)); // cropped away
    // A 1280 × 720 frame keeps its middle 720 columns, from 280 to 1000, and shrinks by five to
    // 144. Column 2 then comes from about 290, which is blue. Squeezing the whole frame instead
    // would take it from about 18, inside the red strip.
    const QImage square = ScreenRecordingCameraOverlay::filled(frame, 144);
    EXPECT_EQ(square.size(), QSize(144, 144));
    EXPECT_EQ(QColor(square.pixel(2, 72)).blue(), 255);
    EXPECT_TRUE(ScreenRecordingCameraOverlay::filled(QImage(), 144).isNull());

    // Shown at the bubble's size and mirrored: the left of the square is the bubble's right.
    ScreenRecordingCameraOverlay bubble(nullptr, ScreenRecordingCameraSize::medium, QRectF(0, 0, 1280, 720));
    QImage marked(1280, 720, QImage::Format_RGB32);
    marked.fill(Qt::blue);
    // These are the first 120 of the 720 columns that survive the crop, so the red strip fills the
    // left sixth of the square until mirroring moves it to the right.
    for (int x = 280; x < 400; ++x)
        for (int y = 0; y < 720; ++y)
            marked.setPixel(x, y, qRgb(255, 0, 0));
    bubble.showCameraPicture(marked);
    const QImage shown = bubble.frame();
    // Checked before the pixels are read, since the positions below depend on the picture having
    // this size.
    ASSERT_EQ(shown.size(), QSize(bubble.pictureSide(), bubble.pictureSide()));
    EXPECT_EQ(QColor(shown.pixel(shown.width() - 3, shown.height() / 2)).red(), 255);
    EXPECT_EQ(QColor(shown.pixel(2, shown.height() / 2)).blue(), 255);
}

} // namespace
} // namespace corvane::test
