/*
 * Drives a MeetingRecordingCoordinator through its overlay, notification and detector entry points
 * and checks the notes, recording state, analytics events and remote log entries that follow. The
 * fixture hands the coordinator lambdas and pointers into itself, so a test acts by calling a
 * callback or emitting a detector event and then reads the fixture's members. Recordings start and
 * stop asynchronously, so tests wait for a signal or a condition before they assert on the
 * outcome. The silence monitor is stepped by hand: a test sets an audio reading and moves the
 * clock by one monitor interval. A start by hand makes its note at once, while an automatic
 * recording has none until audio is heard or the user chooses to keep it.
 */
#include "app/meetings/MeetingRecordingCoordinator.h"
#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/settings/MeetingSettings.h"
#include "core/telemetry/AnalyticEvent.h"
#include "core/telemetry/AnalyticsService.h"
#include "tests/app/session/RootStoreFixture.h"
#include "tests/support/SqliteRows.h"

namespace corvane::test {
namespace {

// The overlays as a log of what they were asked to show.
class FakeOverlays final : public MeetingOverlays {
public:
    // One line per call, in call order. An absent title is written as "-", so "auto Zoom -" means
    // that the app came without a title.
    QStringList shown;

    void showDetection(const QString& app, const QIcon&, const std::optional<QString>& title, const QString&) override
    {
        shown << QStringLiteral("detection %1 %2").arg(app, title.value_or("-"));
    }
    void showAutoRecordingStarted(
        const QString& app, const QIcon&, const std::optional<QString>& title, const QString&) override
    {
        shown << QStringLiteral("auto %1 %2").arg(app, title.value_or("-"));
    }
    void showSilenceConfirmation(const QString& app) override { shown << QStringLiteral("silence %1").arg(app); }
    void showMeetingEnded(
        const QString& app, const QIcon&, const std::optional<QString>& title, bool active, double elapsed) override
    {
        // Both strings go in with a single arg call, so a percent sign in the app name cannot be
        // taken for the place of the title. The bool is written as a number: an active recording
        // of 125.4 s titled Zoom gives "ended Zoom Zoom 1 125.4".
        shown << QStringLiteral("ended %1 %2 %3 %4").arg(app, title.value_or("-")).arg(active).arg(elapsed);
    }
    void showTranscriptionReady(const QUuid&, const QString& title, const QString& preview) override
    {
        shown << QStringLiteral("ready %1 %2").arg(title, preview);
    }
    void hide() override { shown << QStringLiteral("hide"); }
};

// Name and properties are copied out when the event is tracked, because the event itself is only
// lent to the callback by reference.
struct TrackedEvent {
    QString name;
    AnalyticsProperties properties;
};

// The coordinator holds pointers and lambdas that reach into this fixture. Anything added to its
// services must therefore be a member that lives at least as long as meetings.
class MeetingCoordinatorTest : public RootStoreTest {
protected:
    MeetingCoordinatorTest()
    {
        capture->failWarmUp = false;
        MeetingRecordingCoordinator::Services services;
        services.clock = &clock;
        services.remoteLog = remote.sink();
        // The properties are taken through AnalyticsService::eventProperties, so the tests compare
        // what that function makes of an event and not the event's own fields.
        services.track = [this](const AnalyticEvent& event) {
            tracked.push_back({ event.name(), AnalyticsService::eventProperties(event) });
        };
        services.meetingSettings = &meetingSettings;
        services.defaultLanguage = [] { return QStringLiteral("de"); };
        // Each question to the calendar leaves its window in minutes here, which lets a test check
        // how often the calendar was asked as well as what it was asked for.
        services.currentCalendarMeetingTitle = [this](int minutes) {
            calendarWindows << minutes;
            return calendarTitle;
        };
        // Read at the time of the call, so a test can still switch system audio off after the
        // coordinator has been built.
        services.systemAudioCaptureAvailable = [this] { return systemAudio; };
        services.resetDictationHold = [this] { ++holdResets; };
        services.activateApp = [this] { ++activations; };
        services.requestMeetingSettings = [this] { ++settingsRequests; };
        // The handler is kept so that a test can play the end of a transcription by calling
        // completed itself.
        services.installTranscriptionCompleted
            = [this](MeetingRecordingCoordinator::TranscriptionCompleted handler) { completed = std::move(handler); };
        services.providerSelection = &selection;
        services.installRecordingProviderSelection
            = [this](MeetingRecordingCoordinator::RecordingProviderSelection handler) {
                  recordingSelection = std::move(handler);
              };
        services.detector = &detector;
        services.overlays = &overlays;
        services.notifications = &notifications;
        // The services are moved away here; their pointers stay good because they point at fixture
        // members and not at the local struct.
        meetings = std::make_unique<MeetingRecordingCoordinator>(*store, context, std::move(services));
        // Test bodies emit detector events and call the callbacks straight away, so all the wiring
        // has to be done before the constructor ends.
        meetings->setUpMeetingDetection();
        meetings->setUpNotificationActions();
        meetings->setUpTranscriptionCallbacks();
    }
    // The coordinator goes first, while the store, the context and the fakes that it points to
    // still exist. Doing it here keeps that true whatever the order of the members below.
    ~MeetingCoordinatorTest() override { meetings.reset(); }

