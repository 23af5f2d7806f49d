// The meeting overlay controller over a panel the test drives: fades finish
// when the test says so, timers run on a fake clock, and the cards are the
// real ones, clicked through their buttons.
#include "app/diagnostics/AppLogs.h"
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/OverlayPanel.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/TakeNotesButtonWithMenu.h"
#include "tests/app/overlay/FakeOverlayPanel.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Drives a real controller through a fixture whose panel factory, clock, remote log and answer
// callbacks all record into fixture fields. A test shows a prompt, then acts on it by clicking the
// card's own buttons, advancing the fake clock or running a fade completion the panel has stored.
// It reads the outcome from the counters, lists and records, and from the controller's state. Time
// and fades move only when the test moves them, so a prompt can be held in the middle of a fade.
// The panel pointer stays null until the first successful show, and it must not be used once the
// controller is gone.
struct SentRecord {
    QString message;
    RemoteLogger::Level level;
    RemoteLogger::Category category;
    RemoteLogger::Metadata metadata;
};

class MeetingOverlayControllerTest : public ::testing::Test {
protected:
    MeetingOverlayControllerTest()
    {
        MeetingDetectionOverlayController::Dependencies d;
        d.clock = &clock;
        d.remoteLog.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                              const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, level, category, metadata });
        };
        d.makePanel = [this]() -> std::unique_ptr<OverlayPanel> {
            // Counted before the screen check, so a refused attempt counts as well: the test
            // without a screen sees 1 here although it got no panel.
            ++panelsMade;
            if (!screenAvailable)
                return nullptr;
            auto made = std::make_unique<FakeOverlayPanel>();
            // The raw pointer is taken before ownership moves to the caller. It lets a test look
            // into the panel but does not keep it alive.
            panel = made.get();
            return made;
        };
        // Follows the same switch as the panel factory, so the reported screen_count is "2" when a
        // panel can be made and "0" when it cannot.
        d.screenCount = [this] { return screenAvailable ? 2 : 0; };
        controller = std::make_unique<MeetingDetectionOverlayController>(d);
        controller->onTakeNotes = [this](const std::optional<QString>& name, const QIcon&) {
            // The marker keeps a missing name apart from an empty one, which the empty title case
            // needs.
            takeNotes << name.value_or(QStringLiteral("(none)"));
        };
        controller->onExcludeApp = [this](const QString& app) { excluded << app; };
        controller->onOpenSettings = [this] { ++settingsOpened; };
        controller->onStopRecordingRequested = [this] { ++stops; };
        controller->onKeepRecordingRequested = [this] { ++keeps; };
    }

    // The detection id is fixed, so the log tests can expect "det-1" in the metadata. Without a
    // title the card shows the app name as its subtitle.
    void showZoom(std::optional<QString> title = std::nullopt)
    {
        controller->showDetection(QStringLiteral("Zoom"), QIcon(), title, QStringLiteral("det-1"));
    }
    // Looks the card up on each call because every show sets a new one; a pointer kept from before
    // a second show would refer to the old card. Needs a panel, so a test must show a prompt
    // first.
    MeetingDetectionOverlayView* prompt() const { return panel->cardAs<MeetingDetectionOverlayView>(); }
    void clickTakeNotes() { prompt()->takeNotes()->takeNotesButton()->click(); }
    std::vector<SentRecord> recordsNamed(const QString& message) const
    {
        std::vector<SentRecord> out;
        for (const SentRecord& r : records)
            if (r.message == message)
                out.push_back(r);
        return out;
    }

    FakeClock clock;
    std::vector<SentRecord> records;
    bool screenAvailable = true;
    int panelsMade = 0;
    FakeOverlayPanel* panel = nullptr;
    // Declared after the clock and the records, so it is destroyed before them; it holds a pointer
    // to the clock and a log callback that writes to the records.
    std::unique_ptr<MeetingDetectionOverlayController> controller;
    QStringList takeNotes;
    QStringList excluded;
    int settingsOpened = 0;
    int stops = 0;
    int keeps = 0;
};

using MeetingOverlayKind = MeetingDetectionOverlayController::OverlayKind;

