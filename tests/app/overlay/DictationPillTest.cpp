/*
 * Checks the dictation pill from its position arithmetic and its display model up to the real
 * panel and what a screen reader finds of it. Positions and model states are checked as tables of
 * input and expected result, while the panel tests share a fixture that wires a real panel to a
 * settings file. Saving and the delayed return to idle run on a fake clock; painting and growth
 * run in real time, so those tests wait on the event loop. The last two tests belong together: one
 * runs the other in a child process and steers it with text commands.
 */
#include "app/dictation/DictationOverlayController.h"
#include "app/look/SystemColors.h"
#include "app/overlay/DictationPillPanel.h"
#include "app/overlay/DictationPillPosition.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/overlay/UnifiedDictationPillModel.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "app/settings/UISettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/app/dictation/DictationFakes.h"
#include "tests/app/overlay/StillDesktop.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QAccessible>
#include <QDir>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::test {

using Kind = DictationPillState::Kind;
using Animation = UnifiedDictationPillModel::Animation;

namespace {

// Takes variants, not doubles, so that a case can put an integer or a text under the same four
// keys and show which types a stored place may hold.
QVariantMap place(QVariant x, QVariant y, QVariant sw, QVariant sh)
{
    return { { "x", x }, { "y", y }, { "sw", sw }, { "sh", sh } };
}

// Two calls with the same arguments give pills that show the same thing, which the repaint test
// relies on. Neither tap action is set; a test that clicks adds its own.
UnifiedDictationPill pillOf(DictationPillState state, bool showHint = true)
{
    UnifiedDictationPill pill;
    pill.state = std::move(state);
    pill.hotkeyString = QStringLiteral("Alt Space");
    pill.showHint = showHint;
    return pill;
}

} // namespace

// A stored place is relative to the area: x runs from its left edge, y from its bottom edge up to
// the panel's bottom edge. Widget coordinates run downwards, so y = 200 with a panel 100 high in
// an area 1050 high gives a top of 1050 - 200 - 100 = 750.
TEST(DictationPillPositionTest, RestoresTheStoredPlaceOnlyForTheSameAreaAndKeepsItInside)
{
    const QRect area(0, 0, 1920, 1050);
    const QSize panel(360, 100);
    // The default place comes from (1920 - 360) / 2 = 780 and 1050 - 100 - 16 = 934, so a case
    // that expects { 780, 934 } says that the stored value was rejected as a whole. A size
    // difference of 1.9 still counts as the same area and one of 2 does not.
    const struct {
        const char* name;
        QRect area;
        std::optional<QVariantMap> stored;
        // The panel's top left corner in screen coordinates. Clamping keeps x between 0 and 1920 -
        // 360 = 1560 and the top between 0 and 1050 - 100 = 950 in the large area.
        QPoint expected;
    } cases[] = {
        { "nothing stored: centred, 16 up", area, std::nullopt, { 780, 934 } },
        { "same area", area, place(100.0, 200.0, 1920.0, 1050.0), { 100, 750 } },
        { "integers are numbers too", area, place(100, 200, 1920, 1050), { 100, 750 } },
        { "within 2 points", area, place(100.0, 200.0, 1921.9, 1048.1), { 100, 750 } },
        { "width off by 2", area, place(100.0, 200.0, 1922.0, 1050.0), { 780, 934 } },
        { "height off by 2", area, place(100.0, 200.0, 1920.0, 1048.0), { 780, 934 } },
        { "left of the area", area, place(-50.0, 200.0, 1920.0, 1050.0), { 0, 750 } },
        { "right of the area", area, place(1800.0, 200.0, 1920.0, 1050.0), { 1560, 750 } },
        { "above the area", area, place(10.0, 2000.0, 1920.0, 1050.0), { 10, 0 } },
        { "below the area", area, place(10.0, -30.0, 1920.0, 1050.0), { 10, 950 } },
        { "a moved area", QRect(100, 30, 1820, 1020), place(0.0, 0.0, 1820.0, 1020.0), { 100, 950 } },
        { "a text is no number", area, place(QStringLiteral("100"), 200.0, 1920.0, 1050.0), { 780, 934 } },
        { "a missing key", area, QVariantMap { { "x", 1.0 }, { "y", 1.0 }, { "sw", 1920.0 } }, { 780, 934 } },
        { "no size", area, place(1.0, 1.0, 0.0, 0.0), { 780, 934 } },
        { "infinite", area, place(std::numeric_limits<double>::infinity(), 1.0, 1920.0, 1050.0), { 780, 934 } },
        { "not a number", area, place(std::numeric_limits<double>::quiet_NaN(), 1.0, 1920.0, 1050.0), { 780, 934 } },
        { "larger than the area: right and top edges meet", QRect(0, 0, 300, 80), place(5.0, 5.0, 300.0, 80.0),
            { -60, 0 } },
    };
    // In the last case the panel cannot fit: x becomes 300 - 360 = -60, so the right edges meet,
    // while the top is held at 0 and the panel hangs out below.
    for (const auto& c : cases)
        EXPECT_EQ(DictationPillPosition::restore(c.area, panel, c.stored), c.expected) << c.name;

    // The area starts at (100, 30), so a mix-up of screen and area coordinates would show. Saved x
    // is 400 - 100 = 300, and y is the area's bottom 1050 less the panel's bottom 600, which is
    // 450.
    const auto stored = DictationPillPosition::save(QRect(100, 30, 1820, 1020), QPoint(400, 500), panel);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, place(300.0, 450.0, 1820.0, 1020.0));
    // Saving and restoring must be exact inverses for a panel inside its area, or the pill would
    // creep a little with each start.
    EXPECT_EQ(DictationPillPosition::restore(QRect(100, 30, 1820, 1020), panel, stored), QPoint(400, 500));
    // An area without width gives nothing to store; restore() likewise turns down a stored size of
    // zero.
    EXPECT_FALSE(DictationPillPosition::save(QRect(0, 0, 0, 900), QPoint(), panel));
}

