/*
 * Checks the recording overlay from its arithmetic up to the controller that shows and hides it.
 * The first tests call static and free functions for the smoothed levels, the meter's bars and the
 * stored place, and need no window. The rest share a fixture that joins settings, defaults, menus
 * and models as the application would, with a fake clock and a replaceable screen area. Saves,
 * fades and ticks move only when a test advances that clock, so the order of advancing, moving and
 * checking matters. The hover animation is the exception and is waited for in real time.
 */
#include "app/models/RecordingModel.h"
#include "app/overlay/MeetingRecordingOverlayController.h"
#include "app/overlay/MeetingRecordingWindow.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayRenderGate.h"
#include "app/overlay/PulsingRing.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "app/recording/WaveformLevels.h"
#include "app/settings/UISettings.h"
#include "app/ui/menubar/MainWindowOpening.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/app/dictation/DictationFakes.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QAccessible>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace corvane::test {

namespace {

// A stored place: x and y with the width and height of the area they were saved on. The parameters
// are QVariants so that a case can pass integers or a text where a double is usual.
QVariantMap widgetPlace(QVariant x, QVariant y, QVariant sw, QVariant sh)
{
    return { { "x", x }, { "y", y }, { "sw", sw }, { "sh", sh } };
}

// Motion is allowed unless a test sets the flag.
class RecordingWidgetMotion final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

} // namespace

TEST(WaveformLevelsTest, SmoothsTowardsEachValueWithTheFactorHeldToZeroToOne)
{
    const struct {
        const char* name;
        QList<double> levels;
        double factor;
        QList<double> expected;
    } cases[] = {
        { "factor 0.4", { 0, 1, 1 }, 0.4, { 0, 0.4, 0.64 } },
        { "factor 2 acts as 1", { 0.2, 0.9, 0.5 }, 2, { 0.2, 0.9, 0.5 } },
        { "a negative factor acts as 0", { 0.3, 0.9, 0.1 }, -1, { 0.3, 0.3, 0.3 } },
        { "empty", {}, 0.4, {} },
        { "one value", { 0.7 }, 0.4, { 0.7 } },
    };
    for (const auto& c : cases) {
        const QList<double> out = smoothWaveformLevels(c.levels, c.factor);
        // Stops here on a wrong size, as the loop below indexes both lists by the result's length.
        ASSERT_EQ(out.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-12) << c.name << " at " << i;
    }
}

