/*
 * Drives the recording coordinator against fakes for capture, clock, disk space, remote log and
 * live transcription, and reads the outcome from the recording, audio and transcription models. A
 * test arranges the fakes first, because a start reads them as it runs, then calls start and
 * checks the models and the calls the fakes noted. Timed behaviour is stepped with clock.advance,
 * while work that finishes later is awaited with waitUntil or runTask before it is checked. The
 * tests at the end need no coordinator and check state equality, error texts and the audio and
 * recording models directly.
 */
#include "tests/app/session/RecordingCoordinatorFixture.h"

#include "app/recording/RecordingState.h"
#include "tests/support/LogCapture.h"

namespace corvane::test {
namespace {

using Coordinator = AudioRecordingCoordinator;

// One session runs and stops first, so that the refused start has a session id, a current note and
// a registry entry it could damage.
TEST_F(RecordingCoordinatorTest, DiskGuardRefusesBelowTheCriticalLineAndChangesNothing)
{
    const auto note = makeNote();
    // The limit itself is still accepted: 500'000'000 bytes start a recording, and one byte fewer,
    // further down, is refused.
    freeBytes = 500'000'000;
    start(note);
    ASSERT_TRUE(recording.isRecording());
    EXPECT_EQ(capacityAskedFor, tempFolder.path());
    // Stopping does not clear the session id, so this copy can be compared after the refused
    // start.
    const std::optional<QUuid> running = coordinator->recordingSessionId();
    coordinator->stopRecording();

    freeBytes = 499'999'999;
    int writes = 0;
    // The lambda refers to a local, and the model lives on in the fixture, so the connection is
    // cut as soon as the refused start returns. That also keeps the later accepted start out of
    // the count.
    const auto counting = QObject::connect(&recording, &RecordingModel::willChange, [&] { ++writes; });
    const auto other = makeNote(QStringLiteral("Other"));
    start(other, [](const std::optional<QString>&, double) {});
    QObject::disconnect(counting);
    // A start that raised the starting flag and lowered it again would end in the same state, but
    // would count more than one change here.
    EXPECT_EQ(writes, 1); // the message only
    EXPECT_FALSE(recording.isRecording());
    EXPECT_FALSE(recording.isStartingRecording());
    EXPECT_EQ(recording.errorMessage(),
        QStringLiteral("Not enough free disk space to start recording. Free up space and try again."));
    EXPECT_EQ(coordinator->recordingSessionId(), running);
    // The refused start registered nothing under the earlier session.
    EXPECT_EQ(coordinator->currentNote(), note);
    EXPECT_EQ(coordinator->sessionRegistry().noteIdsBySession.value(*running), note->id());
    const auto blocked = remote.named(QStringLiteral("Recording start blocked — disk space critical"));
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].metadata.value(QStringLiteral("phase")), QStringLiteral("start_blocked"));

    // A volume whose free space cannot be read does not block.
    freeBytes = std::nullopt;
    start(other);
    EXPECT_TRUE(recording.isRecording());
}

// Two rival starts are tried while a session runs, and neither may touch the id, note, target,
// marker or completion of that session.
TEST_F(RecordingCoordinatorTest, BusyGuardKeepsTheRunningSessionsNoteCompletionAndMarker)
{
    const auto note = makeNote();
    std::vector<std::optional<QString>> delivered;
    start(note, [&](const std::optional<QString>& url, double) { delivered.push_back(url); });
    ASSERT_TRUE(recording.isRecording());
    const QUuid session = *coordinator->recordingSessionId();

    const auto intruder = makeNote(QStringLiteral("Intruder"));
    bool intruderCalled = false;
    start(intruder, [&](const std::optional<QString>&, double) { intruderCalled = true; });
    // The variant without a note is tried too, because an accepted start of that kind clears the
    // current note and the completion.
    startWithoutNote();
    EXPECT_EQ(coordinator->recordingSessionId(), session);
    EXPECT_EQ(coordinator->currentNote(), note);
    EXPECT_EQ(coordinator->targetsBySessionId().value(session).noteId, note->id());
    const auto markers = RecordingSessionMarker::loadAll();
    // A rival start that got as far as capture would leave a marker of its own, so exactly one
    // must exist, and it must name the first note.
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0].noteId, note->id());

    // The running session's file still reaches its own completion.
    const QString file = tempFile(QStringLiteral("corvane_mixed_1.m4a"));
    // The outcome is queued before the stop, so that the stop has a file to hand to the
    // completion.
    capture->results.push_back(std::pair(success(file), 30.0));
    coordinator->stopRecording();
    // Delivery comes after stopRecording has returned. The assertion also keeps the index on the
    // next line within bounds.
    ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered[0], file);
    EXPECT_FALSE(intruderCalled);
}