// Panels are made inside the tests and not held here, so they are destroyed before the settings,
// clock and menu actions whose addresses they were given.
class DictationPillPanelTest : public ::testing::Test {
protected:
    // A test sets up its preconditions on the fixture first and then calls this. Each call adds
    // its own counting connection, so two panels alive at once would count one save twice.
    std::unique_ptr<DictationPillPanel> makePanel()
    {
        DictationPillPanel::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.menuActions = &menuActions;
        d.animations = &desktop;
        // Reads the member at each call, so a test can change or remove the screen after the panel
        // has been built.
        d.availableArea = [this] { return area; };
        // An opaque window has to be cut to the pill's outline by a mask, which the visibility
        // test looks for.
        d.translucent = false;
        auto panel = std::make_unique<DictationPillPanel>(d);
        // The panel is the connection's context object, so Qt drops the connection when the panel
        // goes.
        QObject::connect(&defaults, &UserDefaults::changed, panel.get(), [this](const QString& key) {
            // The same store backs the UI settings too, so changes under other keys must not count
            // as position saves.
            if (key == QLatin1String(DictationPillPosition::key))
                ++saves;
        });
        return panel;
    }
    // Reads the place back from the settings store rather than from the panel, so a comparison
    // proves what was really written.
    std::optional<QVariantMap> stored() const { return defaults.dictionary(DictationPillPosition::key); }

    // The order of these members matters: the settings path is built from the home, the UI
    // settings take the store, and the menu actions take the UI settings. Destruction runs the
    // other way round.
    TestHome home;
    FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    NoLoginItem loginItem;
    UISettings ui { defaults, loginItem };
    int opened = 0;
    OverlayMenuActions menuActions { { &ui, [this] { ++opened; } } };
    StillDesktop desktop;
    // An empty value stands for having no screen at all.
    std::optional<QRect> area = QRect(0, 0, 1920, 1050);
    int saves = 0;
};

TEST_F(DictationPillPanelTest, SavesItsPlaceHalfASecondAfterTheLastMove)
{
    auto panel = makePanel();
    EXPECT_EQ(panel->pos(), QPoint(780, 934));
    clock.advance(1000);
    EXPECT_EQ(saves, 0) << "the first placement is not saved";

    // Twenty moves 100 ms apart take two seconds, four times the saving delay. As each move
    // restarts the wait, nothing may be written while the dragging goes on.
    for (int i = 0; i < 20; ++i) {
        panel->move(700 + i, 500);
        // Reported by hand because Qt holds back the move event of a hidden widget until it is
        // shown.
        panel->windowDidMove();
        clock.advance(100);
    }
    EXPECT_EQ(saves, 0);
    // The loop already let 100 ms pass after the last move, so another 400 complete the 500.
    clock.advance(400);
    EXPECT_EQ(saves, 1);
    // The last move had i = 19, hence x = 719, and y is 1050 - 500 - 100 = 450.
    EXPECT_EQ(stored(), place(719.0, 450.0, 1920.0, 1050.0));

    // A new screen size sends the panel to the default place, which is then stored.
    area = QRect(0, 0, 1920, 1048);
    // The height now differs from the stored one by exactly 2, just enough to reject it. The
    // default top follows the new height: 1048 - 100 - 16 = 932.
    panel->restorePosition();
    EXPECT_EQ(panel->pos(), QPoint(780, 932));
    // The jump to the default place counts as a move and is saved after the same half second. Its
    // stored y is the bottom gap of 16.
    clock.advance(500);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(stored(), place(780.0, 16.0, 1920.0, 1048.0));

    // Without a screen nothing moves or is stored.
    area.reset();
    panel->restorePosition();
    // Calls the save directly, past the delay, so the missing area alone has to prevent the write.
    panel->savePosition();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(panel->pos(), QPoint(780, 932));
}