    std::vector<TrackedEvent> events(const QString& name) const
    {
        // Copies, in the order of tracking, so a result stays valid when tracked is cleared or
        // grows.
        std::vector<TrackedEvent> out;
        for (const TrackedEvent& event : tracked)
            if (event.name == name)
                out.push_back(event);
        return out;
    }
    std::vector<std::shared_ptr<Note>> notes() { return context.fetch<Note>(); }
    // Runs `start` and waits until the recording's start has returned.
    void startAndWait(const std::function<void()>& start)
    {
        bool finished = false;
        // Connected before start runs, or a start that finishes at once would signal with nobody
        // listening. A failed start signals too, so this also serves tests that expect no
        // recording.
        const auto connection = QObject::connect(
            meetings.get(), &MeetingRecordingCoordinator::recordingStartFinished, [&] { finished = true; });
        start();
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        // The lambda writes to a local flag, so the connection must not outlive this call: a later
        // start would write to a variable that is gone.
        QObject::disconnect(connection);
    }
    void detect(const QString& app = QStringLiteral("Zoom"))
    {
        // The identifier "d1" is the same in detect and end, which makes the end belong to the
        // meeting that was detected.
        Q_EMIT detector.meetingEvent({ MeetingEvent::Kind::detected, QStringLiteral("d1"), app, QIcon() });
    }
    void end(const QString& app = QStringLiteral("Zoom"))
    {
        Q_EMIT detector.meetingEvent({ MeetingEvent::Kind::ended, QStringLiteral("d1"), app, QIcon() });
    }
    // An automatic recording under way, its monitor started.
    void startAutoRecording()
    {
        meetingSettings.autoRecord.set(true);
        startAndWait([&] { detect(); });
        ASSERT_TRUE(store->recording().isRecording());
        ASSERT_TRUE(meetings->isAudioMonitorRunning());
    }
    // Sets the reading before moving the clock, so that the tick which this triggers sees it. The
    // silence in seconds is handed over as a finished value and is not added up over ticks: one
    // call of hear(0, 60) reports a whole minute of silence.
    void hear(double level, double silence)
    {
        capture->systemAudio = MeetingCaptureManager::SystemAudioReading { level, silence };
        clock.advance(MeetingRecordingCoordinator::monitorIntervalMs);
    }