TEST_F(MeetingOverlayControllerTest, ShowsThePromptInOnePanelAndClosesItAfterFifteenSeconds)
{
    LogCapture log(".App");
    showZoom();
    ASSERT_TRUE(panel);
    EXPECT_EQ(controller->currentOverlayKind(), MeetingOverlayKind::detection);
    EXPECT_TRUE(panel->onScreen);
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->subtitleLabel()->text(), QStringLiteral("Zoom"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Overlay shown at top-right")));

    // A second prompt reuses the panel.
    showZoom(QStringLiteral("Weekly sync"));
    EXPECT_EQ(panelsMade, 1);
    EXPECT_EQ(panel->contentSets, 2);
    EXPECT_EQ(prompt()->subtitleLabel()->text(), QStringLiteral("Weekly sync"));

    // The two advances pin the limit exactly: one millisecond short of it nothing has started, and
    // the next millisecond starts the fade.
    clock.advance(MeetingDetectionOverlayController::detectionAutoDismissMs - 1);
    EXPECT_TRUE(panel->fadeOuts.empty());
    clock.advance(1);
    ASSERT_EQ(panel->fadeOuts.size(), 1u);
    EXPECT_TRUE(controller->isHiding());
    // Runs the stored completion of the first fade. Closing the window, dropping the card and
    // clearing the kind all wait for this point, not for the hide itself.
    panel->finishFadeOut(0);
    EXPECT_FALSE(panel->onScreen);
    EXPECT_FALSE(panel->card) << "the finished card and its callbacks are released";
    // The panel is kept for the next prompt, so its alpha has to be back at full after a fade out.
    EXPECT_DOUBLE_EQ(panel->alphaValue, 1);
    EXPECT_FALSE(controller->isHiding());
    EXPECT_EQ(controller->currentOverlayKind(), std::nullopt);
}

TEST_F(MeetingOverlayControllerTest, HideStartsOneFadeAndWithoutAPanelOnlyClearsItsState)
{
    // Nothing shown yet: no panel is made for a hide.
    controller->scheduleAutoDismiss(5);
    EXPECT_TRUE(controller->hasAutoDismissTimer());
    controller->hide();
    EXPECT_EQ(panelsMade, 0);
    // With no panel there is no fade, and so no completion that could clear the flag later; it
    // must not be set at all.
    EXPECT_FALSE(controller->isHiding());
    EXPECT_FALSE(controller->hasAutoDismissTimer());
    EXPECT_EQ(clock.pendingTimers(), 0);

    showZoom();
    controller->hide();
    // The second call arrives while the first fade is still running and must not add another one.
    controller->hide();
    EXPECT_EQ(panel->fadeOuts.size(), 1u);
    EXPECT_FALSE(controller->hasAutoDismissTimer());
}

// The meeting coordination hides when a meeting ends and the next prompt may
// follow at once: the old fade's end must not take the new prompt away,
// whichever fade ends first.
TEST_F(MeetingOverlayControllerTest, ALateFadeOutLeavesANewerPromptAlone)
{
    showZoom();
    controller->hide();
    controller->showDetection(QStringLiteral("Teams"), QIcon(), std::nullopt, QStringLiteral("det-2"));
    // The new show ends the hiding state although the old fade has not finished. If the flag
    // stayed set, the later hide would count as a repeat and start no fade.
    EXPECT_FALSE(controller->isHiding());
    // This completion belongs to the first prompt. It must notice that a newer prompt was shown
    // since and leave window, card and kind as they are.
    panel->finishFadeOut(0);
    EXPECT_TRUE(panel->onScreen);
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->appName(), QStringLiteral("Teams"));
    EXPECT_EQ(controller->currentOverlayKind(), MeetingOverlayKind::detection);
    EXPECT_EQ(panel->orderOuts, 0);

    // Hidden again: this fade uses the new generation; the old completion,
    // run once more, still does nothing.
    controller->hide();
    // The list keeps finished entries: index 0 is still the first prompt's fade and index 1 the
    // second's, so each can be run at will.
    ASSERT_EQ(panel->fadeOuts.size(), 2u);
    panel->finishFadeOut(0);
    EXPECT_TRUE(panel->onScreen);
    panel->finishFadeOut(1);
    EXPECT_FALSE(panel->onScreen);
    EXPECT_EQ(panel->orderOuts, 1);
    EXPECT_EQ(controller->currentOverlayKind(), std::nullopt);
}

