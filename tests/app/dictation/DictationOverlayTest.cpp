/*
 * Checks the pill overlay on its own, without a coordinator: which state it shows, when its window
 * comes and goes, and what a tap does. The tests call the overlay's show and dismiss methods
 * directly, move a fake clock past its timers, and then look at its state, the window log and the
 * recorded actions. The clock and the event loop both have to move, since timers and setting
 * changes reach the overlay through them.
 */
#include "tests/app/dictation/DictationFixture.h"

using namespace corvane;
using namespace corvane::test;
using Kind = DictationPillState::Kind;

namespace {

class DictationOverlayTest : public ::testing::Test {
protected:
    // Replaces any earlier overlay and wires its actions to the calls list. The hint setting is
    // handed over by pointer, so tests can change it before or after.
    DictationOverlayController& make()
    {
        DictationOverlayController::Dependencies d;
        d.showDictationHint = &ui.showDictationHint;
        d.defaults = &defaults;
        d.clock = &clock;
        d.makeWindow = [this] { return std::make_unique<FakePillWindow>(windowLog); };
        overlay = std::make_unique<DictationOverlayController>(d);
        DictationOverlayController::Actions actions;
        actions.stopDictation = [this] { calls << "stop"; };
        actions.startDictation = [this](const QString& trigger) { calls << "start:" + trigger; };
        // Reads the fake's flag at call time, so flipping microphone.recording is enough to change
        // what the overlay sees.
        actions.isRecording = [this] { return microphone.recording; };
        actions.stopReadAloud = [this] { calls << "stopReadAloud"; };
        overlay->setActions(actions);
        return *overlay;
    }
    // Moves the clock in one jump and then runs the event loop once, so waits that follow one
    // another need separate calls.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        QCoreApplication::processEvents();
    }

    TestHome home;
    FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    NoLoginItem loginItem;
    UISettings ui { defaults, loginItem };
    FakeMicrophone microphone { clock, home.path() };
    QStringList windowLog;
    QStringList calls;
    std::unique_ptr<DictationOverlayController> overlay;
};

} // namespace