TEST(VerticalRecordingWaveformTest, DrawsTheSmoothedTailAsBarsFromTopToBottom)
{
    const QSizeF canvas(VerticalRecordingWaveform::meterSize);
    const struct {
        const char* name;
        QList<double> levels;
        QList<double> ys;
    } cases[] = {
        { "none", {}, {} },
        { "one: at the top", { 0.5 }, { 0 } },
        { "four: the last flush with the bottom", { 0.5, 0.5, 0.5, 0.5 }, { 0, 9.6667, 19.3333, 29 } },
        { "five: the last four", { 0.5, 0.5, 0.5, 0.5, 0.5 }, { 0, 9.6667, 19.3333, 29 } },
    };
    for (const auto& c : cases) {
        const QList<QRectF> bars
            = VerticalRecordingWaveform::meterBars(VerticalRecordingWaveform::meterLevels(c.levels), canvas);
        ASSERT_EQ(bars.size(), c.ys.size()) << c.name;
        for (qsizetype i = 0; i < bars.size(); ++i) {
            // The expected places are written with four decimals, so the tolerance is wider than
            // for the other values.
            EXPECT_NEAR(bars[i].y(), c.ys[i], 1e-3) << c.name << " bar " << i;
            EXPECT_DOUBLE_EQ(bars[i].height(), 3) << c.name;
            EXPECT_NEAR(bars[i].center().x(), 8, 1e-9) << c.name << ": centred";
        }
    }

    // The last four smoothed values, not the last four levels.
    const QList<double> tail = VerticalRecordingWaveform::meterLevels({ 0, 1, 1, 1, 1 });
    ASSERT_EQ(tail.size(), 4);
    // Smoothing all five levels gives 0, 0.4, 0.64, 0.784, 0.8704, and the last four of these
    // start at 0.4. Cutting to four levels before smoothing would give 1 throughout.
    EXPECT_NEAR(tail[0], 0.4, 1e-12);
    EXPECT_NEAR(tail[3], 1 - 0.6 * 0.6 * 0.6 * 0.6, 1e-12);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values handed straight to meterBars are not cut to four, so all five get a bar. The width
    // has a floor of 5.2, which 0.05 does not rise above, and ends at the canvas's 16, where 7 is
    // held. A NaN takes the floor, so no broken rectangle reaches the painter.
    const QList<QRectF> limits = VerticalRecordingWaveform::meterBars({ 0.0, 0.05, 1.0, 7.0, nan }, canvas);
    const double widths[] = { 5.2, 5.2, 16, 16, 5.2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(limits[i].width(), widths[i], 1e-9) << "value " << i;
}

// The left edge is scaled by the new width over the stored one, and the distance from the bottom
// by the heights. On the wide area x is 700 * 2800 / 1400 = 1400 and y is 1000 - 150 - 425 = 425.
// The result is then held inside the area, and a stored place that can't be used gives the
// default.
TEST(MeetingRecordingPositionTest, ScalesTheStoredPlaceToTheAreaAndKeepsItInside)
{
    const QSize window = MeetingRecordingWindow::contentSize;
    const QRect wide(0, 0, 2800, 1000);
    // The area starts at (100, 30) and not at the origin, so leaving out its offset would show in
    // the results.
    const QRect area(100, 30, 1400, 900);
    // Default: 16 from the right, centred: x = 1400 + 100 - 40 - 16, y = 30 + (900 - 150) / 2.
    const QPoint standard(1444, 405);
    // Past the top edge: 30 + 900 - 150 - 880 is -100, held to 30. On the area smaller than the
    // window both sides can't fit, so the right and top limits win: x is 30 - 40 = -10 and y is 0.
    // The last cases all fall back to the default: nothing stored, a size of zero or less, a
    // missing key, a text and a NaN.
    const struct {
        const char* name;
        QRect area;
        std::optional<QVariantMap> stored;
        QPoint expected;
    } cases[] = {
        { "x 700 of 1400 on a 2800-wide area", wide, widgetPlace(700.0, 425.0, 1400.0, 1000.0), { 1400, 425 } },
        { "same area", area, widgetPlace(300.0, 200.0, 1400.0, 900.0), { 400, 30 + 900 - 150 - 200 } },
        { "integers are numbers too", area, widgetPlace(300, 200, 1400, 900), { 400, 580 } },
        { "past the right edge", area, widgetPlace(1390.0, 200.0, 1400.0, 900.0), { 100 + 1400 - 40, 580 } },
        { "past the top edge", area, widgetPlace(300.0, 880.0, 1400.0, 900.0), { 400, 30 } },
        { "left of the area", area, widgetPlace(-80.0, 200.0, 1400.0, 900.0), { 100, 580 } },
        { "below the area", area, widgetPlace(300.0, -40.0, 1400.0, 900.0), { 400, 30 + 900 - 150 } },
        { "larger than the area: right and top edges meet", QRect(0, 0, 30, 100), widgetPlace(5.0, 5.0, 30.0, 100.0),
            { -10, 0 } },
        { "nothing stored", area, std::nullopt, standard },
        { "sw 0", area, widgetPlace(300.0, 200.0, 0.0, 900.0), standard },
        { "sh below 0", area, widgetPlace(300.0, 200.0, 1400.0, -1.0), standard },
        { "a missing key", area, QVariantMap { { "x", 1.0 }, { "y", 1.0 }, { "sw", 1400.0 } }, standard },
        { "a text", area, widgetPlace(QStringLiteral("300"), 200.0, 1400.0, 900.0), standard },
        { "not a number", area, widgetPlace(std::numeric_limits<double>::quiet_NaN(), 1.0, 1400.0, 900.0), standard },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingRecordingWindow::restoredPosition(c.area, window, c.stored), c.expected) << c.name;

    // The stored meaning: left edge from the left, bottom edge up from the bottom.
    const auto stored = MeetingRecordingWindow::savedPosition(area, QPoint(400, 500), window);
    ASSERT_TRUE(stored);
    // x is 400 - 100 = 300. The area's bottom is at 30 + 900 = 930 and the window's at 500 + 150 =
    // 650, so y is 280.
    EXPECT_EQ(*stored, widgetPlace(300.0, 930.0 - 650.0, 1400.0, 900.0));
    // Saving and restoring on the same area have to cancel out, or the window would creep with
    // each restart.
    EXPECT_EQ(MeetingRecordingWindow::restoredPosition(area, window, stored), QPoint(400, 500));
    // An area without height gives nothing to store, since restoring divides by the stored size.
    EXPECT_FALSE(MeetingRecordingWindow::savedPosition(QRect(0, 0, 1400, 0), QPoint(), window));
}

// The parts the window and the controller depend on. They are handed over as pointers to the
// members, so a window or controller made in a test body is destroyed before them. The order of
// the members matters too: the settings are built from the defaults, and the defaults from a path
// in the test's home.
class MeetingRecordingWidgetTest : public ::testing::Test {
protected:
    // The area is asked for through a function that reads the member at each call, so a test
    // changes the screen layout by assigning to it.
    MeetingRecordingWindow::Dependencies windowDeps()
    {
        MeetingRecordingWindow::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.menuActions = &menuActions;
        d.availableArea = [this] { return area; };
        d.translucent = false;
        return d;
    }
    // The controller gets the setting itself and not its value, so switching it off during a
    // recording is seen at the next tick. The window shares the same fake clock.
    std::unique_ptr<MeetingRecordingOverlayController> makeController()
    {
        MeetingRecordingOverlayController::Dependencies d;
        d.clock = &clock;
        d.showRecordingOverlay = &ui.showRecordingOverlay;
        d.animations = &motion;
        d.window = windowDeps();
        return std::make_unique<MeetingRecordingOverlayController>(d);
    }
    RecordingOverlaySource source() { return { &recording, &liveAudio }; }
    // Reads the defaults directly, so it shows what has been saved and not what the window
    // remembers. It is empty when no place is stored.
    std::optional<QVariantMap> stored() const
    {
        return defaults.dictionary(QString::fromLatin1(MeetingRecordingWindow::positionKey));
    }

    // Comes first because the defaults file lies in this folder.
    TestHome home;
    FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    NoLoginItem loginItem;
    UISettings ui { defaults, loginItem };
    QMainWindow mainWindow;
    // The tray's opener shows the window again once it is closed.
    MainWindowOpening opening { { &clock, [this] { return QWidgetList { &mainWindow }; } } };
    OverlayMenuActions menuActions { { &ui, [this] {
                                          opening.setMainWindowOpener([this] { mainWindow.show(); });
                                          opening.openMainWindow();
                                      } } };
    RecordingWidgetMotion motion;
    RecordingModel recording;
    LiveAudioModel liveAudio { clock };
    // An empty value stands for having no screen. With this area the 40 by 150 window goes to
    // (1344, 375) by default.
    std::optional<QRect> area = QRect(0, 0, 1400, 900);
    // Counts the calls of the stop handler that tests pass in.
    int stops = 0;
};

// Both menus are built the same way, so the table pairs each builder with the setting it toggles
// and the key that setting is stored under.
TEST_F(MeetingRecordingWidgetTest, MenusHoldTheToggleASeparatorAndTheOpenItem)
{
    using Builder = QMenu* (OverlayMenuActions::*)(QWidget*);
    const struct {
        const char* name;
        Builder build;
        Setting<bool>& setting;
        const char* key;
    } menus[] = {
        { "recording widget", &OverlayMenuActions::makeRecordingWidgetMenu, ui.showRecordingOverlay,
            "settings.showRecordingOverlay" },
        { "dictation pill", &OverlayMenuActions::makeDictationPillMenu, ui.showDictationHint,
            "settings.showDictationHint" },
    };
    for (const auto& m : menus) {
        EXPECT_TRUE(m.setting.value()) << m.name << ": on by default";
        // The value expected after the toggle, so the menu must first show its opposite. The first
        // round goes from on to off and the second back to on, which leaves the setting as it
        // began.
        for (bool expected : { false, true }) {
            // Built without a parent, so the test owns the menu and has to delete it.
            std::unique_ptr<QMenu> menu((menuActions.*m.build)(nullptr));
            const QList<QAction*> items = menu->actions();
            ASSERT_EQ(items.size(), 3) << m.name;
            EXPECT_TRUE(items[0]->isCheckable());
            EXPECT_EQ(items[0]->isChecked(), !expected) << m.name;
            EXPECT_TRUE(items[1]->isSeparator());
            EXPECT_EQ(items[2]->text(), QStringLiteral("Open Corvane"));
            items[0]->trigger();
            // Triggering the item must change both the stored value and the live setting, as other
            // parts read the one or the other.
            EXPECT_EQ(defaults.value(QString::fromLatin1(m.key)), QVariant(expected)) << m.name;
            EXPECT_EQ(m.setting.value(), expected) << m.name;
        }
        // Changed elsewhere: the next menu shows it.
        m.setting.set(false);
        // A menu reads the setting as it is built, so a change made elsewhere shows without any
        // link to an older menu.
        std::unique_ptr<QMenu> menu((menuActions.*m.build)(nullptr));
        EXPECT_FALSE(menu->actions()[0]->isChecked()) << m.name;
        m.setting.set(true);
    }

    // The open item brings a hidden or minimised main window forward.
    mainWindow.resize(600, 400);
    // The two states differ: a hidden window has to be shown, while a minimised one counts as
    // visible and has to be restored. Hence the two checks below.
    for (bool minimised : { false, true }) {
        if (minimised) {
            mainWindow.show();
            mainWindow.showMinimized();
        } else {
            mainWindow.hide();
        }
        std::unique_ptr<QMenu> menu(menuActions.makeRecordingWidgetMenu(nullptr));
        menu->actions()[2]->trigger();
        EXPECT_TRUE(mainWindow.isVisible()) << minimised;
        EXPECT_FALSE(mainWindow.isMinimized()) << minimised;
    }
}

TEST_F(MeetingRecordingWidgetTest, TheWindowFloatsWithoutFocusAndKeepsItsPlace)
{
    MeetingRecordingWindow window(windowDeps());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    // Qt::Tool shares bits with other window types, so the type has to be compared under the mask
    // and can't be tested as a single flag.
    EXPECT_EQ((flags & Qt::WindowType_Mask), Qt::Tool);
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window.size(), QSize(40, 150));
    EXPECT_TRUE(window.renderGate().isRenderable()) << "renderable at first";

    // Placed when it first gets content: the default place.
    window.setContent(std::make_unique<VerticalRecordingWidget>(&liveAudio, &window.renderGate(), nullptr, false));
    // 1400 - 40 - 16 = 1344 from the left and (900 - 150) / 2 = 375 from the top.
    EXPECT_EQ(window.pos(), QPoint(1400 - 40 - 16, (900 - 150) / 2));
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Moves are saved once, half a second after the last.
    int saves = 0;
    // Other keys change in the same defaults, so only the position's notices are counted.
    QObject::connect(&defaults, &UserDefaults::changed, &window, [&](const QString& key) {
        if (key == QLatin1String(MeetingRecordingWindow::positionKey))
            ++saves;
    });
    // Placing the window was itself a move. This lets a save still waiting for it run before the
    // count starts again at 0.
    clock.advance(1000);
    saves = 0;
    // The moves come 100 ms apart, and each starts the half second anew, so none is saved during
    // the loop although a full second passes.
    for (int i = 0; i < 10; ++i) {
        window.move(300 + i, 200);
        clock.advance(100);
    }
    EXPECT_EQ(saves, 0);
    // The loop ended 100 ms after the last move, so another 400 ms make up the half second.
    clock.advance(400);
    EXPECT_EQ(saves, 1);
    // The last move was to (309, 200). The window's bottom is at 350, which is 550 up from the
    // area's 900.
    EXPECT_EQ(stored(), widgetPlace(309.0, 900.0 - 350.0, 1400.0, 900.0));

    // A new layout with a saved place: restored at its share of the area.
    area = QRect(0, 0, 2800, 1800);
    window.screenParametersChanged();
    // Twice the area in both directions: x is 309 * 2 = 618 and y is 1800 - 150 - 550 * 2 = 550.
    EXPECT_EQ(window.pos(), QPoint(618, 1800 - 150 - 1100));

    // Without a saved place: stays while visible, else goes to the default.
    defaults.remove(QString::fromLatin1(MeetingRecordingWindow::positionKey));
    window.move(100, 100);
    area = QRect(0, 0, 1000, 800);
    window.screenParametersChanged();
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    // x 1200 lies outside the area, now 1000 wide, so the window can't be seen and goes to the
    // default place at (944, 325).
    window.move(1200, 100);
    window.screenParametersChanged();
    EXPECT_EQ(window.pos(), QPoint(1000 - 40 - 16, (800 - 150) / 2));

    // Without a screen nothing moves or is stored.
    clock.advance(1000);
    saves = 0;
    area.reset();
    window.restorePosition();
    window.savePosition();
    window.screenParametersChanged();
    EXPECT_EQ(saves, 0);
}

