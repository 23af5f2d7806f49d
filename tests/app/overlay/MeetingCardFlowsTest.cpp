// The controller's card flows over a panel the test drives: reminders that
// gather into one card, the silence question, the auto-recording notice,
// the meeting-ended card with its automatic stop and the transcription
// toast. Timers run on a fake clock, links go through the real meeting-link
// opener into a browser that records them, and the cards are the real ones,
// clicked through their buttons.
#include "app/diagnostics/AppLogs.h"
#include "app/meetings/MeetingLinkOpener.h"
#include "app/overlay/AudioSilenceConfirmationOverlayView.h"
#include "app/overlay/AutoRecordingStartedOverlayView.h"
#include "app/overlay/CombinedMeetingReminderOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/MeetingDetectionOverlayWindow.h"
#include "app/overlay/MeetingEndedOverlayView.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/OverlayTintedButton.h"
#include "app/overlay/ReminderTakeNotesButton.h"
#include "app/overlay/TranscriptionReadyOverlayView.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/app/overlay/FakeOverlayPanel.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingBrowser.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The preference is a plain field read at each call. No test in this file changes it, so the cards
// run with animations allowed.
class MeetingCardsStillDesktop final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

using CardKind = MeetingDetectionOverlayController::OverlayKind;

// Owns what the controller depends on and records what comes out of it: log records, notes taken,
// stops, keeps and viewed notes. Tests act through the real card buttons and read these lists and
// counters.
class MeetingCardFlowsTest : public ::testing::Test {
protected:
    MeetingCardFlowsTest()
    {
        MeetingDetectionOverlayController::Dependencies d;
        d.clock = &clock;
        // The category is dropped; the message, level and metadata are what the tests compare.
        d.remoteLog.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                              const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, level, metadata });
        };
        // A null panel is how the controller learns that there is nowhere to show a card. The flag
        // is read at each call, so a test can clear it after the fixture has been built.
        d.makePanel = [this]() -> std::unique_ptr<OverlayPanel> {
            if (!screenAvailable)
                return nullptr;
            auto made = std::make_unique<FakeOverlayPanel>();
            // A borrowed pointer: the controller owns the panel. It stays null until the first
            // card is shown and must not be used once the controller is gone.
            panel = made.get();
            return made;
        };
        d.screenCount = [this] { return screenAvailable ? 1 : 0; };
        d.linkOpener = &opener;
        // Read through a function, so a test can set another timeout before it shows a card. The
        // value is in seconds, while the fake clock counts milliseconds.
        d.autoStopTimeout = [this] { return autoStopTimeout; };
        d.animations = &desktop;
        controller = std::make_unique<MeetingDetectionOverlayController>(d);
        controller->onTakeNotes = [this](const std::optional<QString>& name, const QIcon& icon) {
            takeNotes << name.value_or(QStringLiteral("(none)"));
            // Only reminders lead here in these tests, and they carry no application icon.
            EXPECT_TRUE(icon.isNull());
        };
        controller->onStopRecordingRequested = [this] { ++stops; };
        controller->onKeepRecordingRequested = [this] { ++keeps; };
        controller->onViewNoteRequested = [this](const QUuid& id) { viewed << id; };
    }

    // The title and the minutes together identify a reminder; the link does not take part in that
    // comparison.
    void remind(const QString& title, int minutes, std::optional<QString> link = std::nullopt)
    {
        controller->showMeetingReminder(title, minutes, link);
    }
    // By default a recording is running, which is what makes the card start its automatic stop.
    void showEnded(bool recording = true, double elapsed = 3725.9)
    {
        controller->showMeetingEnded(
            QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), recording, elapsed);
    }
    // Null when another kind of card is up, so the tests use it to tell a single reminder from a
    // combined card. It needs a panel to exist.
    MeetingReminderOverlayView* single() const { return panel->cardAs<MeetingReminderOverlayView>(); }
    CombinedMeetingReminderOverlayView* combined() const
    {
        return panel->cardAs<CombinedMeetingReminderOverlayView>();
    }
    MeetingEndedOverlayView* ended() const { return panel->cardAs<MeetingEndedOverlayView>(); }
    // Assumes that the combined card is showing; call it only after that has been asserted.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const auto& row : combined()->rows())
            titles << row.title->text();
        return titles;
    }
    // The fade-out has started and the card goes once it ends.
    bool closing() const { return controller->isHiding(); }
    // Counts by message, so other records do not disturb the number.
    int unavailableReports() const
    {
        int n = 0;
        for (const auto& r : records)
            n += r.message == QLatin1String("MeetingDetector: overlay unavailable");
        return n;
    }

    struct Sent {
        QString message;
        RemoteLogger::Level level;
        RemoteLogger::Metadata metadata;
    };

    // The controller is given the addresses of the clock, opener and desktop, so these are
    // declared before it and outlive it. The opener in turn refers to the browser above it.
    FakeClock clock;
    RecordingBrowser browser;
    MeetingLinkOpener opener { browser };
    MeetingCardsStillDesktop desktop;
    qint64 autoStopTimeout = 5;
    bool screenAvailable = true;
    std::vector<Sent> records;
    FakeOverlayPanel* panel = nullptr;
    std::unique_ptr<MeetingDetectionOverlayController> controller;
    QStringList takeNotes;
    int stops = 0;
    int keeps = 0;
    QList<QUuid> viewed;
};