TEST_F(MeetingOverlayControllerTest, TakeNotesIsAcceptedOncePerPromptWithTheCalendarTitleElseTheAppName)
{
    // The fallback depends on whether a title is present, not on whether it has text: no title
    // gives the app name, an empty title is passed on as it is.
    const struct {
        const char* name;
        std::optional<QString> title;
        QString expected;
    } cases[] = {
        { "calendar title", QStringLiteral("Quarterly planning"), QStringLiteral("Quarterly planning") },
        { "no title", std::nullopt, QStringLiteral("Zoom") },
        { "an empty title still wins", QString(), QString() },
    };
    // All rows share one controller and no fade is finished between them, so each show must also
    // clear the processing and hiding state the row before left behind.
    for (const auto& c : cases) {
        takeNotes.clear();
        LogCapture log(".App");
        showZoom(c.title);
        clickTakeNotes();
        // The card is still there during the fade, so the second click does reach the controller.
        // It is logged as a click, which makes two, but stops before the processing line, which
        // stays at one.
        clickTakeNotes();
        EXPECT_EQ(takeNotes, QStringList { c.expected }) << c.name;
        EXPECT_TRUE(controller->isHiding()) << c.name;
        EXPECT_EQ(log.levelOf(QStringLiteral("Take Notes already processing, ignoring click")), QtCriticalMsg)
            << c.name;
        EXPECT_EQ(log.lines().count(QStringLiteral("Take Notes button clicked!")), 2) << c.name;
        EXPECT_EQ(log.lines().count(QStringLiteral("Processing Take Notes...")), 1) << c.name;
    }
    // The next prompt takes a click again.
    showZoom();
    EXPECT_FALSE(controller->isProcessingTakeNotes());
}

TEST_F(MeetingOverlayControllerTest, AClickWhileTheAutoDismissFadesIsTakenOnce)
{
    showZoom(QStringLiteral("Design review"));
    // Lets the timeout start the fade, so the controller is hiding but no click has been accepted
    // yet. Hiding alone must not block the click that follows.
    clock.advance(MeetingDetectionOverlayController::detectionAutoDismissMs);
    ASSERT_EQ(panel->fadeOuts.size(), 1u);
    ASSERT_TRUE(prompt()) << "the card stays until its fade ends";
    clickTakeNotes();
    EXPECT_EQ(takeNotes, QStringList { QStringLiteral("Design review") });
    // Accepting the click hides the overlay too, but a fade is already under way, so the count
    // stays at 1.
    EXPECT_EQ(panel->fadeOuts.size(), 1u) << "no second fade";
    clickTakeNotes();
    EXPECT_EQ(takeNotes.size(), 1);
}

TEST_F(MeetingOverlayControllerTest, TheMenuAndCloseButtonHideThenAnswer)
{
    showZoom();
    QMenu* menu = prompt()->takeNotes()->menu();
    // The actions are picked by position: 0 excludes the app and 2 opens the settings. A change in
    // the menu's order has to be followed here.
    ASSERT_EQ(menu->actions().size(), 3);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(excluded, QStringList { QStringLiteral("Zoom") });
    EXPECT_TRUE(controller->isHiding());

    // A new prompt clears the hiding state, so the check after each action cannot pass because of
    // the action before it.
    showZoom();
    prompt()->takeNotes()->menu()->actions().at(2)->trigger();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(controller->isHiding());

    showZoom();
    prompt()->closeButton()->click();
    EXPECT_TRUE(controller->isHiding());
    // Neither the two menu actions nor the close button may count as taking notes.
    EXPECT_TRUE(takeNotes.isEmpty());

    // Unset callbacks are skipped; the prompt still closes.
    controller->onExcludeApp = nullptr;
    showZoom();
    prompt()->takeNotes()->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(controller->isHiding());
}