TEST_F(DictationPillPanelTest, TheMenuTogglesTheHintAndOpensTheApplication)
{
    auto panel = makePanel();
    // Both starting values are tried, so an action that merely switched the hint on or off,
    // without toggling it, would fail in one pass.
    for (bool hint : { true, false }) {
        ui.showDictationHint.set(hint);
        // The caller owns the menu. A new one is built in each pass, after the setting has
        // changed, because its check mark is compared with the setting's present value.
        std::unique_ptr<QMenu> menu(panel->makeMenu());
        const QList<QAction*> actions = menu->actions();
        // Asserted rather than expected, since the lines below index into the list: the hint, a
        // separator, then opening the application.
        ASSERT_EQ(actions.size(), 3);
        EXPECT_TRUE(actions[0]->isChecked() == hint);
        EXPECT_TRUE(actions[1]->isSeparator());
        actions[0]->trigger();
        EXPECT_EQ(ui.showDictationHint.value(), !hint);
        actions[2]->trigger();
    }
    EXPECT_EQ(opened, 2);
}

TEST_F(DictationPillPanelTest, ShowsTheControllersStateWithTheDesktopsMotionPreference)
{
    // Set before the panel exists, so the panel has to ask for the preference itself. A change
    // while the panel is up is covered by the breathing test.
    desktop.reduce = true;
    auto panel = makePanel();
    panel->setContent(pillOf(DictationPillState::recording(3, { 0.5 })));
    UnifiedDictationPillModel& model = panel->pillView().model();
    EXPECT_TRUE(model.reduceMotion());
    EXPECT_EQ(model.displayState().kind, Kind::recording);
    EXPECT_TRUE(model.isExpanded());
    panel->orderFront();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->mask().isEmpty()) << "without a compositor the window takes the pill's shape";
    // Showing the pill must not activate its window, or the keyboard focus would leave the
    // application the user is dictating into.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    panel->orderOut();
    EXPECT_FALSE(panel->isVisible());
}