// ---- Reminders

TEST_F(MeetingCardFlowsTest, TheSameReminderAgainIsSkippedAndLeavesTheTimerAlone)
{
    // Has to exist before the first reminder, or that reminder's line would be missed.
    LogCapture log(".App");
    remind(QStringLiteral("Standup"), 5, QStringLiteral("https://meet.example/standup"));
    ASSERT_TRUE(single());
    EXPECT_EQ(controller->currentOverlayKind(), CardKind::reminders);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting reminder overlay shown: 'Standup' in 5 min")));
    // The duplicate comes at 4 s. With 5999 ms more the clock stands at 9999, and the next
    // millisecond completes the first reminder's ten seconds; a restarted timer would close only
    // at 14 s.
    clock.advance(4000);
    // The link takes no part: same title, same minutes.
    remind(QStringLiteral("Standup"), 5, std::nullopt);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Skipping duplicate meeting reminder: 'Standup' in 5 min")));
    // One content set means that the duplicate did not even rebuild the card.
    EXPECT_EQ(panel->contentSets, 1);
    EXPECT_EQ(controller->pendingReminders().size(), 1);
    clock.advance(5999);
    EXPECT_FALSE(closing());
    clock.advance(1);
    EXPECT_TRUE(closing()) << "10 s from the first reminder, not from the duplicate";
    // The list is emptied when the fade-out starts, not when it ends. A reminder that arrives
    // during the fade therefore begins a new list.
    EXPECT_TRUE(controller->pendingReminders().isEmpty());
}

TEST_F(MeetingCardFlowsTest, OtherMinutesJoinTheCardAndTheTenSecondsCountFromTheNewest)
{
    LogCapture log(".App");
    remind(QStringLiteral("Design review"), 15);
    // The same title with other minutes is a reminder of its own, so it gets a second row instead
    // of being skipped.
    remind(QStringLiteral("Design review"), 5);
    ASSERT_TRUE(combined());
    EXPECT_EQ(rowTitles(), (QStringList { QStringLiteral("Design review"), QStringLiteral("Design review") }));
    EXPECT_EQ(panel->fadeIns.size(), 1u) << "the card is not faded in again";
    // The generation grows with a new showing, not with a row added to a card that is already up.
    EXPECT_EQ(controller->showGeneration(), 1u);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Meeting reminder accumulated (2 total): 'Design review' in 5 min")));

    // Three reminders 4 s apart: gone 10 s after the third.
    clock.advance(4000);
    remind(QStringLiteral("1:1 with Priya"), 0);
    EXPECT_EQ(rowTitles(),
        (QStringList {
            QStringLiteral("Design review"), QStringLiteral("Design review"), QStringLiteral("1:1 with Priya") }));
    EXPECT_EQ(combined()->headingLabel()->text(), CombinedMeetingReminderOverlayView::heading(combined()->reminders()));
    clock.advance(9999);
    EXPECT_FALSE(closing());
    // Each addition must replace the earlier timer. One left over would close the card ten seconds
    // after an older reminder.
    EXPECT_EQ(clock.pendingTimers(), 1) << "one auto-dismiss pending, not one per reminder";
    clock.advance(1);
    EXPECT_TRUE(closing());
    // Until the fade-out ends the card still exists; its completion is what removes it.
    panel->finishLastFadeOut();
    EXPECT_FALSE(panel->card);
    EXPECT_FALSE(controller->isShowingReminders());

    // Gone: the same reminder shows again, alone.
    remind(QStringLiteral("Design review"), 15);
    // A single card here shows that nothing of the closed card's three reminders was kept.
    ASSERT_TRUE(single());
    EXPECT_EQ(single()->titleLabel()->text(), QStringLiteral("Design review"));
    EXPECT_EQ(panel->fadeIns.size(), 2u);
}