    MeetingSettings meetingSettings { UserDefaults::standard() };
    MeetingDetector detector;
    FakeOverlays overlays;
    MeetingNotificationActions notifications;
    ProviderSelectionCoordinator selection;
    // Three states count: nullopt when the calendar has no meeting, an empty string for a meeting
    // without a title, and a real title.
    std::optional<QString> calendarTitle;
    QList<int> calendarWindows;
    int activations = 0;
    int settingsRequests = 0;
    std::vector<TrackedEvent> tracked;
    MeetingRecordingCoordinator::TranscriptionCompleted completed;
    MeetingRecordingCoordinator::RecordingProviderSelection recordingSelection;
    // Declared last, after the members that its services point to.
    std::unique_ptr<MeetingRecordingCoordinator> meetings;
};

TEST_F(MeetingCoordinatorTest, EachStartSourceMakesItsNoteAndReportsIt)
{
    // One row per way to start. The rows share one store and run one after the other, so each has
    // to leave the store idle for the next.
    struct Case {
        const char* source;
        std::function<void()> start;
        QString noteTitle;
        QString remoteApp;
        bool hasCalendarTitle;
    };
    // A title that comes with the start is used for the note, as with "Zoom" and "Planning". The
    // plain notification brings none, so its note becomes "Meeting Notes", its app "Unknown" and
    // has_calendar_title false.
    const Case cases[] = {
        { "manual", [&] { overlays.onTakeNotes(QStringLiteral("Zoom"), QIcon()); }, "Zoom", "Zoom", true },
        { "notification", [&] { notifications.onTakeNotesPressed(); }, "Meeting Notes", "Unknown", false },
        { "reminder_notification",
            [&] { notifications.onPrepareNotesPressed(QStringLiteral("Planning"), QDateTime()); }, "Planning",
            "Planning", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Emptied for each row, so that the counts of one below belong to this row and not to the
        // rows before it.
        tracked.clear();
        remote.records.clear();
        startAndWait(c.start);
        const auto request = store->pendingMeetingRecording();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->title, c.noteTitle);
        // The request carries the note's id as text. Looking the note up by that id shows that the
        // request points at a note the context can find.
        const auto note = AudioRecordingCoordinator::fetchNote(QUuid::fromString(*request->noteId), context);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->title(), c.noteTitle);
        // Compares pointers, so the coordinator must hold the very object that the lookup returned
        // and not another copy of the note.
        EXPECT_EQ(store->audioCoordinator().currentNote(), note);
        EXPECT_TRUE(store->isMeetingRecording());
        EXPECT_TRUE(store->transcription().diarizationEnabled());
        // Kept across the reset of the transcription display at the start.
        EXPECT_EQ(store->transcription().meetingTitle(), c.noteTitle);
        EXPECT_EQ(events("Note - Create").size(), 1u);
        const auto started = events("Recording - Started");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].properties.value("source"), AnalyticsValue(QString::fromLatin1(c.source)));
        EXPECT_EQ(started[0].properties.value("language"), AnalyticsValue(QStringLiteral("de")));
        EXPECT_EQ(started[0].properties.value("has_calendar_title"), AnalyticsValue(c.hasCalendarTitle));
        const auto logged = remote.named(QStringLiteral("Meeting recording started"));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].metadata.value("app_name"), c.remoteApp);
        meetings->stopRecordingFromOverlay();
        // The meeting flag falls at once, but the capture ends later, hence the wait on the next
        // line. Without it the next row would start during a recording, and such a start is
        // ignored.
        EXPECT_FALSE(store->isMeetingRecording());
        ASSERT_TRUE(waitUntil([&] { return !store->recording().isRecording(); }));
    }
    // Three starts but a single question to the calendar, for a window of five minutes. That fits
    // the notification row, the one start that brings no title of its own.
    EXPECT_EQ(calendarWindows, QList<int> { 5 });
}

TEST_F(MeetingCoordinatorTest, TakeNotesIsTrackedWithTheTitleOrUnknown)
{
    overlays.onTakeNotes(std::nullopt, QIcon());
    ASSERT_EQ(events("Meeting Detection - Take Notes").size(), 1u);
    // Analytics writes "unknown" in lower case, while the remote log in the test above has
    // "Unknown"; the two are separate fallbacks.
    EXPECT_EQ(events("Meeting Detection - Take Notes")[0].properties.value("app_name"),
        AnalyticsValue(QStringLiteral("unknown")));
    // Without a title the property is left out altogether and not sent empty.
    EXPECT_FALSE(events("Meeting Detection - Take Notes")[0].properties.contains("meeting_title"));
    ASSERT_TRUE(waitUntil([&] { return store->recording().isRecording(); }));
    EXPECT_EQ(store->pendingMeetingRecording()->title, QStringLiteral("Meeting Notes"));
}

TEST_F(MeetingCoordinatorTest, AFailedNoteSaveStartsNothing)
{
    // The trigger makes each insert into the note table fail while the rest of the database goes
    // on working, so it is the save of the new note that breaks.
    ASSERT_EQ(sqliteExec(home.dataHome() + QStringLiteral("/store/default.store"),
                  "CREATE TRIGGER refuse BEFORE INSERT ON ZNOTE BEGIN SELECT RAISE(ABORT, 'disk full'); END;"),
        QString());
    overlays.onTakeNotes(QStringLiteral("Zoom"), QIcon());
    EXPECT_EQ(capture->starts, 0);
    // Checked besides the count of starts, because a start under way might not have reached the
    // capture yet.
    EXPECT_FALSE(store->recording().isStartingRecording());
    EXPECT_FALSE(store->isMeetingRecording());
    EXPECT_FALSE(store->pendingMeetingRecording());
    EXPECT_TRUE(events("Note - Create").empty());
}