TEST_F(MeetingRecordingWidgetTest, DragsFromOutsideTheCentreAtHalfAlphaAndSavesOnRelease)
{
    MeetingRecordingWindow window(windowDeps());
    // The box around the centre is 20 by 20. In a window of 40 by 150 it begins at (10, 65); its
    // left and top edges belong to it, while x = 30 on the right is already outside.
    EXPECT_TRUE(MeetingRecordingWindow::isInDragExclusion(QPointF(20, 75), window.size()));
    EXPECT_TRUE(MeetingRecordingWindow::isInDragExclusion(QPointF(10, 65), window.size()));
    EXPECT_FALSE(MeetingRecordingWindow::isInDragExclusion(QPointF(30, 75), window.size()));
    EXPECT_FALSE(MeetingRecordingWindow::isInDragExclusion(QPointF(20, 64.5), window.size()));
    EXPECT_FALSE(MeetingRecordingWindow::isInDragExclusion(QPointF(20, 40), window.size()));

    window.setContent(std::make_unique<VerticalRecordingWidget>(&liveAudio, &window.renderGate(), nullptr, false));
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Runs the save left over from the first placement and then removes its result, so that a
    // stored place found later can only come from the drag.
    clock.advance(1000);
    defaults.remove(QString::fromLatin1(MeetingRecordingWindow::positionKey));

    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 75));
    EXPECT_FALSE(window.isDragging()) << "the centre starts no drag";
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(20, 75));
    EXPECT_DOUBLE_EQ(window.alpha(), 1);

    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(window.isDragging());
    EXPECT_DOUBLE_EQ(window.alpha(), 0.5);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(window.isDragging());
    // The target is checked and not the current alpha, which is still on its way back from 0.5.
    EXPECT_DOUBLE_EQ(window.targetAlpha(), 1) << "back to full over 0.2 s";
    // The clock has not moved since the press, so this save can't be the delayed one and must come
    // from the release itself.
    EXPECT_TRUE(stored()) << "saved on release";

    // A release the window manager kept: the debounced move ends the drag.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
    // Stands for a drag the window manager has taken over: the window moves, but no release event
    // ever reaches it. Without the end at the delayed save it would stay at half alpha.
    window.move(window.pos() + QPoint(-30, 10));
    clock.advance(500);
    EXPECT_FALSE(window.isDragging());
    EXPECT_DOUBLE_EQ(window.targetAlpha(), 1);

    // The menu comes from the actions, fresh each time.
    std::unique_ptr<QMenu> menu(window.makeMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Show Recording Overlay"));
}