TEST_F(MeetingCardFlowsTest, ThreeRemindersFourSecondsApartCombineAndGoTenSecondsAfterTheThird)
{
    remind(QStringLiteral("Standup"), 10);
    // The reminders come at 0, 4 and 8 s, so the card is due at 18 s. The long advance below
    // passes 10 and 14 s, where a timer of the first or second reminder would have closed it.
    clock.advance(4000);
    remind(QStringLiteral("Roadmap"), 10);
    clock.advance(4000);
    remind(QStringLiteral("Hiring sync"), 10);
    ASSERT_TRUE(combined());
    EXPECT_EQ(rowTitles(),
        (QStringList { QStringLiteral("Standup"), QStringLiteral("Roadmap"), QStringLiteral("Hiring sync") }));
    clock.advance(9999);
    EXPECT_FALSE(closing());
    clock.advance(1);
    EXPECT_TRUE(closing());
}

TEST_F(MeetingCardFlowsTest, AReminderWhileTheReminderCardFadesOutGetsACardOfItsOwn)
{
    remind(QStringLiteral("Standup"), 5);
    // The meeting coordination hides whatever is up when a meeting ends.
    controller->hide();
    remind(QStringLiteral("Roadmap"), 5);
    // Delivers the end of the old fade-out late, after the new card is up. The controller must
    // recognise it as out of date, or it would clear the card and take the panel off screen.
    panel->finishFadeOut(0);
    ASSERT_TRUE(single()) << "the new reminder stays on screen";
    EXPECT_EQ(single()->titleLabel()->text(), QStringLiteral("Roadmap"));
    EXPECT_TRUE(panel->onScreen);
    // Just the new reminder: hiding had already emptied the list.
    EXPECT_EQ(controller->pendingReminders().size(), 1);
}

TEST_F(MeetingCardFlowsTest, AReminderOverTheMeetingEndedCardLeavesTheAutoStopPending)
{
    // Long enough for the reminder to be placed over the card well before the automatic stop is
    // due.
    autoStopTimeout = 30;
    showEnded();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(controller->hasMeetingEndAutoStopTimer());
    clock.advance(25000);
    remind(QStringLiteral("Standup"), 1);
    ASSERT_TRUE(single());
    EXPECT_EQ(controller->currentOverlayKind(), CardKind::reminders);
    EXPECT_TRUE(controller->hasMeetingEndAutoStopTimer());
    // 25000 + 4999 + 1 adds up to the 30 s of the automatic stop. The reminder came at 25 s and is
    // due to close only at 35 s, so it is still up when the recording stops.
    clock.advance(4999);
    EXPECT_EQ(stops, 0);
    clock.advance(1);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(closing()) << "the auto-stop hides only a meeting-ended card";
    EXPECT_TRUE(single());
}

TEST_F(MeetingCardFlowsTest, EveryOtherCardEmptiesTheReminders)
{
    // One call for each other kind of card. The meeting-ended one says that nothing is recording,
    // so it leaves no automatic stop behind for the next pass.
    const std::function<void(MeetingDetectionOverlayController&)> shows[] = {
        [](auto& c) { c.showSilenceConfirmation(QStringLiteral("Zoom")); },
        [](auto& c) { c.showAutoRecordingStarted(QStringLiteral("Zoom"), QIcon(), std::nullopt, QStringLiteral("d")); },
        [](auto& c) { c.showMeetingEnded(QStringLiteral("Zoom"), QIcon(), std::nullopt, false, 0); },
        [](auto& c) { c.showTranscriptionReady(QUuid::createUuid(), QStringLiteral("Notes"), QString()); },
        [](auto& c) { c.showDetection(QStringLiteral("Zoom"), QIcon(), std::nullopt, QStringLiteral("d")); },
    };
    for (const auto& show : shows) {
        // From the second pass on this repeats the reminder that ended the pass before and is
        // skipped as a duplicate. The reminder card is up either way.
        remind(QStringLiteral("Standup"), 5);
        show(*controller);
        EXPECT_TRUE(controller->pendingReminders().isEmpty());
        EXPECT_FALSE(controller->isShowingReminders());
        // A reminder now gets its own card again, not a row in another.
        remind(QStringLiteral("Standup"), 5);
        // Had the list not been emptied, the same reminder would have been skipped and the other
        // card would still be showing.
        EXPECT_TRUE(single());
    }
}