// The session id is assigned before capture is asked to start, and the marker is written only once
// capture has started. A failed start therefore leaves a new id but no marker.
TEST_F(RecordingCoordinatorTest, EveryStartPastTheGuardsIsANewSessionAndAMarkerFollowsOnlyACaptureStart)
{
    const auto note = makeNote();
    capture->startError = QStringLiteral("boom");
    start(note);
    const std::optional<QUuid> first = coordinator->recordingSessionId();
    // Without this check, the later comparison would also pass if the first start had left no id
    // at all.
    ASSERT_TRUE(first);
    EXPECT_FALSE(recording.isRecording());
    EXPECT_FALSE(recording.isStartingRecording());
    EXPECT_EQ(recording.errorMessage(), QStringLiteral("Failed to start recording: boom"));
    EXPECT_TRUE(RecordingSessionMarker::loadAll().isEmpty());
    EXPECT_TRUE(coordinator->markerSessionBySessionId().isEmpty());

    start(note);
    EXPECT_NE(coordinator->recordingSessionId(), first);

    capture->startError.reset();
    start(note);
    EXPECT_TRUE(recording.isRecording());
    // The successful start also clears the message left by the two failures.
    EXPECT_FALSE(recording.errorMessage());
    const auto markers = RecordingSessionMarker::loadAll();
    ASSERT_EQ(markers.size(), 1);
    // The marker carries a text id of its own rather than the QUuid; markerSessionBySessionId
    // links the two.
    EXPECT_EQ(markers[0].sessionId, QStringLiteral("1767268800"));
    EXPECT_EQ(markers[0].noteId, note->id());
    EXPECT_EQ(markers[0].captureMethod, QStringLiteral("coreAudioTap"));
    EXPECT_EQ(coordinator->markerSessionBySessionId().value(*coordinator->recordingSessionId()),
        QStringLiteral("1767268800"));
    // Three starts were made, but the list holds a single entry, so the two failed ones reported
    // nothing.
    EXPECT_EQ(energy, QStringList { QStringLiteral("meeting_record_start") });
    // One engine, kept for every later start.
    EXPECT_EQ(managersMade, 1);
}

TEST_F(RecordingCoordinatorTest, WithoutSystemAudioCaptureTheStartFailsWithItsMessage)
{
    systemAudio = false;
    start(makeNote());
    EXPECT_FALSE(recording.isRecording());
    EXPECT_EQ(recording.errorMessage(),
        QStringLiteral("Failed to start recording: System audio capture is not available on this computer"));
    // The refusal comes before the engine's start is called, so no capture has to be undone.
    EXPECT_EQ(capture->starts, 0);
}

TEST_F(RecordingCoordinatorTest, AStartWithoutANoteInheritsNoOlderNoteAndNoStartShowsAnOldPause)
{
    const auto note = makeNote();
    start(note, [](const std::optional<QString>&, double) {});
    coordinator->pauseRecording();
    coordinator->stopRecording();
    // Stopping leaves the paused flag set. That is the condition the next start has to clear.
    EXPECT_TRUE(recording.isPaused());

    startWithoutNote();
    EXPECT_FALSE(recording.isPaused());
    EXPECT_EQ(coordinator->currentNote(), nullptr);
    EXPECT_FALSE(coordinator->hasRecordingCompletion());
    // If the first start's marker is still stored, this needs loadAll to put the newer one last.
    EXPECT_FALSE(RecordingSessionMarker::loadAll().last().noteId);
}