TEST_F(MeetingCoordinatorTest, AFailedStartClearsTheMeetingFlagAndTheRequest)
{
    capture->startError = QStringLiteral("no monitor");
    // The capture refuses to start, but recordingStartFinished still comes, so the clean-up can be
    // checked right after the wait.
    startAndWait([&] { overlays.onTakeNotes(QStringLiteral("Zoom"), QIcon()); });
    EXPECT_FALSE(store->recording().isRecording());
    EXPECT_FALSE(store->isMeetingRecording());
    EXPECT_FALSE(store->pendingMeetingRecording());
    EXPECT_TRUE(events("Recording - Started").empty());
    // The application is brought forward once for the request, even though no recording comes of
    // it.
    EXPECT_EQ(activations, 1);
}

TEST_F(MeetingCoordinatorTest, AFinishedRecordingReachesItsNoteWithItsSize)
{
    // The size is chosen to tell the units apart: 1'234'567 bytes are 1.23 in millions of bytes,
    // but would be 1.18 in units of 1024 * 1024.
    const QString file = tempFile(QStringLiteral("meeting.m4a"), 1'234'567);
    capture->results.push_back(std::pair { success(file), 754.6 });
    startAndWait([&] { overlays.onTakeNotes(QStringLiteral("Zoom"), QIcon()); });
    // Fetched before the stop, since the recording is attached to this note some time afterwards.
    const auto note = store->audioCoordinator().currentNote();
    meetings->stopRecordingFromOverlay();
    ASSERT_TRUE(waitUntil([&] { return !events("Recording - Stopped").empty(); }));
    const auto stopped = events("Recording - Stopped")[0].properties;
    // Analytics cuts 754.6 s down to 754, whereas the remote log below rounds it to 755.
    EXPECT_EQ(stopped.value("duration_seconds"), AnalyticsValue(qint64(754)));
    EXPECT_EQ(stopped.value("file_size_mb"), AnalyticsValue(1.23));
    EXPECT_EQ(stopped.value("meeting_app"), AnalyticsValue(QStringLiteral("Zoom")));
    const auto logged = remote.named(QStringLiteral("Meeting recording stopped"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].metadata.value("recording_size_mb"), QStringLiteral("1.23"));
    EXPECT_EQ(logged[0].metadata.value("duration_seconds"), QStringLiteral("755"));
    // Waits again, because the stop event does not show that the recording has already been
    // attached to its note.
    ASSERT_TRUE(waitUntil([&] { return recordingsOf(note).size() == 1u; }));
    EXPECT_TRUE(recordingsOf(note)[0]->localFileExists());

    // No path and a path without a file both give "unknown", so neither is reported as a size of
    // zero.
    EXPECT_EQ(MeetingRecordingCoordinator::fileSizeText(std::nullopt), QStringLiteral("unknown"));
    EXPECT_EQ(MeetingRecordingCoordinator::fileSizeText(tempFolder.filePath("gone.m4a")), QStringLiteral("unknown"));
}

TEST_F(MeetingCoordinatorTest, ExcludingAnApplicationTwiceKeepsOneEntry)
{
    overlays.onExcludeApp(QStringLiteral("Zoom"));
    overlays.onExcludeApp(QStringLiteral("Zoom"));
    overlays.onExcludeApp(QStringLiteral("zoom"));
    // Names are compared with their case: the second "Zoom" is dropped, "zoom" counts as another
    // application.
    EXPECT_EQ(meetingSettings.excludedApps.value(), QStringList({ "Zoom", "zoom" }));
    // A second settings object reads the same list, so the exclusion is in the user defaults and
    // not just in the object that was changed.
    EXPECT_EQ(MeetingSettings(UserDefaults::standard()).excludedApps.value(), QStringList({ "Zoom", "zoom" }));

    overlays.onOpenSettings();
    EXPECT_EQ(settingsRequests, 1);
    const QUuid id = QUuid::createUuid();
    overlays.onViewNoteRequested(id);
    // The navigation request reaches the store through the event loop, so it has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return store->pendingNavigationNoteId() == id; }));
    completed(id, QStringLiteral("Weekly"), QStringLiteral("Hello"));
    ASSERT_TRUE(waitUntil([&] { return overlays.shown.contains(QStringLiteral("ready Weekly Hello")); }));
}