// ---- Reminder actions and links

TEST_F(MeetingCardFlowsTest, ReminderActionsTakeNotesOpenTheLinkAndClose)
{
    const QString link = QStringLiteral("https://meet.example/abc-defg");
    remind(QStringLiteral("Standup"), 5, link);
    // The main button of a reminder with a link does both things; the menu offers each of them
    // alone.
    single()->takeNotes()->mainButton()->click(); // join and take notes
    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(link) });
    EXPECT_EQ(takeNotes, QStringList { QStringLiteral("Standup") });
    EXPECT_TRUE(closing());
    EXPECT_TRUE(controller->pendingReminders().isEmpty());
    // Ends the fade by hand, so that the next part starts from an empty panel.
    panel->finishLastFadeOut();

    remind(QStringLiteral("Standup"), 5, link);
    // The menu order is fixed: index 0 takes notes only and index 1 joins only.
    single()->takeNotes()->menu()->actions().at(1)->trigger(); // join only
    EXPECT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(takeNotes.size(), 1);
    EXPECT_TRUE(closing());
    panel->finishLastFadeOut();

    remind(QStringLiteral("Standup"), 5, link);
    single()->takeNotes()->menu()->actions().at(0)->trigger(); // take notes only
    EXPECT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(takeNotes.size(), 2);
    panel->finishLastFadeOut();

    remind(QStringLiteral("Standup"), 5, link);
    // Closing takes neither action, so both counts stay where the parts above left them.
    single()->closeButton()->click();
    EXPECT_TRUE(closing());
    EXPECT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(takeNotes.size(), 2);
}

TEST_F(MeetingCardFlowsTest, JoinAndStartOpensTheLinkEvenWithTheControllerGone)
{
    const QString link = QStringLiteral("https://meet.example/abc-defg");
    remind(QStringLiteral("Standup"), 5, link);
    // Keep the card while its controller (and the panel with it) goes.
    std::unique_ptr<OverlayCard> card = std::move(panel->card);
    // Destroys the panel too, so the fixture's panel pointer must not be used from here on; the
    // card was moved out of it first.
    controller.reset();
    // Cast from the kept card, since single() would go through the destroyed panel.
    auto* view = dynamic_cast<MeetingReminderOverlayView*>(card.get());
    ASSERT_TRUE(view);
    view->takeNotes()->mainButton()->click();
    // The opener belongs to the fixture and outlives the controller, so the card can still open
    // its link. The call back for notes needs the controller and must be left out without touching
    // it.
    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(link) });
    EXPECT_TRUE(takeNotes.isEmpty()) << "nothing that needs the controller runs";
}