// Pruning happens as part of a start. A pending recording stays if its session has a completion,
// and a placeholder stays if a file exists at its path.
TEST_F(RecordingCoordinatorTest, PruningDropsSessionsWithoutCompletionAndPlaceholdersWithoutFiles)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid stale = QUuid::createUuid();
    coordinator->setCompletionForTesting(kept, [](const std::optional<QString>&, double) {});
    coordinator->setPendingRecordingForTesting(kept, QUuid::createUuid());
    // This session gets no completion, which is the only way it differs from the kept one.
    coordinator->setPendingRecordingForTesting(stale, QUuid::createUuid());
    const QString present = tempFile(QStringLiteral("present.m4a"));
    coordinator->setPlaceholderForTesting(present, QUuid::createUuid());
    coordinator->setPlaceholderForTesting(tempFolder.filePath(QStringLiteral("gone.m4a")), QUuid::createUuid());

    LogCapture log("Audio");
    // A start without a note adds no pending entry or placeholder, so both maps can be compared
    // whole. One session and one path go, matching the counts in the log line.
    startWithoutNote();
    EXPECT_EQ(coordinator->pendingRecordingsBySession().keys(), QList<QUuid> { kept });
    EXPECT_EQ(coordinator->placeholderByM4AURL().keys(), QStringList { present });
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Pruned stale session data: 1 sessions, 1 URLs")));
}

// A call made while a warm-up is in flight joins it, a failure leaves the flag false so the next
// call tries again, and after a success further calls do nothing.
TEST_F(RecordingCoordinatorTest, WarmUpIsOneFlightAndAFailureIsTriedAgain)
{
    capture->failWarmUp = true;
    QCoro::Task<> first = coordinator->warmUpAudioTap();
    // QCoro tasks begin running when they are created, so both calls are under way before either
    // is awaited, yet the engine is warmed once.
    QCoro::Task<> second = coordinator->warmUpAudioTap();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(capture->warmUps, 1);
    EXPECT_FALSE(coordinator->isAudioTapWarmedUp());

    capture->failWarmUp = false;
    runTask(coordinator->warmUpAudioTap());
    EXPECT_EQ(capture->warmUps, 2);
    EXPECT_TRUE(coordinator->isAudioTapWarmedUp());
    runTask(coordinator->warmUpAudioTap());
    EXPECT_EQ(capture->warmUps, 2);
    // The warmed engine is the one the start uses.
    start(makeNote());
    // The failed warm-up and the successful one each made an engine. The start adds no third,
    // because it takes over the warmed one.
    EXPECT_EQ(managersMade, 2);
    EXPECT_EQ(capture->starts, 1);
}

