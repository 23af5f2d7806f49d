/*
 * Checks the tour's logic without widgets: moving through pages, skipping, storing the chosen
 * hotkey, and the timed flags and progress bar of each page. TourModel keeps the picker's choice
 * to itself until the last page's advance(), which hands it to the fixture's real hotkey manager,
 * and through it to the file, before completing. Time moves only through the fake clock, so flags
 * can be checked to the millisecond and leftover timers counted.
 */
#include "app/ui/onboarding/TourModel.h"
#include "app/look/SystemColors.h"
#include "tests/app/ui/onboarding/TourFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <X11/X.h>
#include <X11/keysym.h>

namespace corvane::test {
namespace {

using Flag = TourSlideModel::Flag;
using Mode = DictationHotkeyMode;

class TourModelTest : public TourFixture {
protected:
    std::unique_ptr<TourModel> makeTour()
    {
        TourModel::Dependencies deps;
        deps.hotkeys = hotkeys.get();
        deps.clock = &clock;
        deps.onComplete = [this] { ++completions; };
        return std::make_unique<TourModel>(std::move(deps));
    }
    // Three advances lead from page 0 to page 3. One more would store the hotkey and complete the
    // tour, so the loop stops short of that.
    static void toLastPage(TourModel& tour)
    {
        for (int i = 0; i < TourModel::lastPage; ++i)
            tour.advance();
    }