TEST_F(MeetingCardFlowsTest, ACombinedRowActsForItsOwnReminder)
{
    remind(QStringLiteral("Standup"), 5, QStringLiteral("https://meet.example/standup"));
    remind(QStringLiteral("Roadmap"), 5); // no link
    remind(QStringLiteral("Hiring sync"), 5, QStringLiteral("https://meet.example/hiring"));
    ASSERT_TRUE(combined());
    const auto rows = combined()->rows();
    ASSERT_EQ(rows.size(), 3);
    // A row without a link has only the plain button; the menu exists for the choice between
    // joining and taking notes.
    EXPECT_FALSE(rows[1].takeNotes->menu()) << "no join without a link";
    // Acting on one row closes the whole card, including the reminders in the other rows.
    rows[2].takeNotes->menu()->actions().at(1)->trigger(); // join only, third row
    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(QStringLiteral("https://meet.example/hiring")) });
    EXPECT_TRUE(takeNotes.isEmpty());
    EXPECT_TRUE(closing());
    panel->finishLastFadeOut();

    remind(QStringLiteral("Standup"), 5, QStringLiteral("https://meet.example/standup"));
    remind(QStringLiteral("Roadmap"), 5);
    // Without a link the main button only takes notes, and the name passed on must be that of the
    // second row, not of the first or newest.
    combined()->rows()[1].takeNotes->mainButton()->click(); // take notes, second row
    EXPECT_EQ(takeNotes, QStringList { QStringLiteral("Roadmap") });
    panel->finishLastFadeOut();

    remind(QStringLiteral("Standup"), 5, QStringLiteral("https://meet.example/standup"));
    remind(QStringLiteral("Roadmap"), 5);
    // The first row was added before the other, so this catches a row that acts for the latest
    // reminder.
    combined()->rows()[0].takeNotes->mainButton()->click(); // join and take notes, first row
    EXPECT_EQ(browser.opened.last(), QUrl(QStringLiteral("https://meet.example/standup")));
    EXPECT_EQ(takeNotes.last(), QStringLiteral("Standup"));
    panel->finishLastFadeOut();

    remind(QStringLiteral("Standup"), 5);
    remind(QStringLiteral("Roadmap"), 5);
    combined()->closeButton()->click();
    EXPECT_TRUE(closing());
    EXPECT_TRUE(controller->pendingReminders().isEmpty());
}

TEST_F(MeetingCardFlowsTest, ALinkWhoseSchemeIsNotAllowedIsNotOpenedAndTheCardCloses)
{
    // Three have a scheme the opener turns down and the last has none at all. The real opener
    // decides, so its own rules are tested here together with the card.
    const QString links[] = {
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("smb://share.example/x"),
        QStringLiteral("not a link"),
    };
    for (const QString& link : links) {
        // The comparison below is with the whole list, so notes from the previous link have to go
        // first.
        takeNotes.clear();
        remind(QStringLiteral("Standup"), 5, link);
        single()->takeNotes()->mainButton()->click();
        EXPECT_TRUE(browser.opened.isEmpty()) << link.toStdString();
        // A refused link must not hold up the notes: the main button still does the other half of
        // its work.
        EXPECT_EQ(takeNotes, QStringList { QStringLiteral("Standup") }) << link.toStdString();
        EXPECT_TRUE(closing()) << link.toStdString();
        panel->finishLastFadeOut();
        // The same reminder can be shown again because acting on the card emptied the list. This
        // time joining alone leaves nothing to do but close.
        remind(QStringLiteral("Standup"), 5, link);
        single()->takeNotes()->menu()->actions().at(1)->trigger();
        EXPECT_TRUE(browser.opened.isEmpty()) << link.toStdString();
        EXPECT_TRUE(closing()) << link.toStdString();
        panel->finishLastFadeOut();
    }
}

// ---- The silence question

TEST_F(MeetingCardFlowsTest, TheSilenceQuestionKeepsRecordingUnlessStopIsChosen)
{
    // Closing the card counts as keeping, so that a recording is given up only by an explicit
    // answer.
    const struct {
        const char* name;
        std::function<void(AudioSilenceConfirmationOverlayView&)> answer;
        int keeps;
        int stops;
    } cases[] = {
        { "keep", [](auto& v) { v.keepButton()->click(); }, 1, 0 },
        { "close is keep", [](auto& v) { v.closeButton()->click(); }, 1, 0 },
        { "stop", [](auto& v) { v.stopButton()->click(); }, 0, 1 },
    };
    for (const auto& c : cases) {
        keeps = stops = 0;
        LogCapture log(".App");
        // Shown anew for each answer, because any answer closes the card.
        controller->showSilenceConfirmation(QStringLiteral("Zoom"));
        EXPECT_EQ(controller->currentOverlayKind(), CardKind::silenceConfirmation) << c.name;
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Silence confirmation overlay shown for Zoom"))) << c.name;
        auto* view = panel->cardAs<AudioSilenceConfirmationOverlayView>();
        ASSERT_TRUE(view) << c.name;
        c.answer(*view);
        EXPECT_TRUE(closing()) << c.name;
        EXPECT_EQ(keeps, c.keeps) << c.name;
        EXPECT_EQ(stops, c.stops) << c.name;
        panel->finishLastFadeOut();
    }
    // Unanswered for 15 s: closed, and the recording goes on.
    keeps = stops = 0;
    controller->showSilenceConfirmation(QStringLiteral("Zoom"));
    // The timeout gives the same answer as the keep button and reports it, which is why one keep
    // is expected and not zero.
    clock.advance(14999);
    EXPECT_FALSE(closing());
    clock.advance(1);
    EXPECT_TRUE(closing());
    EXPECT_EQ(keeps, 1);
    EXPECT_EQ(stops, 0);
}