// Each case begins with a setup that would work and spoils one condition, so a refusal can be put
// down to that condition alone.
TEST_F(RecordingCoordinatorTest, LiveTranscriptionIsAttemptedOnlyWithEverythingInPlace)
{
    struct Case {
        const char* name;
        // The fixture comes in as a parameter, so the lambdas in the table need no capture.
        std::function<void(RecordingCoordinatorTest&)> arrange;
    };
    const std::vector<Case> cases = {
        { "switch off", [](RecordingCoordinatorTest& t) { t.realtimeSwitch = false; } },
        { "local provider", [](RecordingCoordinatorTest& t) { t.provider = TranscriptionProviderType::local; } },
        { "no token", [](RecordingCoordinatorTest& t) { t.token.reset(); } },
        { "unreadable token", [](RecordingCoordinatorTest& t) { t.token = QStringLiteral("garbage"); } },
        { "bad base URL", [](RecordingCoordinatorTest& t) { t.baseURL = QStringLiteral("not a url"); } },
        { "no session", [](RecordingCoordinatorTest& t) { t.realtime.makeNothing = true; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case has left its fault behind, so all the settings are restored before the
        // next one is applied. Otherwise a case could pass because of an earlier fault.
        realtimeSwitch = true;
        provider = TranscriptionProviderType::cloud;
        token = QStringLiteral("token");
        baseURL = QStringLiteral("https://api.example.test");
        realtime.makeNothing = false;
        c.arrange(*this);
        const QUuid other = QUuid::createUuid();
        // The presentation is begun for an unrelated recording, so the empty id checked below
        // proves that a refused attempt clears what was shown before.
        coordinator->realtimePresentation().begin(other);
        EXPECT_EQ(coordinator->startRealtimeAttempt(QUuid::createUuid()), nullptr);
        EXPECT_TRUE(coordinator->realtimeAttempts().isEmpty());
        EXPECT_FALSE(coordinator->realtimePresentation().recordingID());
    }

    // The last case left makeNothing set, which would keep the real start below from getting a
    // session.
    realtime.makeNothing = false;
    realtimeSwitch = true;
    token = QStringLiteral("token");
    baseURL = QStringLiteral("https://api.example.test");
    start(makeNote());
    const QUuid session = *coordinator->recordingSessionId();
    ASSERT_EQ(realtime.sessions.size(), 1u);
    // Capture is given the same session object that the coordinator's attempt uses.
    EXPECT_EQ(capture->lastLive, realtime.sessions[0]);
    EXPECT_EQ(coordinator->realtimePresentation().recordingID(), session);
    // The working bounds, stated in full.
    EXPECT_EQ(realtime.configuration,
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000));
    // Streaming starts only once capture runs, after the journal has it.
    ASSERT_TRUE(waitUntil([&] { return realtime.sessions[0]->calls.contains(QStringLiteral("start")); }));
    // Registration precedes streaming, so once the start call has been seen the entry can be read
    // without another wait.
    ASSERT_EQ(realtime.registered.size(), 1);
    EXPECT_EQ(realtime.registered[0].recording.recordingID, session);
    EXPECT_EQ(realtime.registered[0].recording.accountID, realtime.account);

    // A second attempt for the same recording ends the first and is the one shown.
    ASSERT_NE(coordinator->startRealtimeAttempt(session), nullptr);
    // Attempts are keyed by recording id, so the second replaces the first instead of standing
    // beside it.
    EXPECT_EQ(coordinator->realtimeAttempts().size(), 1);
    EXPECT_EQ(coordinator->realtimePresentation().recordingID(), session);
}

TEST_F(RecordingCoordinatorTest, LiveAttemptEndsWithAFailedCaptureAndDropsOlderPreviews)
{
    realtimeSwitch = true;
    capture->startError = QStringLiteral("no monitor");
    start(makeNote());
    ASSERT_EQ(realtime.sessions.size(), 1u);
    // The attempt leaves the map before start returns, but its cancelling and acknowledgement
    // finish later and so are awaited.
    EXPECT_TRUE(coordinator->realtimeAttempts().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !realtime.acknowledged.isEmpty(); }));
    EXPECT_TRUE(realtime.sessions[0]->calls.contains(QStringLiteral("cancel")));
    EXPECT_FALSE(realtime.sessions[0]->calls.contains(QStringLiteral("start")));
    EXPECT_TRUE(realtime.registered.isEmpty());

    capture->startError.reset();
    start(makeNote());
    // The next start overwrites realtime.preview with its own callback, so the older recording's
    // callback is copied first.
    const auto older = realtime.preview;
    coordinator->stopRecording();
    start(makeNote());
    // Builds a streaming preview with a single turn. The revision is a parameter, so the older
    // recording can be given the higher one.
    const auto words = [](const QString& text, qint64 revision) {
        return RealtimeStreamPreview(
            RealtimeStreamPhase::streaming, text, { { text, 0, 400, 0 } }, 1, 0, std::nullopt, revision);
    };
    const auto shown = [&] {
        const auto& turns = coordinator->realtimePresentation().turns();
        return turns.isEmpty() ? QString() : turns.first().text();
    };
    // The older recording's preview is newer by revision, yet dropped.
    older(words(QStringLiteral("old words"), 2));
    realtime.preview(words(QStringLiteral("new words"), 1));
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringLiteral("new words"); }));
    // The condition never holds, so this simply waits out the time limit, giving a wrongly
    // accepted old preview the chance to appear before the text is read again.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(shown(), QStringLiteral("new words"));
    EXPECT_EQ(coordinator->realtimePresentation().revision(), 1);
}