// Each hide has an id, and the order-out that follows 0.4 s later takes effect only while that
// hide is still the current one. A show in between clears the id, which is what keeps the late
// order-out from removing a window that is wanted again.
TEST_F(MeetingRecordingWidgetTest, ShowAndHideFadeAndALateOrderOutDoesNothing)
{
    auto controller = makeController();
    // Before any show.
    controller->hide();
    // A hide without a window starts no operation and creates no window.
    EXPECT_FALSE(controller->isHiding());
    EXPECT_FALSE(controller->hideOperationID());
    EXPECT_EQ(controller->overlayWindow(), nullptr);

    recording.setIsRecording(true);
    controller->show(source(), [this] { ++stops; });
    MeetingRecordingWindow* window = controller->overlayWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->alpha(), 1) << "not fading out: at full alpha at once";
    EXPECT_TRUE(controller->hasUpdateTimer());
    ASSERT_NE(window->content(), nullptr);
    // The widget's stop button calls the handler given to show, which is how the overlay ends a
    // recording it does not control itself.
    window->content()->stopButton()->click();
    EXPECT_EQ(stops, 1);

    // Hide twice: one fade, one operation.
    controller->hide();
    const auto operation = controller->hideOperationID();
    ASSERT_TRUE(operation);
    EXPECT_TRUE(controller->isHiding());
    // The tick stops as soon as the hide begins, so it can't start a second one during the fade.
    EXPECT_FALSE(controller->hasUpdateTimer());
    EXPECT_DOUBLE_EQ(window->targetAlpha(), 0);
    controller->hide();
    // The same id shows that the second call joined the running hide and did not start the 0.4 s
    // again.
    EXPECT_EQ(controller->hideOperationID(), operation);

    // Shown again within 0.4 s: fades in from 0 and stays.
    clock.advance(200);
    controller->show(source(), [this] { ++stops; });
    EXPECT_FALSE(controller->isHiding());
    EXPECT_FALSE(controller->hideOperationID());
    // The fade in starts from 0, wherever the interrupted fade out had got to.
    EXPECT_DOUBLE_EQ(window->alpha(), 0);
    EXPECT_DOUBLE_EQ(window->targetAlpha(), 1);
    // Now 500 ms after the hide, past the point at which the window would have been ordered out.
    clock.advance(300);
    EXPECT_TRUE(window->isVisible()) << "the order-out was voided";
    EXPECT_EQ(controller->overlayWindow(), window) << "one window for the controller's life";

    // A hide that runs its course orders the window out at full alpha.
    controller->hide();
    // One millisecond before and then exactly at 400 ms, to pin down when the window goes.
    clock.advance(399);
    EXPECT_TRUE(window->isVisible());
    clock.advance(1);
    EXPECT_FALSE(window->isVisible());
    // The alpha is put back once the window is out of sight, so the next show does not begin with
    // an invisible window.
    EXPECT_DOUBLE_EQ(window->alpha(), 1);
    EXPECT_FALSE(controller->isHiding());
    EXPECT_FALSE(window->renderGate().isRenderable()) << "ordered out: the meter pauses";

    controller->show(source(), [] {});
    EXPECT_TRUE(window->renderGate().isRenderable()) << "every show opens the gate";
}