TEST_F(MeetingOverlayControllerTest, MeetingEndAutoStopFollowsTheSetting)
{
    showZoom();
    {
        LogCapture log(".App");
        // A negative delay means the recording is stopped by hand only: one log line, no timer,
        // and no stop even after an hour on the clock.
        controller->scheduleMeetingEndAutoStop(-1);
        EXPECT_EQ(log.lines(),
            QStringList { QStringLiteral("Meeting end auto-stop not scheduled because setting is manual-only") });
        EXPECT_FALSE(controller->hasMeetingEndAutoStopTimer());
        clock.advance(3600 * 1000);
        EXPECT_EQ(stops, 0);
    }
    {
        LogCapture log(".App");
        controller->showDetection(QStringLiteral("Zoom"), QIcon(), std::nullopt, QStringLiteral("det-3"));
        // Taken after the new show, because the long advance above may already have let the first
        // prompt's auto-dismiss start a fade.
        const size_t fades = panel->fadeOuts.size();
        controller->scheduleMeetingEndAutoStop(0);
        EXPECT_EQ(stops, 0) << "not inside the call";
        // A zero delay goes through the Qt event loop and not the fake clock, so the stop arrives
        // only once events are processed.
        QCoreApplication::processEvents();
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(panel->fadeOuts.size(), fades) << "only a meeting-ended card is closed";
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting end auto-stop firing immediately")));
        EXPECT_FALSE(controller->hasMeetingEndAutoStopTimer());
    }
    stops = 0;
    {
        LogCapture log(".App");
        controller->scheduleMeetingEndAutoStop(30);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting end auto-stop scheduled after 30 seconds")));
        controller->hide(); // closing the prompt keeps the pending stop
        // 30 seconds are 30000 ms: at 29999 nothing has happened, and one more millisecond stops
        // the recording.
        clock.advance(29999);
        EXPECT_EQ(stops, 0);
        clock.advance(1);
        EXPECT_EQ(stops, 1);
        const QStringList lines = log.lines();
        const qsizetype fired = lines.indexOf(QStringLiteral("Meeting end auto-stop timer fired after 30 seconds"));
        ASSERT_GE(fired, 0);
        // Firing also goes through the cancel path, so its log line comes directly after the fired
        // line. The search starts at the fired line to pass over any earlier cancel.
        EXPECT_EQ(lines.indexOf(QStringLiteral("Meeting end auto-stop cancelled"), fired), fired + 1);
        clock.advance(120 * 1000);
        EXPECT_EQ(stops, 1);
    }
    stops = 0;
    {
        LogCapture log(".App");
        controller->scheduleMeetingEndAutoStop(30);
        controller->scheduleMeetingEndAutoStop(10);
        // Counted before the clock moves, because firing logs a cancel line as well. The one line
        // here comes from the second call replacing the first timer.
        EXPECT_EQ(log.lines().count(QStringLiteral("Meeting end auto-stop cancelled")), 1);
        clock.advance(10 * 1000);
        EXPECT_EQ(stops, 1);
        // Takes the clock to 70 seconds, past the 30 of the replaced timer; a timer left behind
        // would raise the count to 2.
        clock.advance(60 * 1000);
        EXPECT_EQ(stops, 1);
        controller->scheduleMeetingEndAutoStop(30);
        controller->cancelMeetingEndAutoStop();
        clock.advance(60 * 1000);
        EXPECT_EQ(stops, 1);
    }
}

// The three ways to schedule share one path of checks. A delay of 5 is in seconds, so the fade
// must start at 5000 ms and not at 4999.
TEST_F(MeetingOverlayControllerTest, EachAutoDismissClosesTheOverlayAndOnlyTheSilenceTimeoutKeepsRecording)
{
    const struct {
        const char* name;
        std::function<void(MeetingDetectionOverlayController&)> schedule;
        int keeps;
    } cases[] = {
        { "plain", [](MeetingDetectionOverlayController& c) { c.scheduleAutoDismiss(5); }, 0 },
        { "reminder", [](MeetingDetectionOverlayController& c) { c.scheduleReminderAutoDismiss(5); }, 0 },
        { "silence", [](MeetingDetectionOverlayController& c) { c.scheduleSilenceConfirmationTimeout(5); }, 1 },
    };
    for (const auto& c : cases) {
        keeps = 0;
        showZoom();
        // Fades pile up over the rows, so each row compares with its own starting count.
        const size_t fades = panel->fadeOuts.size();
        c.schedule(*controller);
        // Scheduling again replaces the pending timer instead of leaving it to
        // fire later.
        c.schedule(*controller);
        clock.advance(4999);
        EXPECT_EQ(panel->fadeOuts.size(), fades) << c.name;
        clock.advance(1);
        EXPECT_EQ(panel->fadeOuts.size(), fades + 1) << c.name;
        EXPECT_EQ(keeps, c.keeps) << c.name;
        // No timer may be left, which also shows that the prompt's own auto-dismiss was replaced
        // and does not run beside the scheduled one.
        EXPECT_EQ(clock.pendingTimers(), 0) << c.name;
        // Ends this row's fade, the last in the list, so the next row starts with the overlay
        // closed.
        panel->finishFadeOut(panel->fadeOuts.size() - 1);
    }
}