    int completions = 0;
};

TEST_F(TourModelTest, GetStartedStoresAltSpaceOverAnotherHotkeyAndRestartsTheListener)
{
    auto tour = makeTour();
    EXPECT_EQ(tour->currentPage(), 0);
    EXPECT_TRUE(tour->showsSkip());
    EXPECT_STREQ(tour->mainButtonKey(), "onboarding.next");
    EXPECT_TRUE(tour->mainButtonHasArrow());
    EXPECT_EQ(tour->currentAccentColor(), SystemColors::red());
    for (int page = 1; page <= 3; ++page) {
        tour->advance();
        EXPECT_EQ(tour->currentPage(), page);
        EXPECT_EQ(completions, 0);
    }
    EXPECT_FALSE(tour->showsSkip());
    EXPECT_STREQ(tour->mainButtonKey(), "onboarding.get_started");
    EXPECT_FALSE(tour->mainButtonHasArrow());
    EXPECT_EQ(tour->currentAccentColor(), SystemColors::blue());
    // Nothing reached the manager while the pages went by.
    EXPECT_EQ(hotkeys->currentHotkey(), earlierHotkey);

    tour->advance();
    EXPECT_EQ(completions, 1);
    // The raw JSON is checked as well as the decoded hotkey, which pins the key names and numbers
    // on disk: 524288 is the stored form of HotkeyConfig::option.
    const QJsonObject stored = QJsonDocument::fromJson(storedJson()).object();
    EXPECT_EQ(stored.value(QStringLiteral("keyCode")).toInt(), 49);
    EXPECT_EQ(stored.value(QStringLiteral("modifiers")).toInteger(), 524288);
    EXPECT_EQ(stored.value(QStringLiteral("mode")).toString(), QStringLiteral("tapOrHold"));
    EXPECT_EQ(hotkeys->currentHotkey(), (HotkeyConfig { 49, HotkeyConfig::option, Mode::tapOrHold }));
    // The restarted listener grabs Alt+Space now, not the earlier chord.
    ASSERT_TRUE(hotkeys->isListening());
    const QList<KeyboardGrab> grabs = hotkeys->desiredGrabs();
    // Key code 49 with option becomes a grab of XK_space with Mod1Mask, and code 40 with Control
    // and Shift was XK_k. Checking both shows that the new chord came in and the old one was let
    // go.
    EXPECT_TRUE(grabs.contains(KeyboardGrab { XK_space, Mod1Mask }));
    EXPECT_FALSE(grabs.contains(KeyboardGrab { XK_k, ControlMask | ShiftMask }));

    // A second press is not guarded: it completes (and stores) again.
    tour->advance();
    EXPECT_EQ(completions, 2);
}

TEST_F(TourModelTest, TheChosenPresetOrRecordedShortcutIsStoredExactly)
{
    // Each case covers a different rule for the mode: preset 1 brings its own hold mode without
    // setMode(), while preset 3 and a recorded shortcut keep the mode that was set before them.
    const struct {
        const char* name;
        std::function<void(HotkeyPickerModel&)> choose;
        HotkeyConfig expected;
    } cases[] = {
        { "Alt key alone", [](HotkeyPickerModel& p) { p.selectPreset(1); }, { 58, HotkeyConfig::option, Mode::hold } },
        { "Ctrl+Alt+Space held",
            [](HotkeyPickerModel& p) {
                p.setMode(Mode::hold);
                p.selectPreset(3);
            },
            { 49, HotkeyConfig::control | HotkeyConfig::option, Mode::hold } },
        { "recorded Super+K",
            [](HotkeyPickerModel& p) {
                p.startRecording();
                EXPECT_TRUE(p.handleKeyPress(Qt::Key_K, Qt::MetaModifier));
            },
            { 40, HotkeyConfig::command, Mode::tapOrHold } },
        { "recorded Ctrl+Shift+7, hold kept",
            [](HotkeyPickerModel& p) {
                p.setMode(Mode::hold);
                p.startRecording();
                EXPECT_TRUE(p.handleKeyPress(Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier));
            },
            { 26, HotkeyConfig::control | HotkeyConfig::shift, Mode::hold } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has stored its own hotkey, so the known one is put back before the next
        // tour is built.
        hotkeys->setCurrentHotkey(earlierHotkey);
        auto tour = makeTour();
        toLastPage(*tour);
        c.choose(tour->picker());
        EXPECT_EQ(tour->selectedHotkey(), c.expected);
        // Choosing in the picker changes only the tour's selection; the manager keeps the earlier
        // hotkey until the last advance().
        EXPECT_EQ(hotkeys->currentHotkey(), earlierHotkey);
        tour->advance();
        EXPECT_EQ(storedHotkey(), c.expected);
        EXPECT_EQ(hotkeys->currentHotkey(), c.expected);
    }
}

TEST_F(TourModelTest, SkipOnTheFirstThreePagesStoresNothingAndCompletes)
{
    const QByteArray before = storedJson();
    for (int page = 0; page < TourModel::lastPage; ++page) {
        SCOPED_TRACE(page);
        auto tour = makeTour();
        for (int i = 0; i < page; ++i)
            tour->advance();
        // A different preset is chosen first, so that a skip that stored the selection would
        // change the file and fail the comparison below.
        tour->picker().selectPreset(2);
        ASSERT_TRUE(tour->showsSkip());
        // The count grows over all the passes, so each one compares with its value just before the
        // skip.
        const int done = completions;
        tour->skip();
        EXPECT_EQ(completions, done + 1);
        EXPECT_EQ(storedJson(), before);
        EXPECT_EQ(hotkeys->currentHotkey(), earlierHotkey);
    }
}

TEST_F(TourModelTest, ThePageContainerCanMoveThePageAndTheButtonsFollow)
{
    auto tour = makeTour();
    QList<int> seen;
    QObject::connect(tour.get(), &TourModel::currentPageChanged, [&](int page) { seen << page; });
    tour->setCurrentPage(2);
    EXPECT_EQ(tour->currentAccentColor(), SystemColors::orange());
    // A page beyond the end is limited to the last one: 7 becomes 3, and the signal carries 3 as
    // well, as the recorded list shows.
    tour->setCurrentPage(7);
    EXPECT_EQ(tour->currentPage(), 3);
    EXPECT_FALSE(tour->showsSkip());
    tour->setCurrentPage(1);
    EXPECT_EQ(tour->currentAccentColor(), SystemColors::purple());
    EXPECT_EQ(seen, QList<int>({ 2, 3, 1 }));
}

TEST_F(TourModelTest, TheCardAppearsOnceATenthOfASecondAfterShowing)
{
    auto tour = makeTour();
    // Serves as a baseline, so that the final count proves the second cardShown() started no new
    // timer.
    const int others = clock.pendingTimers(); // the hotkey manager's own
    tour->cardShown();
    clock.advance(99);
    EXPECT_FALSE(tour->cardAppeared());
    clock.advance(1);
    EXPECT_TRUE(tour->cardAppeared());
    tour->cardShown();
    EXPECT_EQ(clock.pendingTimers(), others);
}

// The flags each page raises, at the times its script gives.
TEST_F(TourModelTest, EachPageRaisesItsFlagsAtTheirTimes)
{
    const struct {
        int page;
        QList<std::pair<qint64, Flag>> steps;
    } pages[] = {
        { 0, { { 100, Flag::appeared }, { 500, Flag::showOverlay }, { 1500, Flag::isRecording } } },
        { 1,
            { { 100, Flag::appeared }, { 400, Flag::showLine1 }, { 900, Flag::showLine2 },
                { 1400, Flag::showLine3 } } },
        { 2, { { 100, Flag::appeared }, { 500, Flag::showPaste }, { 1000, Flag::showProgress } } },
        { 3, { { 100, Flag::appeared } } },
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        auto tour = makeTour();
        TourSlideModel& slide = tour->slide(p.page);
        // The clock runs on from page to page and is not reset, so each script is timed from its
        // own start.
        const qint64 start = clock.monotonicMs();
        slide.startAnimation();
        for (const auto& [at, flag] : p.steps) {
            // Moves to one millisecond before the flag is due. On page 0, after the flag at 100,
            // the step to 500 advances 500 - 1 - 100 = 399 ms, where the flag must still be down,
            // and then 1 ms more.
            clock.advance(start + at - 1 - clock.monotonicMs());
            EXPECT_FALSE(slide.flag(flag)) << at;
            clock.advance(1);
            EXPECT_TRUE(slide.flag(flag)) << at;
        }
        // Waits well past the script and then counts the raised flags, so a flag that belongs to
        // another page would make the total too high.
        clock.advance(3000);
        int raised = 0;
        for (int f = 0; f < TourSlideModel::flagCount; ++f)
            raised += slide.flag(Flag(f)) ? 1 : 0;
        EXPECT_EQ(raised, p.steps.size());
    }
}

TEST_F(TourModelTest, TheYouTubeBarFillsInTwentyFiveTicksThenItsTimerStops)
{
    auto tour = makeTour();
    TourSlideModel& slide = tour->slide(2);
    const int others = clock.pendingTimers(); // the hotkey manager's own
    slide.startAnimation();
    clock.advance(1000);
    ASSERT_TRUE(slide.flag(Flag::showProgress));
    EXPECT_EQ(slide.runningProgressTimers(), 1);
    QList<int> percents;
    for (int tick = 1; tick <= 25; ++tick) {
        // Checked before each tick, so the bar may be done only after the 25th and not sooner.
        EXPECT_FALSE(slide.isProgressDone());
        clock.advance(TourSlideModel::progressTickMs);
        percents << slide.progressPercent();
    }
    // Each tick adds 4 percent: 4 after the first, 12 × 4 = 48 at index 11, and 25 × 4 = 100 at
    // the end.
    EXPECT_EQ(percents.first(), 4);
    EXPECT_EQ(percents[11], 48);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_TRUE(slide.isProgressDone());
    EXPECT_DOUBLE_EQ(slide.progress(), 1.0);
    // The timer is still running at 100 percent, because it is the tick after the full bar that
    // stops it.
    EXPECT_EQ(slide.runningProgressTimers(), 1);
    // The next tick stops the timer.
    clock.advance(TourSlideModel::progressTickMs);
    EXPECT_EQ(slide.runningProgressTimers(), 0);
    EXPECT_EQ(clock.pendingTimers(), others);
}

TEST_F(TourModelTest, APageLeftAfterItsScriptReplaysFromItsEmptyFrame)
{
    auto tour = makeTour();
    for (int page : { 0, 2 }) {
        SCOPED_TRACE(page);
        TourSlideModel& slide = tour->slide(page);
        slide.startAnimation();
        // Long enough for the script and the progress bar to end, so the reset starts from a page
        // that has played out completely.
        clock.advance(5000);
        ASSERT_TRUE(slide.flag(Flag::appeared));
        slide.resetAnimation();
        for (int f = 0; f < TourSlideModel::flagCount; ++f)
            EXPECT_FALSE(slide.flag(Flag(f)));
        EXPECT_EQ(slide.progressPercent(), 0);

        slide.startAnimation();
        clock.advance(99);
        EXPECT_FALSE(slide.flag(Flag::appeared));
        clock.advance(1);
        EXPECT_TRUE(slide.flag(Flag::appeared));
        // By 100 ms neither page 0's overlay nor page 2's paste flag may be up, which shows that
        // the replay restarts the timing and doesn't restore the earlier end state.
        EXPECT_FALSE(slide.flag(Flag::showOverlay));
        EXPECT_FALSE(slide.flag(Flag::showPaste));
        clock.advance(5000);
        EXPECT_TRUE(slide.flag(page == 0 ? Flag::isRecording : Flag::showProgress));
        if (page == 2) {
            EXPECT_EQ(slide.progressPercent(), 100);
        }
    }
}

} // namespace
} // namespace corvane::test