// The resting pill's breathing is its only motion: drawn at its own slow
// frame rate, only while the pill is on screen and the desktop allows
// animations, and then only the pill's own rectangle.
TEST_F(DictationPillPanelTest, TheRestingPillBreathesSlowlyOnlyOnScreenAndWithMotion)
{
    auto panel = makePanel();
    UnifiedDictationPillView& view = panel->pillView();
    panel->setContent(pillOf(DictationPillState::idle()));
    // An empty interval means that no frames are scheduled at all, as opposed to slow ones.
    EXPECT_EQ(view.frameInterval(), std::nullopt) << "not shown yet";
    panel->orderFront();
    // A window that is not yet exposed receives no paint events, and the regions collected below
    // would stay empty.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    EXPECT_EQ(view.frameInterval(), UnifiedDictationPillView::breathingFrameMs);

    // Each frame repaints the pill alone, not the 360 x 100 frame.
    struct Regions : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            // Returning false passes the event on, so the view still paints while its regions are
            // recorded.
            return false;
        }
    } regions;
    view.installEventFilter(&regions);
    // Once the pill has grown in as it first appears, the last two frames
    // each painted the pill's rectangle alone.
    const auto small = [](const QRect& r) { return r.width() < 80 && r.height() < 40; };
    // Used only in the failure message. The condition below asks the view afresh each time because
    // the pill is still growing at this point.
    const QRect pill = view.pillRect().toAlignedRect();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The size check comes before the indexing, which would otherwise run past an empty
            // list. Two small frames in a row are required and the newest must cover the pill, so
            // neither a full repaint nor one beside the pill passes.
            const auto& r = regions.rects;
            return view.pillRect().size() == QSizeF(44, 8) && r.size() >= 2 && small(r[r.size() - 1])
                && small(r[r.size() - 2]) && r.back().contains(view.pillRect().toRect());
        },
        5000))
        << "last painted " << (regions.rects.empty() ? QRect() : regions.rects.back()).width() << " x "
        << (regions.rects.empty() ? QRect() : regions.rects.back()).height() << ", the pill " << pill.width() << " x "
        << pill.height();

    // Recording animates its content at the full rate.
    panel->setContent(pillOf(DictationPillState::recording(1, { 0.5 })));
    EXPECT_EQ(view.frameInterval(), UnifiedDictationPillView::contentFrameMs);
    panel->setContent(pillOf(DictationPillState::idle()));
    // The model goes on drawing the recording for a short time after the switch to idle. Moving
    // the fake clock past that is what lets the interval fall back to the breathing one.
    clock.advance(1000);
    ASSERT_EQ(view.model().displayState().kind, Kind::idle);
    EXPECT_EQ(view.frameInterval(), UnifiedDictationPillView::breathingFrameMs);

    // The desktop turns animations off, then on again, while the pill rests.
    desktop.set(true);
    EXPECT_TRUE(view.model().reduceMotion());
    EXPECT_FALSE(view.model().showsBreathingOutline());
    // Without the moving outline the resting pill gets a steady faint line instead, so its edge
    // stays visible.
    EXPECT_EQ(view.model().strokeColor(), SystemColors::withOpacity(Qt::white, 0.25));
    EXPECT_EQ(view.frameInterval(), std::nullopt);
    desktop.set(false);
    EXPECT_EQ(view.frameInterval(), UnifiedDictationPillView::breathingFrameMs);

    // Hidden, it draws nothing at all; shown again, it breathes again.
    panel->orderOut();
    // Hiding must end the frames, not just make them invisible, or a hidden pill would go on
    // waking the process.
    EXPECT_EQ(view.frameInterval(), std::nullopt);
    panel->orderFront();
    EXPECT_EQ(view.frameInterval(), UnifiedDictationPillView::breathingFrameMs);
}

// The breathing draws a frame only once its outline has changed as much as
// one frame at five a second changes it at its fastest: no step is larger than
// there, and the wave's slow turns take far fewer frames.
TEST(DictationPillBreathingTest, FramesFollowTheOutlinesChangeNotTheClock)
{
    using View = UnifiedDictationPillView;
    double largestShortestFrameStep = 0;
    // Goes through one whole cycle a millisecond at a time and keeps the largest change that a
    // shortest frame can make. This measured value is the yardstick for the variable steps below.
    for (qint64 t = 0; t < 4000; ++t)
        largestShortestFrameStep = std::max(largestShortestFrameStep,
            std::abs(View::breathingOpacity(t + View::breathingFrameMs) - View::breathingOpacity(t)));
    // The steepest point lies a quarter into the cycle, at 1000 ms. Starting half a frame earlier
    // centres the frame on it, so the shortest interval must come out.
    EXPECT_EQ(View::nextBreathMs(1000 - View::breathingFrameMs / 2), View::breathingFrameMs)
        << "where the wave moves fastest";
    // Halfway through the cycle the opacity turns round, so a longer wait still gives a small
    // change.
    EXPECT_GT(View::nextBreathMs(2000), 2 * View::breathingFrameMs) << "at its brightest it hardly moves";

    // Ten cycles of four seconds, from an arbitrary start.
    int frames = 0;
    double largestStep = 0;
    // Follows the chain as the view would, each frame's time being found from the one before, so
    // that the frames fall on ever different points of the wave.
    for (qint64 t = 123; t < 123 + 40000; ++frames) {
        const qint64 next = t + View::nextBreathMs(t);
        EXPECT_GE(next - t, View::breathingFrameMs);
        // The upper bound matters at the turns, where waiting for a change alone could skip too
        // far into the next slope.
        EXPECT_LE(next - t, View::breathingLongestFrameMs);
        largestStep = std::max(largestStep, std::abs(View::breathingOpacity(next) - View::breathingOpacity(t)));
        t = next;
    }
    // The tiny allowance absorbs floating-point rounding between two separately computed maxima.
    EXPECT_LE(largestStep, largestShortestFrameStep + 1e-9);
    // At five frames a second this is 40000 / 200 = 200, and 200 * 2 / 3 truncates to 133, so at
    // most 132 frames would pass.
    const int steady = 40000 / View::breathingFrameMs;
    EXPECT_LT(frames, steady * 2 / 3) << "against " << steady << " at the shortest frame's steady rate";
}