TEST_F(MeetingOverlayControllerTest, ReportsWhetherThePromptReallyReachedTheScreen)
{
    // Presentation counts as confirmed only when all three conditions hold. Each later row breaks
    // just one of them, and an alpha of 0.98 is already too low.
    const struct {
        const char* name;
        bool exposed;
        bool onDesktop;
        double alpha;
        bool confirmed;
        const char* alphaText;
    } cases[] = {
        { "on screen", true, true, 1.0, true, "1.00" },
        { "not visible", false, true, 1.0, false, "1.00" },
        { "another desktop", true, false, 1.0, false, "1.00" },
        { "not opaque", true, true, 0.98, false, "0.98" },
    };
    for (const auto& c : cases) {
        records.clear();
        showZoom();
        // Set after the show and before the fade in ends, because the report reads the panel's
        // state at the moment the completion runs.
        panel->exposed = c.exposed;
        panel->onActiveDesktop = c.onDesktop;
        panel->alphaValue = c.alpha;
        // Runs the completion of the newest fade in; this is what sends the report.
        panel->fadeIns.back()();
        const auto sent = recordsNamed(QStringLiteral("MeetingDetector: overlay presented"));
        ASSERT_EQ(sent.size(), 1u) << c.name;
        const SentRecord& r = sent.front();
        EXPECT_EQ(r.level, c.confirmed ? RemoteLogger::Level::info : RemoteLogger::Level::warning) << c.name;
        EXPECT_EQ(r.category, RemoteLogger::Category::meeting) << c.name;
        // The whole map is compared, so an extra key fails the test just like a missing one.
        // Values are sent as text, with the alpha at two decimals.
        const RemoteLogger::Metadata expected {
            { "detection_id", "det-1" },
            { "overlay_kind", "manual" },
            { "auto_record", "false" },
            { "is_visible", c.exposed ? "true" : "false" },
            { "is_on_active_space", c.onDesktop ? "true" : "false" },
            { "alpha_value", c.alphaText },
            { "presentation_confirmed", c.confirmed ? "true" : "false" },
            { "screen_count", "2" },
            { "window_level", "25" },
        };
        EXPECT_EQ(r.metadata, expected) << c.name;
    }
}

TEST_F(MeetingOverlayControllerTest, WithoutAScreenThePromptIsReportedUnavailable)
{
    screenAvailable = false;
    // A timer from before the show. It must be dropped even though the show itself fails, or it
    // would fire with no prompt to close.
    controller->scheduleAutoDismiss(30);
    showZoom();
    EXPECT_EQ(panelsMade, 1);
    EXPECT_EQ(controller->overlayWindow(), nullptr);
    EXPECT_EQ(controller->currentOverlayKind(), std::nullopt);
    // A failed show still moves the generation on.
    EXPECT_EQ(controller->showGeneration(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 0) << "no auto-dismiss, and the earlier one is gone";
    const auto sent = recordsNamed(QStringLiteral("MeetingDetector: overlay unavailable"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().level, RemoteLogger::Level::warning);
    const RemoteLogger::Metadata expected {
        { "detection_id", "det-1" },
        { "overlay_kind", "manual" },
        { "screen_count", "0" },
    };
    EXPECT_EQ(sent.front().metadata, expected);

    // A screen later: the next prompt makes its panel.
    screenAvailable = true;
    // No panel was kept from the failed attempt, so the controller has to ask the factory again.
    showZoom();
    EXPECT_TRUE(controller->overlayWindow());
}

TEST_F(MeetingOverlayControllerTest, ACallbackLeftRunningAfterTheControllerIsGoneDoesNothing)
{
    showZoom();
    // Both completions are copied out, since the list that holds them goes away with the panel.
    auto fadeIn = panel->fadeIns.back();
    controller->hide();
    auto fadeOut = panel->fadeOuts.back();
    // The panel goes with the controller; keep the completions only.
    controller.reset();
    // Neither completion may touch the controller or the panel now. With a live controller the
    // fade in would send a record, so an empty list shows that it stopped early.
    fadeIn();
    fadeOut();
    EXPECT_TRUE(records.empty());
}

} // namespace
} // namespace corvane::test