TEST_F(RecordingCoordinatorTest, CaptureStoppedMakesOneResultAndATakeBeforeTheStopFindsNothing)
{
    realtimeSwitch = true;
    start(makeNote());
    const QUuid session = *coordinator->recordingSessionId();
    ASSERT_TRUE(waitUntil([&] { return realtime.sessions[0]->calls.contains(QStringLiteral("start")); }));
    // Taking too early returns null and leaves the attempt in place, so its result can still be
    // taken after the stop.
    EXPECT_EQ(coordinator->takeRealtimeResult(session), nullptr);
    EXPECT_TRUE(coordinator->realtimeAttempts().contains(session));

    // The live timeline ends at the host time the coordinator hears of the
    // stop (the fake host clock reads 42), once.
    coordinator->handleCaptureStopped(session);
    // The second call must not end the timeline again; the list below holds one endCapture entry
    // for the two calls.
    coordinator->handleCaptureStopped(session);
    EXPECT_EQ(realtime.sessions[0]->calls.filter(QStringLiteral("endCapture")), QStringList { "endCapture 42" });
    const auto result = coordinator->takeRealtimeResult(session);
    ASSERT_NE(result, nullptr);
    // Taking hands the result over and removes the attempt.
    EXPECT_FALSE(coordinator->realtimeAttempts().contains(session));
    // The result is passed as an argument because a coroutine keeps its parameters in its own
    // frame. A capture would live in this temporary lambda and could be gone when the coroutine
    // resumes.
    const auto live = runTask([](auto task) -> QCoro::Task<std::optional<RealtimeRecordingLiveResult>> {
        const auto value = task->value;
        auto out = co_await value;
        co_return out;
    }(result));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->key.recording.recordingID, session);
    // The stream is finished with the time noted at the stop, 42, not with the time of the take.
    EXPECT_EQ(realtime.sessions[0]->calls.filter(QStringLiteral("finish")), QStringList { "finish 42" });
}

// Here capture runs and only the stream fails, so the attempt ends through a failure with its own
// reason, not through the cancel that follows a failed capture.
TEST_F(RecordingCoordinatorTest, AStreamThatCannotStartEndsAsNotStarted)
{
    realtimeSwitch = true;
    realtime.failNextStart = true;
    start(makeNote());
    ASSERT_TRUE(
        waitUntil([&] { return realtime.sessions[0]->calls.contains(QStringLiteral("client fail notStarted")); }));
    EXPECT_FALSE(realtime.sessions[0]->calls.contains(QStringLiteral("cancel")));
}