TEST_F(MeetingCoordinatorTest, ADetectionDuringARecordingLeavesItsNote)
{
    startAndWait([&] { overlays.onTakeNotes(QStringLiteral("Standup"), QIcon()); });
    const auto note = store->audioCoordinator().currentNote();
    ASSERT_TRUE(note);
    // Tries a detection, the overlay button and the notification button, each with auto record off
    // and on: six attempts, none of which may touch the running recording.
    for (const bool autoRecord : { false, true }) {
        meetingSettings.autoRecord.set(autoRecord);
        detect(QStringLiteral("Teams"));
        overlays.onTakeNotes(QStringLiteral("Teams"), QIcon());
        notifications.onTakeNotesPressed();
    }
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(store->audioCoordinator().currentNote(), note);
    EXPECT_EQ(capture->starts, 1);
    // The recording was started by hand, so there is no monitor, and a detection with auto record
    // on must not bring one.
    EXPECT_FALSE(meetings->isAudioMonitorRunning());
    EXPECT_TRUE(overlays.shown.filter(QStringLiteral("Teams")).isEmpty());
}

TEST_F(MeetingCoordinatorTest, DetectionWithoutAutoRecordShowsThePrompt)
{
    calendarTitle = QStringLiteral("Design review");
    detect();
    // Compares the whole list, so the prompt is shown once and nothing else appears beside it.
    EXPECT_EQ(overlays.shown, QStringList { "detection Zoom Design review" });
    EXPECT_EQ(capture->starts, 0);
    const auto shown = events("Meeting Detection - Show");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].properties.value("is_auto_record"), AnalyticsValue(false));
}

TEST_F(MeetingCoordinatorTest, TheMonitorConfirmsAtTwoHundredthsAndPromptsAfterAMinuteOfSilence)
{
    startAutoRecording();
    // The recording runs, but it stays without a note until the monitor has heard something.
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(overlays.shown, QStringList { "auto Zoom -" });
    EXPECT_EQ(events("Meeting Detection - Auto Record Started").size(), 1u);

    // 0.019 lies just under the threshold and 0.02 meets it, so the threshold itself already
    // confirms the meeting.
    hear(0.019, 2);
    EXPECT_FALSE(meetings->autoRecordNoteCreated());
    EXPECT_TRUE(notes().empty());
    hear(0.02, 0);
    ASSERT_TRUE(meetings->autoRecordNoteCreated());
    ASSERT_EQ(notes().size(), 1u);
    // The calendar had no title, so the note takes the name of the application.
    EXPECT_EQ(notes()[0]->title(), QStringLiteral("Zoom"));
    EXPECT_EQ(store->audioCoordinator().currentNote(), notes()[0]);
    EXPECT_EQ(store->pendingMeetingRecording()->title, QStringLiteral("Zoom"));
    EXPECT_TRUE(meetings->isAudioMonitorRunning());

    // After confirmation: 59.9 s is nothing, 60 s asks once and stops.
    hear(0.5, 59.9);
    EXPECT_FALSE(overlays.shown.contains(QStringLiteral("silence Zoom")));
    hear(0, 60);
    EXPECT_EQ(overlays.shown.count(QStringLiteral("silence Zoom")), 1);
    EXPECT_FALSE(meetings->isAudioMonitorRunning());
    // The monitor has stopped, so even a longer silence is no longer looked at and the question is
    // not repeated.
    hear(0, 120);
    EXPECT_EQ(overlays.shown.count(QStringLiteral("silence Zoom")), 1);
    EXPECT_EQ(notes().size(), 1u);
}

TEST_F(MeetingCoordinatorTest, SilenceBeforeAnyAudioAsksAndKeepingMakesTheNote)
{
    calendarTitle = QString();
    startAutoRecording();
    hear(0, 58);
    EXPECT_TRUE(overlays.shown.filter("silence").isEmpty());
    // A level of 0.01 is too low to confirm the meeting, yet a minute of silence still asks. The
    // question does not depend on a confirmation before it.
    hear(0.01, 60);
    EXPECT_EQ(overlays.shown.count(QStringLiteral("silence Zoom")), 1);
    EXPECT_FALSE(meetings->isAudioMonitorRunning());
    EXPECT_TRUE(notes().empty());

    // The calendar event has an empty title, so has the meeting title.
    store->transcription().setMeetingTitle(QString());
    overlays.onKeepRecordingRequested();
    EXPECT_TRUE(meetings->silenceCheckDismissed());
    ASSERT_EQ(notes().size(), 1u);
    // An empty title counts as none, so the note gets the general fallback.
    EXPECT_EQ(notes()[0]->title(), QStringLiteral("Meeting Notes"));
}