// ---- The auto-recording notice

TEST_F(MeetingCardFlowsTest, TheAutoRecordingNoticeReportsItselfAndItsStopWinsOverAPendingAutoStop)
{
    // Leaves a stop pending underneath the notice, the situation in which one recording could be
    // stopped twice.
    autoStopTimeout = 30;
    showEnded();
    ASSERT_TRUE(controller->hasMeetingEndAutoStopTimer());
    LogCapture log(".App");
    controller->showAutoRecordingStarted(
        QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), QStringLiteral("det-7"));
    EXPECT_EQ(controller->currentOverlayKind(), CardKind::autoRecording);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Auto-recording overlay shown: Zoom")));
    // The fake panel never ends a fade by itself. Only the newest fade-in is ended, and exactly
    // one record must follow, so the meeting-ended card shown before may not have added one.
    panel->finishFadeIn(panel->fadeIns.size() - 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, QStringLiteral("MeetingDetector: overlay presented"));
    EXPECT_EQ(records[0].metadata.value(QStringLiteral("overlay_kind")), QStringLiteral("auto_record"));
    EXPECT_EQ(records[0].metadata.value(QStringLiteral("auto_record")), QStringLiteral("true"));
    // The detection id passed with the notice has to reach the report, so that the two can be
    // matched.
    EXPECT_EQ(records[0].metadata.value(QStringLiteral("detection_id")), QStringLiteral("det-7"));

    auto* notice = panel->cardAs<AutoRecordingStartedOverlayView>();
    ASSERT_TRUE(notice);
    notice->stopButton()->click();
    // Checked along with the stop count: the button must both stop the recording and take away the
    // timer that would do so again.
    EXPECT_FALSE(controller->hasMeetingEndAutoStopTimer());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting end auto-stop cancelled")));
    EXPECT_TRUE(closing());
    EXPECT_EQ(stops, 1);
    // Twice the 30 s timeout, so a timer that had survived would have fired.
    clock.advance(60000);
    EXPECT_EQ(stops, 1) << "the cancelled auto-stop does not stop again";
}

TEST_F(MeetingCardFlowsTest, TheAutoRecordingNoticeClosesAfterFiveSecondsOrOnCloseAndKeepsRecording)
{
    controller->showAutoRecordingStarted(QStringLiteral("Zoom"), QIcon(), std::nullopt, QStringLiteral("d"));
    clock.advance(4999);
    EXPECT_FALSE(closing());
    clock.advance(1);
    EXPECT_TRUE(closing());
    panel->finishLastFadeOut();
    controller->showAutoRecordingStarted(QStringLiteral("Zoom"), QIcon(), std::nullopt, QStringLiteral("d"));
    panel->cardAs<AutoRecordingStartedOverlayView>()->closeButton()->click();
    EXPECT_TRUE(closing());
    // Neither the timeout nor the close button touches the recording; only the stop button does.
    EXPECT_EQ(stops, 0);
}