TEST_F(RecordingCoordinatorTest, PauseResumeAndStopFollowTheirGuards)
{
    // With live transcription, so the live transcript follows the pause.
    realtimeSwitch = true;
    const auto note = makeNote();
    // With nothing recording, neither call may reach the engine.
    coordinator->pauseRecording();
    coordinator->resumeRecording();
    EXPECT_EQ(capture->pauses + capture->resumes, 0);

    start(note);
    clock.advance(5500);
    // The display moves in whole ticks, so 5500 ms shows as 5 until the pause writes the exact
    // 5.5.
    EXPECT_DOUBLE_EQ(liveAudio.recordingDuration(), 5);
    coordinator->pauseRecording();
    // The repeated pause is ignored, and the engine sees one pause.
    coordinator->pauseRecording();
    EXPECT_EQ(capture->pauses, 1);
    EXPECT_TRUE(recording.isPaused());
    EXPECT_TRUE(coordinator->realtimePresentation().isPaused());
    // The pause shows all that was recorded, and nothing more while it lasts.
    EXPECT_DOUBLE_EQ(liveAudio.recordingDuration(), 5.5);
    clock.advance(3000);
    EXPECT_DOUBLE_EQ(liveAudio.recordingDuration(), 5.5);

    // The timer goes on from the recorded time, not from zero.
    coordinator->resumeRecording();
    coordinator->resumeRecording();
    EXPECT_EQ(capture->resumes, 1);
    EXPECT_FALSE(recording.isPaused());
    EXPECT_FALSE(coordinator->realtimePresentation().isPaused());
    EXPECT_DOUBLE_EQ(liveAudio.recordingDuration(), 5.5);
    clock.advance(2000);
    // Two ticks after the resume give 5.5 + 2 = 7.5. Had the 3 s pause been counted, this would
    // read 10.5.
    EXPECT_DOUBLE_EQ(liveAudio.recordingDuration(), 7.5);

    coordinator->pauseRecording();
    coordinator->stopRecording();
    EXPECT_FALSE(recording.isRecording());
    // A stop does not clear the pause; the flag stays until the next start, which the end of this
    // test checks.
    EXPECT_TRUE(recording.isPaused());
    EXPECT_EQ(liveAudio.audioLevels(), LiveAudioModel::silentLevels());
    EXPECT_FALSE(liveAudio.hasRecordingTimer());
    EXPECT_DOUBLE_EQ(liveAudio.recordingDuration(), 7.5);
    // A stop with nothing running is only reported. The engine is kept after a stop, which is why
    // the report still says there is a manager.
    coordinator->stopRecording();
    const auto noop = remote.named(QStringLiteral("stop_noop_not_recording"));
    ASSERT_EQ(noop.size(), 1u);
    EXPECT_EQ(noop[0].metadata.value(QStringLiteral("has_manager")), QStringLiteral("true"));
    ASSERT_TRUE(waitUntil([&] { return capture->stops == 1; }));
    EXPECT_EQ(energy, QStringList({ "meeting_record_start", "meeting_record_stop" }));

    start(note);
    EXPECT_FALSE(recording.isPaused());
}

TEST_F(RecordingCoordinatorTest, TheInterfacesStopMakesThePlaceholderFirstAndClearsTheMeetingFlag)
{
    bool meetingFlagCleared = false;
    // With nothing recording, the meeting callback is not called and the hold is not reset.
    coordinator->stopRecordingForNote(context, [&] { meetingFlagCleared = true; });
    EXPECT_FALSE(meetingFlagCleared);
    EXPECT_EQ(holdResets, 0);

    const auto note = makeNote();
    // The engine's stop is held open, so the recording found on the note below cannot come from a
    // finished stop. It must be the placeholder.
    capture->holdStop = Promise<>(); // the placeholder waits for a file
    start(note);
    clock.advance(7000);
    coordinator->stopRecordingForNote(context, [&] { meetingFlagCleared = true; });
    EXPECT_TRUE(meetingFlagCleared);
    EXPECT_EQ(holdResets, 1);
    ASSERT_EQ(note->recordings().size(), 1u);
    EXPECT_DOUBLE_EQ(note->recordings()[0]->duration(), 7);
}