// The controller hands the panel its pill again on every change of a
// setting; a pill that shows the same does not repaint the window.
TEST_F(DictationPillPanelTest, TheSamePillAgainRepaintsNothing)
{
    auto panel = makePanel();
    UnifiedDictationPillView& view = panel->pillView();
    panel->setContent(pillOf(DictationPillState::idle()));
    panel->orderFront();
    // Its animations run on the real clock.
    auto settle = [] { QTest::qWait(450); };
    // Two kinds of time have to run out before counting starts: the model's delays on the fake
    // clock and the view's animations on the real one.
    clock.advance(1000);
    settle();
    PaintCounter paints;
    paints.watch(&view);
    int changes = 0;
    QObject::connect(&view.model(), &UnifiedDictationPillModel::changed, &view, [&] { ++changes; });

    // Differs from the resting pill in the hotkey text alone.
    UnifiedDictationPill otherKey = pillOf(DictationPillState::idle());
    otherKey.hotkeyString = QStringLiteral("Ctrl Space");
    const struct {
        const char* what;
        UnifiedDictationPill pill;
        // Whether the pill looks different from the one in the case before. The cases run in order
        // on one panel, so moving a row changes what its neighbours mean.
        bool redrawn;
    } cases[] = {
        { "the same pill", pillOf(DictationPillState::idle()), false },
        { "another hotkey", otherKey, true },
        { "the hint turned off", pillOf(DictationPillState::idle(), false), true },
        { "that pill once more", pillOf(DictationPillState::idle(), false), false },
        { "a new state", pillOf(DictationPillState::of(Kind::processing), false), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counts restart right before the pill is handed over, which keeps late events of the
        // previous case out of this one.
        paints.clear();
        changes = 0;
        panel->setContent(c.pill);
        // Qt only posts a repaint when a widget asks for an update; it is delivered here.
        QCoreApplication::processEvents();
        EXPECT_EQ(changes > 0, c.redrawn);
        EXPECT_EQ(paints.of(&view) > 0, c.redrawn);
        // The model must hold the given values in the unchanged cases too, not only where a redraw
        // was due.
        EXPECT_EQ(view.model().pill().hotkeyString, c.pill.hotkeyString);
        EXPECT_EQ(view.model().pill().showHint, c.pill.showHint);
        settle();
    }
}

class PillModelTest : public ::testing::Test {
protected:
    // Changes the state alone: hotkey and hint stay at the defaults, so what a test sees comes
    // from the state.
    void set(DictationPillState state) { model.setPill(pillOf(std::move(state))); }
    FakeClock clock;
    // Declared after the clock because it is given the clock's address.
    UnifiedDictationPillModel model { &clock };
};

TEST_F(PillModelTest, ExpandsOnceCrossFadesBetweenCasesAndUpdatesInPlace)
{
    const DictationPillState processing = DictationPillState::of(Kind::processing);
    // Each row is a transition from the row above. The clock stands still throughout, so the
    // collapsing row still finds the success content drawn, and success opens with its own
    // animation both from an expanded and from a collapsed pill.
    const struct {
        DictationPillState state;
        bool expanded;
        Kind drawn;
        Animation animation;
    } steps[] = {
        { DictationPillState::idle(), false, Kind::idle, Animation::springClose },
        { DictationPillState::of(Kind::waitingForAudio), true, Kind::waitingForAudio, Animation::springOpen },
        { DictationPillState::recording(0.1, {}), true, Kind::recording, Animation::crossFade },
        { DictationPillState::recording(0.2, { 0.3 }), true, Kind::recording, Animation::none },
        { processing, true, Kind::processing, Animation::crossFade },
        { DictationPillState::of(Kind::success), true, Kind::success, Animation::successOpen },
        // Collapsing keeps the old content drawn for a moment.
        { DictationPillState::idle(), false, Kind::success, Animation::springClose },
        { DictationPillState::of(Kind::success), true, Kind::success, Animation::successOpen },
        { DictationPillState::error(QStringLiteral("No microphone")), true, Kind::error, Animation::crossFade },
    };
    for (const auto& step : steps) {
        set(step.state);
        EXPECT_EQ(model.isExpanded(), step.expanded) << int(step.state.kind);
        // Content visibility follows the expansion and not the drawn kind: in the collapsing row
        // it is already false while success is still the drawn state.
        EXPECT_EQ(model.showContent(), step.expanded);
        EXPECT_EQ(model.displayState().kind, step.drawn) << int(step.state.kind);
        EXPECT_EQ(model.lastAnimation(), step.animation) << int(step.state.kind);
    }
    EXPECT_EQ(model.displayState().message, QStringLiteral("No microphone"));
}

TEST_F(PillModelTest, TheDrawnStateTurnsIdleLaterUnlessANewerStateCame)
{
    set(DictationPillState::recording(1, {}));
    set(DictationPillState::idle());
    // The change is due after 350 ms, so 349 must leave the recording drawn and one more
    // millisecond must end it.
    clock.advance(349);
    EXPECT_EQ(model.displayState().kind, Kind::recording);
    clock.advance(1);
    EXPECT_EQ(model.displayState().kind, Kind::idle);

    set(DictationPillState::of(Kind::ttsSynthesizing));
    set(DictationPillState::idle());
    clock.advance(100);
    set(DictationPillState::of(Kind::ttsPlaying));
    // Runs far past the 350 ms that began with idle. Were that pending change not dropped or
    // ignored, it would blank the content of the newer state.
    clock.advance(1000);
    // The expanded pill keeps drawing what it shows.
    EXPECT_EQ(model.displayState().kind, Kind::ttsPlaying);
    EXPECT_TRUE(model.isExpanded());
}

TEST_F(PillModelTest, ColoursAndAccessibilityFollowTheState)
{
    using namespace SystemColors;
    // Elapsed seconds are cut, not rounded: 65.9 reads as 65. Idle with motion has a fully
    // transparent stroke because the breathing outline is shown instead, and an empty hint marks a
    // state that offers no click action.
    const struct {
        DictationPillState state;
        bool reduceMotion;
        QColor stroke;
        QString label;
        QString hint;
    } cases[] = {
        { DictationPillState::recording(65.9, {}), false, SystemColors::withOpacity(red(), 0.4),
            "Recording, 65 seconds", "Stops the recording" },
        { DictationPillState::error("Mic busy"), false, SystemColors::withOpacity(red(), 0.5),
            "Dictation error: Mic busy", "Dismisses the message" },
        { DictationPillState::idle(), false, SystemColors::withOpacity(Qt::white, 0), "Dictation",
            "Starts dictation; or hold Alt Space" },
        { DictationPillState::idle(), true, SystemColors::withOpacity(Qt::white, 0.25), "Dictation",
            "Starts dictation; or hold Alt Space" },
        { DictationPillState::of(Kind::waitingForAudio), false, SystemColors::withOpacity(orange(), 0.35),
            "Connecting microphone", "" },
        { DictationPillState::of(Kind::processing), false, SystemColors::withOpacity(Qt::white, 0.15),
            "Transcribing audio", "" },
        { DictationPillState::of(Kind::preparingModel), false, SystemColors::withOpacity(Qt::white, 0.15),
            "Preparing model…", "" },
        { DictationPillState::of(Kind::success), false, SystemColors::withOpacity(green(), 0.5),
            "Transcription complete", "" },
        { DictationPillState::of(Kind::ttsSynthesizing), false, SystemColors::withOpacity(cyan(), 0.3),
            "Generating speech", "" },
        { DictationPillState::of(Kind::ttsPlaying), false, SystemColors::withOpacity(cyan(), 0.5), "Reading aloud",
            "Stops reading aloud" },
    };
    for (const auto& c : cases) {
        // A clock and a model of its own for each case keep the lagging drawn state of one row out
        // of the next.
        FakeClock fresh;
        UnifiedDictationPillModel m(&fresh);
        m.setReduceMotion(c.reduceMotion);
        m.setPill(pillOf(c.state));
        EXPECT_EQ(m.strokeColor(), c.stroke) << c.label.toStdString();
        EXPECT_EQ(m.accessibilityLabelText(), c.label);
        EXPECT_EQ(m.accessibilityHintText(), c.hint) << c.label.toStdString();
        EXPECT_EQ(m.showsBreathingOutline(), c.state.kind == Kind::idle && !c.reduceMotion);
    }
}

TEST_F(PillModelTest, HoverShowsTheHintOnlyOnTheCollapsedPill)
{
    set(DictationPillState::idle());
    model.handleHover(true);
    EXPECT_EQ(model.tooltipOpacity(), 1);
    EXPECT_DOUBLE_EQ(model.scale(), 1.15);
    set(DictationPillState::recording(0, {}));
    // The pointer has not left the pill. The expansion alone must take the tooltip and the
    // enlargement away.
    EXPECT_EQ(model.tooltipOpacity(), 0);
    EXPECT_DOUBLE_EQ(model.scale(), 1.0);
    EXPECT_FALSE(model.showsHint());

    // With the hint switched off the pill still grows under the pointer; only the tooltip stays
    // hidden.
    UnifiedDictationPillModel quiet(&clock);
    quiet.setPill(pillOf(DictationPillState::idle(), false));
    quiet.handleHover(true);
    EXPECT_EQ(quiet.tooltipOpacity(), 0);
    EXPECT_DOUBLE_EQ(quiet.scale(), 1.15);
}

TEST_F(PillModelTest, AClickStartsOrStopsThroughTheGivenActions)
{
    QStringList calls;
    UnifiedDictationPill pill = pillOf(DictationPillState::idle());
    pill.onTap = [&] { calls << "tap"; };
    model.setPill(pill);
    // The idle pill looks only for its idle action: the general one is set and must not stand in
    // for it. Calling an empty std::function would throw, so the model has to check first.
    model.handleTap();
    EXPECT_TRUE(calls.isEmpty()) << "no idle action given";
    pill.onIdleTap = [&] { calls << "idle"; };
    model.setPill(pill);
    model.handleTap();
    // Any click on this state must go to the general action although the idle one is still set.
    pill.state = DictationPillState::of(Kind::ttsPlaying);
    model.setPill(pill);
    model.handleTap();
    EXPECT_EQ(calls, QStringList({ "idle", "tap" }));
}

TEST(PillComponentsTest, WaveformBarsAndBreathingOutline)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A level is limited to 0..1 and mapped to 4 + 20 * level, so 0.5 gives 14 and 1.5 gives 24.
    // Negative and not-a-number levels fall to the minimum of 4, and short input is not filled up.
    EXPECT_EQ(
        PillComponents::waveformBarHeights({ 0, 0.5, 1.5, -0.2, nan }, false), QList<double>({ 4, 14, 24, 4, 4 }));
    EXPECT_EQ(PillComponents::waveformBarHeights({}, false), QList<double>());
    QList<double> twelve;
    for (int i = 0; i < 12; ++i)
        twelve << i * 0.125;
    // Only the newest eight levels are kept. The first of them is 4 * 0.125 = 0.5, which gives 14,
    // and from the level 1.0 on the bars stay at 24.
    EXPECT_EQ(PillComponents::waveformBarHeights(twelve, false), QList<double>({ 14, 16.5, 19, 21.5, 24, 24, 24, 24 }));
    // With the flag set the levels have no influence: a single one still gives eight equal bars.
    EXPECT_EQ(PillComponents::waveformBarHeights({ 0.9 }, true), QList<double>(8, 10.0));

    const auto capsule = PillComponents::breathingCapsule(QSizeF(44, 8), 1);
    ASSERT_TRUE(capsule);
    // The outline lies half a unit inside the pill on each side, which leaves 44 - 1 by 8 - 1. The
    // radius is half of that height, so the ends are full half circles.
    EXPECT_EQ(capsule->rect, QRectF(0.5, 0.5, 43, 7));
    EXPECT_DOUBLE_EQ(capsule->radius, 3.5);
    EXPECT_FALSE(PillComponents::breathingCapsule(QSizeF(0, 0), 1));
}

} // namespace corvane::test