// Nothing tells the controller directly that the recording has ended or the setting has changed.
// Its timer looks at both once a second and calls the hide itself, so the overlay can stay up to a
// second longer.
TEST_F(MeetingRecordingWidgetTest, TheTickHidesOnceTheRecordingEndsOrTheSettingGoesOff)
{
    for (bool byTheSetting : { false, true }) {
        auto controller = makeController();
        recording.setIsRecording(true);
        ui.showRecordingOverlay.set(true);
        controller->show(source(), [] {});
        // Stops halfway between two ticks. The ticks so far found the recording and the setting on
        // and left the window alone.
        clock.advance(2500);
        EXPECT_FALSE(controller->isHiding()) << "recording on, setting on";
        if (byTheSetting)
            ui.showRecordingOverlay.set(false);
        else
            recording.setIsRecording(false);
        // The next tick, within the second, starts the fade.
        clock.advance(600);
        EXPECT_TRUE(controller->isHiding()) << byTheSetting;
        // The tick came 500 ms into the last step, so 100 ms of the fade have passed and another
        // 400 complete it.
        clock.advance(400);
        EXPECT_FALSE(controller->overlayWindow()->isVisible()) << byTheSetting;
    }
    ui.showRecordingOverlay.set(true);
}

TEST_F(MeetingRecordingWidgetTest, AClosedGateKeepsTheMeterFromTheLevels)
{
    OverlayRenderGate gate;
    QSignalSpy changes(&gate, &OverlayRenderGate::renderableChanged);
    // The gate starts open, so opening it again changes nothing and must send no signal.
    gate.setRenderable(true);
    EXPECT_EQ(changes.size(), 0) << "no change, no notice";

    VerticalRecordingWaveform meter(&liveAudio, &gate);
    liveAudio.setAudioLevels({ 0.2, 0.8, 0.4 });
    EXPECT_EQ(meter.levels().size(), 3);
    // The number of reads so far, against which the paused meter is compared.
    const qint64 reads = meter.levelReads();

    gate.setRenderable(false);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(meter.levels().isEmpty());
    // A grab forces a paint, and the new levels that follow would usually cause an update. Neither
    // may reach the model's levels while the gate is closed.
    meter.grab();
    liveAudio.setAudioLevels({ 0.9, 0.9, 0.9, 0.9, 0.9 });
    meter.grab();
    EXPECT_EQ(meter.levelReads(), reads) << "no level read while paused";

    gate.setRenderable(true);
    // Opening the gate is enough to fetch the current levels, without waiting for the next change.
    // Five were set during the pause, and the last four are kept.
    EXPECT_EQ(meter.levels().size(), 4);
    EXPECT_GT(meter.levelReads(), reads);
}