TEST_F(RecordingCoordinatorTest, DiskStatusesWarnThenStopOnceAndOkHidesNothing)
{
    start(makeNote());
    // Low space only warns; the recording goes on.
    coordinator->handleDiskSpaceStatus(DiskSpaceStatus::low(1'500'000'000));
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->kind, RecordingAlertState::Alert::Kind::lowSpace);
    EXPECT_TRUE(alerts.isPresented());
    EXPECT_TRUE(recording.isRecording());

    // Critical space replaces the warning and stops the recording. A later ok status leaves that
    // message up, so the user can still read why it ended.
    coordinator->handleDiskSpaceStatus(DiskSpaceStatus::critical(400'000'000));
    EXPECT_EQ(alerts.current()->kind, RecordingAlertState::Alert::Kind::stoppedDiskFull);
    EXPECT_EQ(alerts.current()->message,
        QStringLiteral(
            "Recording stopped and saved — your disk is almost full. Free up space before recording again."));
    EXPECT_FALSE(recording.isRecording());
    coordinator->handleDiskSpaceStatus(DiskSpaceStatus::ok());
    EXPECT_TRUE(alerts.isPresented());
    ASSERT_TRUE(waitUntil([&] { return capture->stops == 1; }));
    // A second stop for the same status would have been reported as a no-op.
    EXPECT_TRUE(remote.named(QStringLiteral("stop_noop_not_recording")).empty());

    // The capture engine's callbacks reach the coordinator.
    start(makeNote());
    // Calls the levels callback as the engine would, and expects the values to reach the audio
    // model unchanged.
    capture->levels({ 0.5, 0.25 });
    EXPECT_EQ(liveAudio.audioLevels(), QList<double>({ 0.5, 0.25 }));
}

// A missing mic file is treated like an empty one. One empty side gives a log line naming the
// healthy side's size, and only when both are empty is a remote warning sent as well.
TEST_F(RecordingCoordinatorTest, ZeroByteCheckLooksOnceThreeSecondsIn)
{
    struct Case {
        qsizetype system; // -1: no file
        qsizetype mic;
        const char* line;
        bool remoteWarning;
    };
    const std::vector<Case> cases = {
        { 64000, 100, nullptr, false },
        { 64000, 0, "CoreAudioTap: mic file still 0 bytes after 3s (system OK: 64000 bytes)", false },
        { 64000, -1, "CoreAudioTap: mic file still 0 bytes after 3s (system OK: 64000 bytes)", false },
        { 0, 300, "CoreAudioTap: system audio file still 0 bytes after 3s (mic OK: 300 bytes)", false },
        { 0, 0, "CoreAudioTap: both system and mic files still 0 bytes after 3s — audio pipeline may be broken", true },
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        // Records pile up over the cases, so they are cleared to let each case count its own
        // warnings.
        remote.records.clear();
        capture->systemFile = tempFile(QStringLiteral("sys%1.aac").arg(i), c.system);
        capture->micFile
            = c.mic < 0 ? std::nullopt : std::optional(tempFile(QStringLiteral("mic%1.aac").arg(i), c.mic));
        ++i;
        LogCapture log("Audio");
        start(makeNote());
        // At 2999 ms nothing may have been logged; the next millisecond makes the check due.
        clock.advance(2999);
        EXPECT_TRUE(log.lines().filter(QStringLiteral("after 3s")).isEmpty());
        clock.advance(1);
        const QStringList lines = log.lines().filter(QStringLiteral("after 3s"));
        if (c.line)
            EXPECT_EQ(lines, QStringList { QString::fromUtf8(c.line) });
        else
            EXPECT_TRUE(lines.isEmpty());
        const auto warnings = remote.named(QStringLiteral("Zero-byte CoreAudioTap recording detected during capture"));
        EXPECT_EQ(warnings.size(), c.remoteWarning ? 1u : 0u);
        if (c.remoteWarning) {
            // The shown duration, which may not have ticked to 3 s yet.
            EXPECT_TRUE(
                QStringList({ "2.0", "3.0" }).contains(warnings[0].metadata.value(QStringLiteral("duration_so_far"))));
            // The report carries the bare file name, not the path. The fifth row has index 4,
            // taken before the counter was raised.
            EXPECT_EQ(warnings[0].metadata.value(QStringLiteral("system_file")), QStringLiteral("sys4.aac"));
        }
        coordinator->stopRecording();
        // The counter has already been raised, so it equals the number of stops so far: 1 after
        // the first row. Waiting keeps this stop from running into the next start.
        ASSERT_TRUE(waitUntil([&] { return capture->stops == i; }));
    }

    // Stopped within the three seconds: nothing is looked at.
    capture->systemFile.reset();
    capture->micFile.reset();
    remote.records.clear();
    LogCapture log("Audio");
    start(makeNote());
    clock.advance(1000);
    coordinator->stopRecording();
    // This takes the clock to 6000 ms after the start, well past the moment the check would have
    // run.
    clock.advance(5000);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("after 3s")).isEmpty());
}