TEST_F(DictationOverlayTest, ALaterStateKeepsAnEarlierDismissalFromFiring)
{
    make().showIdle();
    overlay->showError("first");
    advance(2000);
    overlay->showError("second");
    // The first error is now 3000 ms old and the second 1000 ms. If the first one's dismissal were
    // still armed, it could take the second error away here.
    advance(1000);
    EXPECT_EQ(overlay->pillState(), DictationPillState::error("second"));
    advance(2000);
    EXPECT_EQ(overlay->pillState().kind, Kind::idle);

    overlay->showSuccess();
    advance(600);
    microphone.recording = true;
    overlay->showRecording(&microphone);
    // 1300 ms after the success, its dismissal must not have hidden the recording that replaced
    // it.
    advance(700);
    EXPECT_EQ(overlay->pillState().kind, Kind::recording);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(DictationOverlayTest, WaitsForTheFirstBufferPastHalfASecond)
{
    make();
    microphone.recording = true;
    // The test sets recording directly instead of calling startRecording(), so the start time has
    // to be set by hand or the elapsed time would be wrong.
    microphone.startedAtMs = clock.monotonicMs();
    microphone.firstBuffer = false;
    overlay->showRecording(&microphone);
    advance(300);
    EXPECT_EQ(overlay->pillState().kind, Kind::recording);
    // At 300 ms a missing buffer is still tolerated; at 600 ms the half second has passed and the
    // pill says it is waiting.
    advance(300);
    EXPECT_EQ(overlay->pillState().kind, Kind::waitingForAudio);
    microphone.firstBuffer = true;
    microphone.levels = { 0.3, 0.5 };
    advance(100);
    EXPECT_EQ(overlay->pillState().kind, Kind::recording);
    EXPECT_EQ(overlay->pillState().levels, QList<double>({ 0.3, 0.5 }));
    // The cast holds because makeWindow creates nothing but FakePillWindow. It checks that the
    // state also reached the window, not just the controller.
    EXPECT_EQ(static_cast<FakePillWindow*>(overlay->window())->last.state, overlay->pillState());

    // The recorder stopping with an error shows it; the poll ends.
    microphone.recording = false;
    microphone.error = "Microphone disconnected";
    advance(100);
    EXPECT_EQ(overlay->pillState(), DictationPillState::error("Microphone disconnected"));
    EXPECT_FALSE(overlay->isPolling());
}

TEST_F(DictationOverlayTest, AShowDuringTheFadeOutKeepsTheWindowOnScreen)
{
    // With the hint off there is no idle pill to return to, so dismiss() fades the window out.
    ui.showDictationHint = false;
    make();
    microphone.recording = true;
    overlay->showRecording(&microphone);
    overlay->dismiss();
    // Visibility turns false as soon as the fade starts, while "out" is logged at its end.
    EXPECT_FALSE(overlay->isVisible());
    advance(100);
    overlay->showRecording(&microphone);
    // Now 400 ms after the dismissal, twice the wait that is enough for "out" below, so a fade-out
    // that was not called off would have logged it.
    advance(300);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(windowLog.contains("out"));
    overlay->dismiss();
    advance(200);
    EXPECT_EQ(windowLog.back(), "out");
}

TEST_F(DictationOverlayTest, TheHintSettingDecidesTheIdlePill)
{
    ui.showDictationHint = false;
    make().showIdle();
    // The window is not even created while there is nothing to show.
    EXPECT_FALSE(overlay->hasWindow());
    // Status changes while hidden change nothing on screen.
    overlay->showProcessing();
    EXPECT_EQ(overlay->pillState().kind, Kind::processing);
    EXPECT_FALSE(overlay->isVisible());
    overlay->dismiss();

    ui.showDictationHint = true;
    // The changed setting takes effect when the event loop runs, so the visibility is checked
    // after that.
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->isVisible());
    ui.showDictationHint = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible());
    advance(200);
    EXPECT_EQ(windowLog.back(), "out");
}

TEST_F(DictationOverlayTest, TapsDependOnWhatThePillShows)
{
    // Taps on the processing and success pills do nothing, and one on an error only returns to
    // idle. The idle tap then gives "start:pill", the recording tap "stop" and the read-aloud tap
    // "stopReadAloud".
    make().showIdle();
    overlay->showProcessing();
    overlay->handlePillTap();
    overlay->showSuccess();
    overlay->handlePillTap();
    EXPECT_TRUE(calls.isEmpty());
    overlay->showError("x");
    overlay->handlePillTap();
    EXPECT_EQ(overlay->pillState().kind, Kind::idle);
    overlay->handleIdleTap();
    microphone.recording = true;
    overlay->showRecording(&microphone);
    overlay->handlePillTap();
    // An idle tap arriving during a recording must not start another one, so it adds nothing to
    // calls.
    overlay->handleIdleTap();
    overlay->beginReadAloud();
    overlay->handlePillTap();
    EXPECT_EQ(calls, QStringList({ "start:pill", "stop", "stopReadAloud" }));
    // The idle pill shows the stored hotkey, or Option+Space.
    EXPECT_EQ(static_cast<FakePillWindow*>(overlay->window())->last.hotkeyString,
        HotkeyConfig::defaultDictation().displayString());
}

TEST_F(DictationOverlayTest, ReadAloudHidesThePillAndBringsTheIdlePillBack)
{
    make().showIdle();
    overlay->beginReadAloud();
    EXPECT_EQ(overlay->pillState().kind, Kind::ttsSynthesizing);
    overlay->showReadAloudPlaying();
    overlay->endReadAloud();
    EXPECT_FALSE(overlay->isVisible());
    // The state stays at playing while the window leaves; the idle pill takes over within the next
    // 500 ms.
    EXPECT_EQ(overlay->pillState().kind, Kind::ttsPlaying);
    advance(500);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->pillState().kind, Kind::idle);
}