TEST_F(MeetingCoordinatorTest, ADismissedCheckStopsTheMonitorAtTheNextTick)
{
    startAutoRecording();
    hear(0.3, 0);
    meetings->keepRecordingDespiteSilence();
    // Dismissing the check sets a flag and leaves the timer alone. The next tick sees the flag and
    // stops the monitor before it can ask, even at 90 s of silence.
    EXPECT_TRUE(meetings->isAudioMonitorRunning());
    hear(0, 90);
    EXPECT_FALSE(meetings->isAudioMonitorRunning());
    EXPECT_TRUE(overlays.shown.filter("silence").isEmpty());
}

TEST_F(MeetingCoordinatorTest, MeetingEndSkipsDiscardsOrAsks)
{
    // Nothing records: log lines only.
    end();
    // The overlay is hidden even when there is no recording to end.
    EXPECT_EQ(overlays.shown, QStringList { "hide" });
    EXPECT_EQ(remote.named(QStringLiteral("Meeting ended (not recording)")).size(), 1u);

    // Confirmed: the prompt shows and the recording goes on.
    overlays.shown.clear();
    startAutoRecording();
    hear(0.4, 0);
    // Set by hand to have a known length: the overlay gets 125.4 as it is, the log below has 125.
    store->liveAudio().setRecordingDuration(125.4);
    end();
    EXPECT_EQ(overlays.shown.last(), QStringLiteral("ended Zoom Zoom 1 125.4"));
    EXPECT_TRUE(store->recording().isRecording());
    EXPECT_TRUE(store->isMeetingRecording());
    // The recording goes on while the user decides, but the meeting is over and its silence is no
    // longer watched.
    EXPECT_FALSE(meetings->isAudioMonitorRunning());
    EXPECT_EQ(
        remote.named(QStringLiteral("Meeting ended (overlay shown)"))[0].metadata.value("duration_at_meeting_end"),
        QStringLiteral("125"));
}

TEST_F(MeetingCoordinatorTest, AnUnconfirmedRecordingIsStoppedAndItsAudioDiscarded)
{
    const QString file = tempFile(QStringLiteral("auto.m4a"));
    // The two leftover files differ only in the number in their names. The first must go together
    // with the discarded recording, the second must stay.
    const QString leftover = tempFile(QStringLiteral("corvane_sys_1767268800_0.aac"));
    const QString other = tempFile(QStringLiteral("corvane_sys_1767268999_0.aac"));
    capture->results.push_back(std::pair { success(file), 30.0 });
    startAutoRecording();
    // A marker exists while the recording runs. Without this check, finding none at the end would
    // prove nothing.
    ASSERT_FALSE(RecordingSessionMarker::loadAll().isEmpty());
    // 0.001 is far below 0.02, so the meeting is still unconfirmed when it ends and the recording
    // is discarded instead of asked about.
    hear(0.001, 10);
    end();
    EXPECT_FALSE(store->isMeetingRecording());
    EXPECT_EQ(holdResets, 1);
    EXPECT_FALSE(overlays.shown.join(",").contains("ended"));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(file); }));
    // Checked without another wait, so the leftover must be gone no later than the recording's own
    // file.
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(RecordingSessionMarker::loadAll().isEmpty());
    EXPECT_TRUE(store->audioCoordinator().pendingM4ABySession().isEmpty());
    EXPECT_TRUE(notes().empty());
}

TEST_F(MeetingCoordinatorTest, AutoRecordingWithoutSystemAudioCaptureRunsNoMonitor)
{
    systemAudio = false;
    meetingSettings.autoRecord.set(true);
    // The start still runs to its end; what falls away without system audio is the monitor.
    startAndWait([&] { detect(); });
    EXPECT_FALSE(meetings->isAudioMonitorRunning());
}

TEST_F(MeetingCoordinatorTest, ProviderQuestionsGoToTheSelectionCoordinator)
{
    ASSERT_TRUE(recordingSelection);
    auto recording = std::make_shared<NoteRecording>();
    // The answer callback does nothing, as the test ends once the question is on show.
    recordingSelection(recording, [](std::optional<TranscriptionProviderType>) {});
    ASSERT_TRUE(waitUntil([&] { return selection.showSelection(); }));
}

} // namespace
} // namespace corvane::test