// Recording states compare by session id, while the progress of Processing and the contents of
// Complete are ignored. A default state equals Idle.
TEST(RecordingState, EqualityComparesCasesAndIdentitiesOnly)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const RecordingSession first { a, nullptr, {}, QStringLiteral("en") };
    const RecordingSession second { b, nullptr, {}, QStringLiteral("en") };
    EXPECT_NE(RecordingState(RecordingState::Recording { first }), RecordingState(RecordingState::Stopping { first }));
    EXPECT_EQ(RecordingState(RecordingState::Processing { first, 0.2 }),
        RecordingState(RecordingState::Processing { first, 0.9 }));
    EXPECT_NE(
        RecordingState(RecordingState::Recording { first }), RecordingState(RecordingState::Recording { second }));
    EXPECT_EQ(RecordingState(RecordingState::Complete { { a, QStringLiteral("/a.m4a"), 1, nullptr, {} } }),
        RecordingState(RecordingState::Complete { { b, QStringLiteral("/b.m4a"), 2, nullptr, {} } }));
    EXPECT_EQ(RecordingState(RecordingState::Failed {}), RecordingState(RecordingState::Failed {}));
    EXPECT_EQ(RecordingState(), RecordingState(RecordingState::Idle {}));
    EXPECT_NE(RecordingState(), RecordingState(RecordingState::Failed {}));
}

TEST(RecordingState, ErrorTexts)
{
    // The measured length is rounded to one decimal, 1.26 to 1.3, and the minimum of 3.0 is
    // printed as a whole number.
    EXPECT_EQ(RecordingError::audioTooShort(1.26, 3.0).localizedDescription(),
        QStringLiteral("Recording too short (1.3s). Minimum is 3 seconds."));
    EXPECT_EQ(RecordingError::invalidStateTransition(QStringLiteral("idle"), QStringLiteral("stopping"))
                  .localizedDescription(),
        QStringLiteral("Invalid transition from idle to stopping"));
    EXPECT_EQ(RecordingError::conversionFailed(QStringLiteral("bad header")).localizedDescription(),
        QStringLiteral("Audio conversion failed: bad header"));
}

TEST(LiveAudioModel, TicksEverySecondAndEqualWritesNotifyNobody)
{
    FakeClock clock;
    LiveAudioModel model(clock);
    EXPECT_EQ(model.audioLevels(), LiveAudioModel::silentLevels());
    int levelSignals = 0;
    int durationSignals = 0;
    QObject::connect(&model, &LiveAudioModel::audioLevelsChanged, [&] { ++levelSignals; });
    QObject::connect(&model, &LiveAudioModel::recordingDurationChanged, [&] { ++durationSignals; });
    // Writing the value already held raises no signal, so listeners are not woken for unchanged
    // silence.
    model.setAudioLevels(LiveAudioModel::silentLevels());
    EXPECT_EQ(levelSignals, 0);
    model.setAudioLevels({ 0.1 });
    EXPECT_EQ(levelSignals, 1);
    EXPECT_EQ(durationSignals, 0);

    model.startDurationTimer();
    const auto timer = model.recordingTimer();
    clock.advance(999);
    EXPECT_DOUBLE_EQ(model.recordingDuration(), 0);
    clock.advance(1);
    EXPECT_DOUBLE_EQ(model.recordingDuration(), 1);
    // One advance of 2000 ms runs two ticks, taking the duration from 1 to 3, and the same timer
    // stays in use throughout.
    clock.advance(2000);
    EXPECT_DOUBLE_EQ(model.recordingDuration(), 3);
    EXPECT_EQ(model.recordingTimer(), timer);

    // Without a start time the ticks have nothing to measure from, so the duration is neither
    // changed nor signalled.
    model.setRecordingStartTime(std::nullopt);
    const int before = durationSignals;
    clock.advance(3000);
    EXPECT_EQ(durationSignals, before);
    model.reset();
    EXPECT_FALSE(model.hasRecordingTimer());
    EXPECT_DOUBLE_EQ(model.recordingDuration(), 0);
    // Reset also takes the timer off the clock, so nothing is left to fire later.
    EXPECT_EQ(clock.pendingTimers(), 0);

    RecordingModel flags;
    flags.setRecordedFile(QStringLiteral("/tmp/a.m4a"));
    // Whether there is recorded audio follows from the file being set, in both directions.
    EXPECT_TRUE(flags.hasRecordedAudio());
    flags.setRecordedFile(std::nullopt);
    EXPECT_FALSE(flags.hasRecordedAudio());
    EXPECT_FALSE(flags.recordedFileURL());
}

} // namespace
} // namespace corvane::test