namespace corvane::test {

namespace {

// Ties the two tests at the end together: the desktop test hands it to its child, and NoticeChild
// skips itself when it is empty.
const char* noticeChildVariable = "CORVANE_PILL_NOTICE_CHILD";

// Shared by the wrapping test and the desktop test, which looks the notification up by exactly
// this text.
const QString refusedNotice
    = QStringLiteral("This window does not accept typed text; your text is on the clipboard — press Ctrl+V.");

} // namespace

// A notice is drawn whole: the pill grows into a card of wrapped lines that
// stays inside its frame, never one clipped line.
TEST_F(DictationPillPanelTest, ANoticeWrapsWholeInsideTheFrame)
{
    for (const QString& text : { refusedNotice,
             QStringLiteral("Corvane could not confirm that the text arrived; it is also on the clipboard — press "
                            "Ctrl+V if it is missing.") }) {
        SCOPED_TRACE(text.toStdString());
        // A bare view without a panel is enough here, as only the geometry and the accessible
        // interface are examined.
        UnifiedDictationPillView view(&clock);
        view.model().setPill(pillOf(DictationPillState::notice(text), false));
        const QRectF frame(0, 0, UnifiedDictationPillView::frameWidth, UnifiedDictationPillView::frameHeight);
        ASSERT_TRUE(waitUntil([&] { return view.pillRect().height() > 40; }, 5000)) << "one line is too short";
        // Starts as a null rectangle, which the grown pill cannot equal, so at least two looks are
        // needed. Two equal ones in a row mean that the growth has ended.
        QRectF last;
        ASSERT_TRUE(waitUntil(
            [&] {
                const QRectF now = view.pillRect();
                const bool still = now == last;
                last = now;
                return still;
            },
            5000));
        EXPECT_TRUE(frame.contains(last)) << last.width() << " x " << last.height();
        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&view);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->role(), QAccessible::Notification);
        EXPECT_EQ(access->text(QAccessible::Name), text) << "the whole text, no title before it";
    }
}