TEST_F(MeetingCardFlowsTest, TheAutoRecordingNoticeWithoutAScreenIsReportedOnce)
{
    // The panel is never made in this test, so the card helpers of the fixture must not be called.
    screenAvailable = false;
    // Puts a timer in place first. The failed showing has to clear it, which the count of pending
    // timers checks below.
    controller->scheduleAutoDismiss(30);
    controller->showAutoRecordingStarted(QStringLiteral("Zoom"), QIcon(), std::nullopt, QStringLiteral("det-9"));
    EXPECT_EQ(unavailableReports(), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, RemoteLogger::Level::warning);
    // Compared as a whole, so an extra entry would fail as well as a missing one. The screen count
    // is sent as text.
    const RemoteLogger::Metadata expected {
        { "detection_id", "det-9" },
        { "overlay_kind", "auto_record" },
        { "screen_count", "0" },
    };
    EXPECT_EQ(records[0].metadata, expected);
    EXPECT_EQ(controller->currentOverlayKind(), std::nullopt);
    EXPECT_EQ(clock.pendingTimers(), 0);
    // The other cards end silently.
    controller->showSilenceConfirmation(QStringLiteral("Zoom"));
    // A recording is said to be running and the timeout is 5 s, yet no timer may be left: without
    // a card the user could not object to the automatic stop.
    showEnded();
    controller->showTranscriptionReady(QUuid::createUuid(), QStringLiteral("Notes"), QString());
    remind(QStringLiteral("Standup"), 5);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(controller->pendingReminders().size(), 1) << "the reminder stays recorded";
}

// ---- The meeting-ended card

TEST_F(MeetingCardFlowsTest, MeetingEndedActionsAndTheAutoStop)
{
    // Longer than any other timer involved, so a stop at 30 s can only be the automatic one.
    autoStopTimeout = 30;
    {
        // Close is no answer: the automatic stop still comes.
        LogCapture log(".App");
        showEnded();
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Preparing meeting ended overlay for Zoom with auto-stop timeout 30")));
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting ended overlay shown (recording: true)")));
        ended()->closeButton()->click();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting ended overlay dismissed without explicit action")));
        EXPECT_TRUE(closing());
        panel->finishLastFadeOut();
        // The card has been closed and has faded out by now, and the stop still comes at its time.
        clock.advance(30000);
        EXPECT_EQ(stops, 1);
    }
    {
        stops = 0;
        LogCapture log(".App");
        showEnded();
        ended()->continueButton()->click();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting ended overlay requested continue recording")));
        EXPECT_FALSE(controller->hasMeetingEndAutoStopTimer());
        EXPECT_TRUE(closing());
        panel->finishLastFadeOut();
        // Twice the timeout, to show that the timer is gone and not merely late.
        clock.advance(60000);
        EXPECT_EQ(stops, 0) << "Continue cancels the automatic stop";
    }
    {
        LogCapture log(".App");
        showEnded();
        ended()->stopButton()->click();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting ended overlay requested stop recording")));
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(controller->hasMeetingEndAutoStopTimer());
        panel->finishLastFadeOut();
        // An explicit stop must also cancel the timer, or the count would reach two here.
        clock.advance(60000);
        EXPECT_EQ(stops, 1);
    }
    {
        // A second meeting-ended card replaces the first one's timer.
        stops = 0;
        showEnded();
        clock.advance(20000);
        showEnded();
        // The first timer would have run out 10 s after the second card appeared. Reaching 29999
        // ms without a stop shows that it was replaced and did not run beside the new one.
        clock.advance(29999);
        EXPECT_EQ(stops, 0);
        clock.advance(1);
        EXPECT_EQ(stops, 1);
        EXPECT_TRUE(closing()) << "the auto-stop closes the meeting-ended card it finds";
    }
}

TEST_F(MeetingCardFlowsTest, MeetingEndedWithoutARecordingGoesAfterFiveSecondsAndStopsNothing)
{
    // Zero would stop a running recording at once. As nothing is recording, the value must have no
    // effect.
    autoStopTimeout = 0;
    showEnded(false);
    // The button itself is missing, a null pointer, and not just hidden or disabled.
    EXPECT_FALSE(ended()->stopButton());
    EXPECT_FALSE(controller->hasMeetingEndAutoStopTimer());
    clock.advance(4999);
    EXPECT_FALSE(closing());
    clock.advance(1);
    EXPECT_TRUE(closing());
    EXPECT_EQ(stops, 0);
}