TEST_F(MeetingRecordingWidgetTest, TheWidgetsCapsuleGripRingAndTexts)
{
    OverlayRenderGate gate;
    // The indicator's name speaks of whole seconds and cuts the rest off, so 83.9 must read as 83
    // and not 84.
    liveAudio.setRecordingDuration(83.9);
    for (bool reduce : { false, true }) {
        VerticalRecordingWidget widget(
            &liveAudio, &gate, [this] { ++stops; }, reduce);
        widget.resize(40, 150);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // The resting capsule, 106 high and centred in the 150 of the widget, starts at y = 75 -
        // 53 = 22. The places of the children below build on that.
        EXPECT_EQ(widget.capsuleRect().size(), QSizeF(36, 106));
        EXPECT_EQ(widget.capsuleRect().center(), QPointF(20, 75));
        EXPECT_EQ(widget.ring()->isVisible(), !reduce) << "a still ring with reduce motion";
        if (!reduce) {
            EXPECT_TRUE(widget.ring()->isPulsing());
            EXPECT_EQ(widget.ring()->style().durationMs, 1200);
            EXPECT_DOUBLE_EQ(widget.ring()->style().maxScale, 1.5);
            EXPECT_DOUBLE_EQ(widget.ring()->style().startOpacity, 0.8);
        }
        EXPECT_EQ(widget.meter()->size(), QSize(16, 32));
        QAccessibleInterface* meterAccess = QAccessible::queryAccessibleInterface(widget.meter());
        ASSERT_NE(meterAccess, nullptr);
        EXPECT_TRUE(meterAccess->state().invisible) << "hidden from assistive technology";
        EXPECT_EQ(widget.stopButton()->size(), QSize(20, 20));
        EXPECT_EQ(widget.indicator()->size(), QSize(18, 18));
        EXPECT_EQ(widget.indicator()->accessibleName(), QStringLiteral("Recording meeting, 83 seconds"));
        EXPECT_EQ(widget.stopButton()->accessibleName(), QStringLiteral("Stop meeting recording"));
        EXPECT_EQ(widget.stopButton()->accessibleDescription(),
            QStringLiteral("Stops the recording and transcribes it"));
        // Top to bottom, 8 apart, 10 from the capsule's top.
        EXPECT_EQ(widget.indicator()->y(), 22 + 10);
        // The indicator's 10 + 18 and a gap of 8 give 36; the meter's 32 and another 8 then give
        // 76 for the button. Its 20 and a margin of 10 complete the 106.
        EXPECT_EQ(widget.meter()->y(), 22 + 36);
        EXPECT_EQ(widget.stopButton()->y(), 22 + 76);

        widget.setHovered(true);
        // The hover animation runs on real time and not on the fixture's clock, so the test has to
        // wait for it, with some time to spare.
        QTest::qWait(VerticalRecordingWidget::hoverMs + 100);
        EXPECT_DOUBLE_EQ(widget.gripProgress(), 1);
        // Hovering makes room for the grip: the capsule grows by 1 in width and 31 in height,
        // still within the widget's 40 by 150.
        EXPECT_EQ(widget.capsuleRect().size(), QSizeF(37, 137));
        EXPECT_NEAR(widget.gripRect().bottom() + 10, widget.capsuleRect().bottom(), 1e-9);
        widget.setHovered(false);
        QTest::qWait(VerticalRecordingWidget::hoverMs + 100);
        EXPECT_EQ(widget.capsuleRect().size(), QSizeF(36, 106));
    }
    liveAudio.setRecordingDuration(84.2);
    VerticalRecordingWidget widget(&liveAudio, &gate, nullptr, false);
    // Set after the widget was built: the name has to follow the model and not keep the duration
    // it started with.
    liveAudio.setRecordingDuration(85.0);
    EXPECT_EQ(widget.indicator()->accessibleName(), QStringLiteral("Recording meeting, 85 seconds"));
}

} // namespace corvane::test