// The child: the real pill panel under the overlay controller, on a fake
// clock; "notice <text>" shows a notice, "advance <ms>" moves the clock.
TEST_F(DictationPillPanelTest, NoticeChild)
{
    // In an ordinary run of the suite nobody would send commands, so the test must not start
    // waiting for them.
    if (qEnvironmentVariable(noticeChildVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    DictationOverlayController::Dependencies d;
    d.defaults = &defaults;
    d.clock = &clock;
    d.makeWindow = [this]() -> std::unique_ptr<DictationPillWindow> { return makePanel(); };
    DictationOverlayController overlay(d);
    // The resting pill first: an application joins the accessibility tree
    // with its first window.
    overlay.showIdle();
    // The overlay hands out its window through the pill window interface, so a dynamic cast is
    // needed to reach the widget behind it.
    auto* window = dynamic_cast<QWidget*>(overlay.window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The prefixes are 7 and 8 characters long with their space, which is where the offsets into
    // the line come from.
    serveCommands([&](const QByteArray& line) {
        if (line.startsWith("notice "))
            overlay.showNotice(QString::fromUtf8(line.mid(7)));
        else if (line.startsWith("advance "))
            clock.advance(line.mid(8).toLongLong());
        // Lets the effects of a command take place before the answer goes out, so the parent does
        // not read a stale state.
        QCoreApplication::processEvents();
        printJsonLine({ { "state",
            QJsonObject {
                { "notice", overlay.pillState().kind == Kind::notice }, { "visible", overlay.isVisible() } } } });
    });
}

// What a screen reader finds: while a notice shows, the pill is a
// notification named by the notice's whole text, announced at once; it
// stays at least six seconds and goes when its time is up.
TEST(DictationPillNoticeDesktop, ANoticeIsANotificationWithItsWholeTextForItsTime)
{
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    // The last argument names the test to run in the child, so it has to change together with that
    // fixture or test name.
    DesktopChild child(session, noticeChildVariable, QStringLiteral("DictationPillPanelTest.NoticeChild"));
    ASSERT_GT(child.pid, 0);
    ASSERT_FALSE(child.app.isNull());
    EXPECT_TRUE(child.ask("notice " + refusedNotice.toUtf8(), QStringLiteral("state"))["notice"].toBool());
    // Searches again at each call instead of keeping a node, since the object may come and go in
    // the other process. Either of the two role names counts as a notification.
    const auto notification = [&] {
        // The name first: it drops what libatspi cached of the object.
        return child.app.find([](const AtspiNode& n) {
            return n.name() == refusedNotice
                && (n.roleName() == QStringLiteral("notification") || n.roleName() == QStringLiteral("alert"));
        });
    };
    // Lists all roles and names for the failure message, to show what was found instead.
    const auto tree = [&] {
        QStringList all;
        for (const AtspiNode& n : child.app.findAll([](const AtspiNode&) { return true; }, false))
            all << n.roleName() + QStringLiteral(" '") + n.name() + QLatin1Char('\'');
        return all.join(QStringLiteral(" | ")).toStdString();
    };
    // The accessibility tree is filled from another process after the command has been answered,
    // so it has to be polled.
    ASSERT_TRUE(waitUntil([&] { return !notification().isNull(); }, 10000)) << tree();
    EXPECT_EQ(notification().description(), QStringLiteral("Dismisses the message"));

    child.ask("advance 5900", QStringLiteral("state"));
    EXPECT_FALSE(notification().isNull()) << "gone before six seconds";
    // 5900 + 2200 = 8100 ms after the notice it must be over, so its time may lie anywhere from
    // just above 5900 ms up to that.
    const QJsonObject after = child.ask("advance 2200", QStringLiteral("state"));
    EXPECT_FALSE(after["notice"].toBool());
    // The pill draws its last state until it has closed.
    child.ask("advance 500", QStringLiteral("state"));
    // The 500 ms before this exceed the 350 ms for which a closing pill keeps its old content.
    EXPECT_TRUE(waitUntil([&] { return notification().isNull(); }, 5000)) << tree();
}

} // namespace corvane::test