TEST_F(MeetingCardFlowsTest, AnAutoStopOfZeroStopsAtOnceAndANegativeOneNever)
{
    autoStopTimeout = 0;
    showEnded();
    EXPECT_EQ(stops, 0) << "not inside the call";
    // The stop is delivered through the event loop although the fake clock has not moved. The
    // caller therefore gets control back before its stop handler runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(closing());
    panel->finishLastFadeOut();

    stops = 0;
    autoStopTimeout = -1;
    showEnded();
    // A whole hour passes: a negative timeout switches off the automatic stop, and the card has no
    // closing time of its own while a recording runs.
    clock.advance(3600 * 1000);
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(closing()) << "it stays until the user answers";
    EXPECT_EQ(ended()->stopButton()->text(), localized("common.button_stop", "Stop"));
}

// ---- The transcription toast

TEST_F(MeetingCardFlowsTest, TheTranscriptionToastOpensItsNoteOrGoesAfterTenSeconds)
{
    const QUuid note = QUuid::createUuid();
    LogCapture log(".App");
    // The note's id is what the button has to hand back; title and text are there for display.
    controller->showTranscriptionReady(note, QStringLiteral("Weekly sync"), QStringLiteral("We agreed to ship"));
    EXPECT_EQ(controller->currentOverlayKind(), CardKind::transcriptionReady);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Transcription ready overlay shown: Weekly sync")));
    auto* toast = panel->cardAs<TranscriptionReadyOverlayView>();
    ASSERT_TRUE(toast);
    toast->viewNoteButton()->click();
    EXPECT_EQ(viewed, QList<QUuid> { note });
    EXPECT_TRUE(closing());
    panel->finishLastFadeOut();

    // The text may be empty, and the toast is shown and timed all the same.
    controller->showTranscriptionReady(note, QStringLiteral("Weekly sync"), QString());
    clock.advance(9999);
    EXPECT_FALSE(closing());
    clock.advance(1);
    EXPECT_TRUE(closing());
    // Still the one from the click above: running out of time must not open the note.
    EXPECT_EQ(viewed.size(), 1);
}

// ---- Through the real window

TEST(MeetingCardsRealWindowTest, RemindersGatherInTheShownWindowAndCardsSwapInIt)
{
    FakeClock clock;
    MeetingCardsStillDesktop desktop;
    // No panel factory is given, so the controller makes its own window. The cast below fails if
    // it is of another type.
    MeetingDetectionOverlayController::Dependencies d;
    d.clock = &clock;
    d.remoteLog.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    d.animations = &desktop;
    d.autoStopTimeout = [] { return qint64(5); };
    MeetingDetectionOverlayController controller(d);
    controller.showMeetingReminder(QStringLiteral("Standup"), 5, std::nullopt);
    auto* window = dynamic_cast<MeetingDetectionOverlayWindow*>(controller.overlayWindow());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // Remembered before more reminders arrive, as the same window is resized for them.
    const QSize singleSize = window->targetCardSize();
    controller.showMeetingReminder(QStringLiteral("Roadmap"), 15, QStringLiteral("https://meet.example/r"));
    controller.showMeetingReminder(QStringLiteral("Hiring sync"), 0, std::nullopt);
    // Taken from the window found at the start, which shows that the card was swapped inside it.
    auto* card = dynamic_cast<CombinedMeetingReminderOverlayView*>(window->content());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->rows().size(), 3);
    EXPECT_GT(window->targetCardSize().height(), singleSize.height()) << "the card grows with its rows";

    controller.showMeetingEnded(QStringLiteral("Zoom"), QIcon(), std::nullopt, true, 62);
    auto* endedCard = dynamic_cast<MeetingEndedOverlayView*>(window->content());
    ASSERT_TRUE(endedCard);
    // The fades run in real time while the automatic stop runs on the fake clock. The extra 100 ms
    // give a slow machine some room.
    QTest::qWait(OverlayPanel::fadeInMs + 100);
    EXPECT_TRUE(endedCard->isVisible());
    EXPECT_TRUE(endedCard->isCountingDown()) << "on screen, the countdown runs";
    EXPECT_TRUE(controller.pendingReminders().isEmpty());
    // Completes the 5 s timeout given above, which stops the recording and starts the fade-out.
    clock.advance(5000);
    // The auto-stop closes the card; once off screen its countdown stops.
    QTest::qWait(OverlayPanel::fadeOutMs + 150);
    EXPECT_FALSE(window->isVisible());
    // The card is released once the window is off screen, so the pointer to it must not be used
    // any more.
    EXPECT_EQ(window->content(), nullptr);
}

} // namespace
} // namespace corvane::test
