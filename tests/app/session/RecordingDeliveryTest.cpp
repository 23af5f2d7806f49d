/*
 * Follows a finished recording's file from the engine to where it ends up: the completion of its
 * own session, the note, a stash for a note that comes later, or the disk for recovery. Tests that
 * go the whole way queue a result, start and stop through the coordinator and wait for the effect;
 * the others call the delivery steps directly and read the outcome. A persisted or discarded
 * outcome removes the source files and closes the session, while a deferred one keeps the files. A
 * hold on the engine's stop opens the gap between a stop and its result.
 */
#include "tests/app/session/RecordingCoordinatorFixture.h"

#include "core/media/RawAudioWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"

namespace corvane::test {
namespace {

using Outcome = AudioRecordingCoordinator::FinalizationOutcome;
using Segment = AudioRecordingCoordinator::Segment;

class RecordingDeliveryTest : public RecordingCoordinatorTest {
protected:
    // A real mixed recording: a short tone encoded as M4A in the temporary folder.
    QString m4a(const QString& name, double seconds = 0.3)
    {
        // The suffix is added to the whole name, so "a.m4a" is made from "a.m4a.wav" and the two
        // stay separate files. The path returned is the converter's, which tests compare with the
        // path delivered.
        const QString wav = tempFolder.filePath(name + QStringLiteral(".wav"));
        writeToneWav(wav, 16000, 1, seconds, 440);
        return RawAudioWriter::convertToM4A(wav, tempFolder.filePath(name), true, 32000, 1);
    }

    // A completion that records what it is handed.
    AudioRecordingCoordinator::Completion recorder(std::vector<std::pair<std::optional<QString>, double>>& into)
    {
        // Holds the vector by reference, so the vector must live until the session can no longer
        // deliver.
        return [&into](const std::optional<QString>& url, double duration) { into.emplace_back(url, duration); };
    }

    void stopAndWait()
    {
        const int before = capture->stops;
        coordinator->stopRecording();
        // The count rises as the stop enters the engine, before a result is handed over. The
        // second wait can never succeed and just runs the event loop to its limit, which gives the
        // delivery its later turns.
        ASSERT_TRUE(waitUntil([&] { return capture->stops == before + 1; }));
        waitUntil([] { return false; }, 20);
    }

    // Returns null once the placeholder has been filled or removed, so tests use it both to find
    // the placeholder and to show that it is gone.
    std::shared_ptr<NoteRecording> placeholderOf(const std::shared_ptr<Note>& note)
    {
        // The stop's placeholder: no file yet, a pending transcription.
        for (const auto& recording : note->recordings())
            if (!recording->localFilePath() && recording->transcription())
                return recording;
        return nullptr;
    }
};

TEST_F(RecordingDeliveryTest, ResultsGoToTheirOwnSessionsCompletionOrNoteOrAreStashedOrRetained)
{
    const auto note = makeNote();
    // The latest session's completion.
    {
        std::vector<std::pair<std::optional<QString>, double>> got;
        start(note, recorder(got));
        const QUuid session = *coordinator->recordingSessionId();
        clock.advance(4000);
        const QString file = m4a(QStringLiteral("corvane_mixed_a.m4a"));
        capture->results.push_back(std::pair(success(file), 4.0));
        coordinator->stopRecordingForNote(context);
        // The stop makes the placeholder before it returns. Its id is read now because the result
        // arrives on a later turn.
        ASSERT_NE(placeholderOf(note), nullptr);
        const QUuid placeholder = placeholderOf(note)->id();
        ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got, (std::vector<std::pair<std::optional<QString>, double>> { { file, 4.0 } }));
        // Delivery uses the completion up, and the stop's record below already reports
        // has_completion as false.
        EXPECT_FALSE(coordinator->hasRecordingCompletion());
        // This completion only records the file, so the session is not finalized yet. The two maps
        // keep the file's session and placeholder for the handleFileReady call that follows.
        EXPECT_EQ(coordinator->sessionByM4AURL().value(file), session);
        EXPECT_EQ(coordinator->placeholderByM4AURL().value(file), placeholder);
        EXPECT_EQ(recording.recordedFileURL(), file);
        const auto stopped = remote.named(QStringLiteral("Core Audio Tap recording stopped"));
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].metadata.value(QStringLiteral("has_completion")), QStringLiteral("false"));
        EXPECT_EQ(stopped[0].metadata.value(QStringLiteral("has_m4a")), QStringLiteral("true"));

        // A second success for the session once it is finalized: only the new file goes.
        EXPECT_EQ(coordinator->handleFileReady(note, file, std::nullopt, context, session, 4), Outcome::persisted);
        const QString again = m4a(QStringLiteral("corvane_mixed_again.m4a"));
        const qsizetype recordings = note->recordings().size();
        coordinator->finalizeRecording(success(again), session, QStringLiteral("1767268800"), 4);
        EXPECT_FALSE(QFileInfo::exists(again));
        EXPECT_EQ(note->recordings().size(), recordings);
        EXPECT_EQ(remote.named(QStringLiteral("recording_finalization_duplicate")).size(), 1u);
    }
    // A target but no completion: salvaged into the note.
    {
        capture->markerSession = QStringLiteral("1767268900");
        // An empty completion still leaves the note as the session's target.
        start(note, {});
        const QString file = m4a(QStringLiteral("corvane_mixed_b.m4a"));
        capture->results.push_back(std::pair(success(file), 9.0));
        const qsizetype before = note->recordings().size();
        stopAndWait();
        EXPECT_EQ(remote.named(QStringLiteral("M4A salvaged (no completion handler)")).size(), 1u);
        // One more than before the stop: the salvage adds a single recording, and its source file
        // goes once the note has it.
        EXPECT_EQ(note->recordings().size(), before + 1);
        EXPECT_FALSE(QFileInfo::exists(file));
    }
}

TEST_F(RecordingDeliveryTest, AStaleSessionsFileReachesItsOwnCompletionWhileANewOneRecords)
{
    std::vector<std::pair<std::optional<QString>, double>> older;
    std::vector<std::pair<std::optional<QString>, double>> newer;
    start(makeNote(), recorder(older));
    const QString file = m4a(QStringLiteral("corvane_mixed_old.m4a"));
    capture->results.push_back(std::pair(success(file), 20.0));
    Promise<> hold;
    // Keeps the first stop's conversion pending, so the second session can start before the first
    // file is ready.
    capture->holdStop = hold;
    coordinator->stopRecording();
    // Changed before the start, so the two sessions have separate markers.
    capture->markerSession = QStringLiteral("1767269000");
    start(makeNote(QStringLiteral("Next")), recorder(newer));
    ASSERT_TRUE(recording.isRecording());

    LogCapture log("Audio");
    hold.resolve();
    ASSERT_TRUE(waitUntil([&] { return !older.empty(); }));
    EXPECT_EQ(older[0].first, file);
    EXPECT_TRUE(newer.empty());
    // The model must not show the old file as the result of the session now recording.
    EXPECT_FALSE(recording.recordedFileURL());
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("M4A ready for stale session — processing via per-session completion")));
}

TEST_F(RecordingDeliveryTest, ANotelessRecordingsFileIsStashedForItsLateNoteAndAnOlderOneIsRetained)
{
    capture->markerSession = QStringLiteral("1767268800");
    startWithoutNote();
    const QUuid session = *coordinator->recordingSessionId();
    const QString file = m4a(QStringLiteral("corvane_mixed_auto.m4a"));
    capture->results.push_back(std::pair(success(file), 30.0));
    stopAndWait();
    // No target and no completion: the file waits under its session id with its duration, 30 s
    // here.
    EXPECT_EQ(coordinator->pendingM4ABySession().value(session), (Segment { file, 30.0 }));
    EXPECT_EQ(remote.named(QStringLiteral("M4A stashed (deferred)")).size(), 1u);

    const auto note = makeNote(QStringLiteral("Auto"));
    coordinator->setCurrentNote(note);
    std::vector<QString> finished;
    const auto onFinished = [&](const std::shared_ptr<Note>& n, const std::optional<QString>& url, double,
                                ModelContext*, const QString& source) {
        EXPECT_EQ(n, note);
        EXPECT_EQ(source, QStringLiteral("auto"));
        finished.push_back(url.value_or(QString()));
    };
    // The session is over, so attaching finds the stashed file instead of waiting for a stop.
    coordinator->attachLateCompletion(note, &context, QStringLiteral("auto"), onFinished);
    EXPECT_TRUE(finished.empty()); // delivered on a later turn
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0], file);
    EXPECT_TRUE(coordinator->pendingM4ABySession().isEmpty());
    EXPECT_FALSE(coordinator->hasRecordingCompletion());
    // The stash is empty now, so attaching again must not deliver the file twice. The wait runs
    // its full time to give a second delivery the chance to show.
    coordinator->attachLateCompletion(note, &context, QStringLiteral("auto"), onFinished);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(remote.named(QStringLiteral("Deferred M4A delivered")).size(), 1u);

    // An older noteless session's file, once a new session runs: retained.
    capture->markerSession = QStringLiteral("1767269100");
    startWithoutNote();
    const QString retained = m4a(QStringLiteral("corvane_mixed_older.m4a"));
    capture->results.push_back(std::pair(success(retained), 5.0));
    Promise<> hold;
    capture->holdStop = hold;
    // The stop is held until another noteless session runs. The file then belongs to an older
    // session with neither note nor completion, so it is left on disk and its marker stays for
    // recovery.
    coordinator->stopRecording();
    capture->markerSession = QStringLiteral("1767269200");
    startWithoutNote();
    hold.resolve();
    ASSERT_TRUE(
        waitUntil([&] { return !remote.named(QStringLiteral("M4A retained for recovery (no live target)")).empty(); }));
    EXPECT_TRUE(QFileInfo::exists(retained));
    QStringList markers;
    for (const auto& marker : RecordingSessionMarker::loadAll())
        markers << marker.sessionId;
    EXPECT_TRUE(markers.contains(QStringLiteral("1767269100")));
}

TEST_F(RecordingDeliveryTest, LateAttachmentCases)
{
    const auto note = makeNote();
    std::vector<QString> finished;
    const auto onFinished = [&](const std::shared_ptr<Note>&, const std::optional<QString>& url, double, ModelContext*,
                                const QString&) { finished.push_back(url.value_or(QString())); };

    // No session yet: only the completion is set.
    coordinator->attachLateCompletion(note, &context, QStringLiteral("auto"), onFinished);
    // There is no session id to file it under, so completionSessions stays empty.
    EXPECT_TRUE(coordinator->hasRecordingCompletion());
    EXPECT_TRUE(coordinator->completionSessions().isEmpty());

    // Still running: the session's own completion gets the file at the end.
    startWithoutNote();
    const QUuid session = *coordinator->recordingSessionId();
    coordinator->setCurrentNote(note);
    // Attaching to a running session gives it a target, and the stored marker learns the note id
    // too, so both the later delivery and a recovery can find the note.
    coordinator->attachLateCompletion(note, &context, QStringLiteral("auto"), onFinished);
    EXPECT_EQ(coordinator->targetsBySessionId().value(session).noteId, note->id());
    EXPECT_EQ(RecordingSessionMarker::loadAll().last().noteId, note->id());
    // Attaching alone must deliver nothing while the recording still runs.
    waitUntil([] { return false; }, 20);
    EXPECT_TRUE(finished.empty());
    const QString file = m4a(QStringLiteral("corvane_mixed_late.m4a"));
    capture->results.push_back(std::pair(success(file), 3.0));
    stopAndWait();
    // A single delivery, although the same callback was also attached before the session started.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished[0], file);

    // The note released before the stashed file could go: nothing is delivered.
    capture->markerSession = QStringLiteral("1767269300");
    startWithoutNote();
    const QString stashed = m4a(QStringLiteral("corvane_mixed_gone.m4a"));
    capture->results.push_back(std::pair(success(stashed), 3.0));
    stopAndWait();
    // The note is in no context and its only strong reference ends with the block, so the weak
    // pointer has expired by the time it is attached.
    std::weak_ptr<Note> released;
    {
        auto transient = std::make_shared<Note>(QStringLiteral("Gone"), QString(), std::nullopt, QString(),
            std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        released = transient;
    }
    LogCapture log("Audio");
    coordinator->setCurrentNote(nullptr);
    coordinator->attachLateCompletion(released, &context, QStringLiteral("auto"), onFinished);
    waitUntil([] { return false; }, 50);
    // Still the one delivery from the session before; the stashed file stays on disk.
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Meeting recording completed but note was deallocated")));
    EXPECT_TRUE(QFileInfo::exists(stashed));
}

TEST_F(RecordingDeliveryTest, HandleFileReadyOutcomes)
{
    const auto note = makeNote();
    capture->holdStop = Promise<>(); // the stop's own result never comes
    start(note, {});
    const QUuid session = *coordinator->recordingSessionId();
    coordinator->stopRecordingForNote(context);
    const auto placeholder = placeholderOf(note);
    ASSERT_NE(placeholder, nullptr);

    // A note that is not in the given context: deferred, everything kept.
    auto stranger = std::make_shared<Note>(QStringLiteral("Elsewhere"), QString(), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    const QString file = m4a(QStringLiteral("corvane_mixed_1.m4a"));
    // stranger was never inserted, so the context has no such note to take the recording. Deferred
    // leaves the file, the placeholder's entry and the marker, which keeps a later try possible.
    EXPECT_EQ(coordinator->handleFileReady(stranger, file, std::nullopt, context, session, 5), Outcome::deferred);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(coordinator->pendingRecordingsBySession().contains(session));
    EXPECT_FALSE(RecordingSessionMarker::loadAll().isEmpty());
    const auto absent = remote.named(QStringLiteral("handleFileReady: note not in live context"));
    ASSERT_EQ(absent.size(), 1u);
    // The record carries the bare file name, not the path.
    EXPECT_EQ(absent[0].metadata.value(QStringLiteral("m4a_file")), QStringLiteral("corvane_mixed_1.m4a"));

    // A zero-byte file: reported, the placeholder goes, deferred.
    const QString empty = tempFile(QStringLiteral("corvane_mixed_empty.m4a"), 0);
    // The session is still unsettled after the first call, so the same id can be used again.
    EXPECT_EQ(coordinator->handleFileReady(note, empty, std::nullopt, context, session, 5), Outcome::deferred);
    const auto report = remote.named(QStringLiteral("Recording finalized with empty/unwritable audio file"));
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].metadata.value(QStringLiteral("source_bytes")), QStringLiteral("0"));
    EXPECT_EQ(report[0].metadata.value(QStringLiteral("duration_seconds")), QStringLiteral("5.0"));
    EXPECT_EQ(placeholderOf(note), nullptr);
    EXPECT_TRUE(QFileInfo::exists(empty));
    // Without a stored file the session must not count as finalized, or a good file arriving later
    // would be dropped as a duplicate.
    EXPECT_FALSE(coordinator->sessionRegistry().finalizedSessions.contains(session));
}

TEST_F(RecordingDeliveryTest, AFileForADeletedPlaceholderIsDiscardedAndAnUnknownFileLeavesTheRunningSessionAlone)
{
    const auto note = makeNote();
    capture->holdStop = Promise<>();
    start(note, {});
    const QUuid session = *coordinator->recordingSessionId();
    coordinator->stopRecordingForNote(context);
    const auto placeholder = placeholderOf(note);
    // The recording is deleted between the stop and its result. The file must not bring it back:
    // the session closes as finalized and the source is removed.
    context.deleteObject(placeholder);
    context.save();
    const QString file = m4a(QStringLiteral("corvane_mixed_del.m4a"));
    EXPECT_EQ(coordinator->handleFileReady(note, file, std::nullopt, context, session, 5), Outcome::discarded);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(note->recordings().empty());
    EXPECT_TRUE(coordinator->sessionRegistry().finalizedSessions.contains(session));
    EXPECT_EQ(remote.named(QStringLiteral("finalize_discarded"))[0].metadata.value(QStringLiteral("source_files")),
        QStringLiteral("1"));

    // A file nobody knows, while a session with its placeholder runs.
    capture->markerSession = QStringLiteral("1767269400");
    start(note, {});
    const QUuid running = *coordinator->recordingSessionId();
    coordinator->stopRecordingForNote(context);
    const QUuid runningPlaceholder = coordinator->pendingRecordingsBySession().value(running);
    const QString unknown = m4a(QStringLiteral("imported.m4a"));
    // Neither a session id nor a remembered path ties this file to a session. It becomes a
    // recording of its own instead of filling the running session's placeholder.
    EXPECT_EQ(coordinator->handleFileReady(note, unknown, QStringLiteral("en"), context, std::nullopt, 2),
        Outcome::persisted);
    EXPECT_EQ(coordinator->pendingRecordingsBySession().value(running), runningPlaceholder);
    EXPECT_FALSE(coordinator->sessionRegistry().finalizedSessions.contains(running));
    EXPECT_NE(AudioRecordingCoordinator::fetchRecording(runningPlaceholder, context), nullptr);
    // The running placeholder and the imported file; the first placeholder was deleted above.
    EXPECT_EQ(note->recordings().size(), 2u);
}

TEST_F(RecordingDeliveryTest, TheStoredRecordingNamesItsSourceAndGoesToTranscriptionWithTheLiveResult)
{
    // With a live attempt: the session's UUID; without: the capture files' id.
    for (const bool live : { true, false }) {
        SCOPED_TRACE(live);
        realtimeSwitch = live;
        transcribed.clear();
        // A separate marker id per pass, so the check at the end cannot be upset by the marker of
        // the other pass.
        capture->markerSession = live ? QStringLiteral("1767269500") : QStringLiteral("1767269600");
        const auto note = makeNote();
        // The coordinator's own completion, so the file goes on to be stored and handed to
        // transcription without the test calling handleFileReady.
        start(note, coordinator->fileReadyCompletion(note, QStringLiteral("de"), context));
        const QUuid session = *coordinator->recordingSessionId();
        clock.advance(6000);
        const QString file = m4a(QStringLiteral("corvane_mixed_%1.m4a").arg(live));
        capture->results.push_back(std::pair(success(file), 6.5));
        coordinator->stopRecordingForNote(context);
        ASSERT_TRUE(waitUntil([&] { return transcribed.size() == 1; }));
        const auto stored = transcribed[0].recording;
        // QUuid prints lower case, hence toUpper; the second pass expects the plain marker id
        // "1767269600".
        EXPECT_EQ(stored->sourceRecordingSessionId(),
            live ? session.toString(QUuid::WithoutBraces).toUpper() : *capture->markerSession);
        EXPECT_EQ(transcribed[0].live != nullptr, live);
        EXPECT_DOUBLE_EQ(stored->duration(), 6.5);
        EXPECT_TRUE(stored->localFileExists());
        EXPECT_EQ(note->recordings().size(), 1u); // the placeholder was filled
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_TRUE(coordinator->sessionRegistry().finalizedSessions.contains(session));
        // Other sessions' markers may remain; the stored session's must be gone, or recovery could
        // pick up a recording that is already stored.
        for (const auto& marker : RecordingSessionMarker::loadAll())
            EXPECT_NE(marker.sessionId, *capture->markerSession);
    }
}

TEST_F(RecordingDeliveryTest, SegmentFallbackStoresAllOrNothing)
{
    const auto note = makeNote();
    // Orders 0 and 1 are taken, so the three segments must get 2, 3 and 4.
    for (const qint64 order : { 0, 1 }) {
        auto existing = std::make_shared<NoteRecording>(1, order, std::nullopt, clock);
        note->addToRecordings(existing);
        context.insert(existing);
    }
    context.save();
    start(note, {});
    const QUuid session = *coordinator->recordingSessionId();
    QList<Segment> segments;
    for (int i = 0; i < 3; ++i)
        segments.append({ m4a(QStringLiteral("corvane_segment_%1.m4a").arg(i)), 10.0 + i });
    // The pieces last 10, 11 and 12 s, which add up to the 33 s reported for the whole.
    capture->results.push_back(std::pair(partial(segments), 33.0));
    coordinator->stopRecordingForNote(context);
    ASSERT_TRUE(waitUntil([&] { return capture->stops == 1; }));
    ASSERT_TRUE(waitUntil([&] { return transcribed.size() == 3; }));
    const auto recordings = recordingsOf(note);
    // Two from before plus three segments: the stop's placeholder must not be left as a sixth.
    ASSERT_EQ(recordings.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recordings[2 + i]->sortOrder(), 2 + i);
        EXPECT_EQ(recordings[2 + i]->sourceRecordingPartIndex(), i);
        EXPECT_DOUBLE_EQ(recordings[2 + i]->duration(), 10.0 + i);
        ASSERT_NE(recordings[2 + i]->transcription(), nullptr);
        EXPECT_TRUE(recordings[2 + i]->localFileExists());
        EXPECT_FALSE(QFileInfo::exists(segments[i].url));
    }
    EXPECT_EQ(remote.named(QStringLiteral("Recording fallback to segments"))[0].metadata.value(
                  QStringLiteral("segments_saved")),
        QStringLiteral("3"));
    // An empty list answers deferred even for a finalized session.
    EXPECT_EQ(
        coordinator->handleSegmentsFallback(note, {}, std::nullopt, context, session, std::nullopt), Outcome::deferred);

    // The second of three is empty: nothing is added, the first copy goes.
    const auto other = makeNote(QStringLiteral("Other"));
    const QList<Segment> broken = { { m4a(QStringLiteral("seg_a.m4a")), 5 },
        { tempFile(QStringLiteral("seg_b.m4a"), 0), 5 }, { m4a(QStringLiteral("seg_c.m4a")), 5 } };
    // The first piece is copied before the empty second one is met, so storing has to be undone as
    // a whole. A fresh session id rules out a duplicate.
    EXPECT_EQ(coordinator->handleSegmentsFallback(other, broken, std::nullopt, context, QUuid::createUuid(), {}),
        Outcome::deferred);
    EXPECT_TRUE(other->recordings().empty());
    const QDir stored(base() + QStringLiteral("/recordings"));
    // Three files from the first part of the test; a fourth would be a leftover copy of seg_a.m4a.
    // The broken set's sources stay, as the outcome is deferred.
    EXPECT_EQ(stored.entryList(QDir::Files).size(), 3);
    for (const Segment& segment : broken)
        EXPECT_TRUE(QFileInfo::exists(segment.url));
}

TEST_F(RecordingDeliveryTest, SegmentsForADeletedPlaceholderAreDiscarded)
{
    const auto note = makeNote();
    capture->holdStop = Promise<>();
    start(note, {});
    const QUuid session = *coordinator->recordingSessionId();
    coordinator->stopRecordingForNote(context);
    // Deleted while the stop is held, so the pieces have no recording to go to and count as
    // unwanted.
    context.deleteObject(placeholderOf(note));
    context.save();
    const QList<Segment> segments = { { m4a(QStringLiteral("s1.m4a")), 4 }, { m4a(QStringLiteral("s2.m4a")), 4 } };
    EXPECT_EQ(coordinator->handleSegmentsFallback(note, segments, std::nullopt, context, session, std::nullopt),
        Outcome::discarded);
    for (const Segment& segment : segments)
        EXPECT_FALSE(QFileInfo::exists(segment.url));
    // The report counts both pieces, where a single file gives 1.
    EXPECT_EQ(remote.named(QStringLiteral("finalize_discarded"))[0].metadata.value(QStringLiteral("source_files")),
        QStringLiteral("2"));
}

TEST_F(RecordingDeliveryTest, PlaceholderIsMadeOncePerStopWithTheNextSortOrderAndTheLanguageAtStop)
{
    const auto note = makeNote();
    // Out of order and with a gap on purpose: the next order is the highest plus one, 4, while the
    // number of recordings would give 3.
    for (const qint64 order : { 0, 3, 1 }) {
        auto existing = std::make_shared<NoteRecording>(1, order, std::nullopt, clock);
        note->addToRecordings(existing);
        context.insert(existing);
    }
    context.save();
    language = QStringLiteral("de");
    start(note, {}, QStringLiteral("de"));
    // The language changes after the start. The placeholder must take "fr", the default at the
    // stop, and not the "de" the session was started with.
    language = QStringLiteral("fr");
    coordinator->createPlaceholderRecording(note, context);
    LogCapture log("Audio");
    // A second call before the first stop has settled is ignored, so the count below is the three
    // old recordings plus one.
    coordinator->createPlaceholderRecording(note, context);
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Ignoring duplicate createPlaceholderRecording (stop already pending)")));
    const auto placeholder = placeholderOf(note);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(note->recordings().size(), 4u);
    EXPECT_EQ(placeholder->sortOrder(), 4);
    EXPECT_EQ(placeholder->language(), QStringLiteral("fr"));
    ASSERT_NE(placeholder->transcription(), nullptr);
    EXPECT_EQ(placeholder->transcription()->status(), TranscriptionStatus::pending);
    // Saved one turn later.
    EXPECT_TRUE(context.hasChanges());
    ASSERT_TRUE(waitUntil([&] { return !context.hasChanges(); }));
    EXPECT_TRUE(remote.named(QStringLiteral("note-diag: recording attached but hidden from notes list")).empty());
}

TEST_F(RecordingDeliveryTest, PlaceholderDiagnosesHiddenNotesAndSkipsWhatCannotTakeOne)
{
    // A team note with teams off: made, but reported hidden.
    const QUuid team = QUuid::createUuid();
    // Teams are off while one team is still known. The note is scoped to that team, which is why
    // it counts as hidden.
    visibility = { false, { team } };
    const auto teamNote = makeNote(QStringLiteral("Team"));
    teamNote->setWorkspaceId(team);
    teamNote->setScope(NoteScope::workspace);
    context.save();
    coordinator->createPlaceholderRecording(teamNote, context);
    // Hidden does not mean refused: the recording is attached all the same.
    EXPECT_EQ(teamNote->recordings().size(), 1u);
    const auto hidden = remote.named(QStringLiteral("note-diag: recording attached but hidden from notes list"));
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].metadata.value(QStringLiteral("hidden_reason")), QStringLiteral("workspace_hidden"));
    EXPECT_EQ(hidden[0].metadata.value(QStringLiteral("teams_enabled")), QStringLiteral("false"));
    EXPECT_EQ(hidden[0].metadata.value(QStringLiteral("team_ws_count")), QStringLiteral("1"));

    struct Case {
        const char* name;
        // Runs after the loop has cleared storeDegraded and rebuilt the coordinator, so the
        // degraded store of the first case does not reach the next.
        std::function<std::shared_ptr<Note>(RecordingDeliveryTest&)> arrange;
        const char* record;
    };
    const std::vector<Case> cases = {
        { "degraded store",
            [](RecordingDeliveryTest& t) {
                t.storeDegraded = true;
                return t.makeNote();
            },
            "createPlaceholder skipped: store degraded" },
        { "not in the context",
            [](RecordingDeliveryTest& t) {
                return std::make_shared<Note>(QStringLiteral("Away"), QString(), std::nullopt, QString(), std::nullopt,
                    std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, t.clock);
            },
            "createPlaceholder: note not in live context — skipped" },
        { "soft-deleted",
            [](RecordingDeliveryTest& t) {
                auto note = t.makeNote();
                note->softDelete(t.clock);
                t.context.save();
                return note;
            },
            "note-diag: recording stopped but note already soft-deleted" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeDegraded = false;
        // A fresh coordinator carries no pending stop over from the case before, which could make
        // this call be ignored as a duplicate.
        makeCoordinator();
        const auto note = c.arrange(*this);
        coordinator->createPlaceholderRecording(note, context);
        EXPECT_TRUE(note->recordings().empty());
        EXPECT_EQ(remote.named(QString::fromUtf8(c.record)).size(), 1u);
    }

    // The note deleted before the deferred save: reported, nothing saved.
    storeDegraded = false;
    makeCoordinator();
    const auto doomed = makeNote(QStringLiteral("Doomed"));
    coordinator->createPlaceholderRecording(doomed, context);
    // Deleted in the same turn as the call, which puts it before the deferred save.
    context.deleteObject(doomed);
    ASSERT_TRUE(waitUntil([&] {
        return !remote.named(QStringLiteral("createPlaceholder: note deleted before deferred save — skipped")).empty();
    }));
    // The skipped save leaves the changes pending, and the rollback drops them.
    EXPECT_TRUE(context.hasChanges());
    context.rollback();
}

TEST_F(RecordingDeliveryTest, ADeviceChangeSalvagesIntoTheOldSessionAndANothingResultIsAFailure)
{
    const auto note = makeNote();
    std::vector<std::pair<std::optional<QString>, double>> older;
    bool interrupted = false;
    coordinator->setOnInterrupted([&] { interrupted = true; });
    start(note, recorder(older));
    const QString file = m4a(QStringLiteral("corvane_mixed_salvaged.m4a"));
    capture->results.push_back(std::pair(success(file), 8.0));
    // Stands for the engine's own report of a device change. The model stops at once, while the
    // salvaged file, taken from the same queue as a stop's result, comes later.
    coordinator->captureManager()->onRecordingInterrupted();
    EXPECT_FALSE(recording.isRecording());
    EXPECT_TRUE(interrupted);
    ASSERT_TRUE(waitUntil([&] { return !older.empty(); }));
    EXPECT_EQ(older[0].first, file);
    EXPECT_EQ(remote.named(QStringLiteral("Recording interrupted by device change — salvaging audio")).size(), 1u);

    // A stop whose engine gives nothing back: a failure of 0 s, marker kept.
    capture->markerSession = QStringLiteral("1767269700");
    std::vector<std::pair<std::optional<QString>, double>> none;
    start(note, recorder(none));
    // Nothing is queued, so the engine answers nullopt. The failure reports 0 s although the fake
    // announced 12 captured seconds, the completion is not called and the placeholder goes.
    coordinator->stopRecordingForNote(context);
    ASSERT_TRUE(waitUntil([&] { return !remote.named(QStringLiteral("finalize_failed_no_m4a")).empty(); }));
    EXPECT_EQ(remote.named(QStringLiteral("finalize_failed_no_m4a"))[0].metadata.value(QStringLiteral("duration_s")),
        QStringLiteral("0"));
    const auto stopped = remote.named(QStringLiteral("Core Audio Tap recording stopped"));
    EXPECT_EQ(stopped.back().metadata.value(QStringLiteral("has_m4a")), QStringLiteral("false"));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(placeholderOf(note), nullptr);
    EXPECT_EQ(RecordingSessionMarker::loadAll().last().sessionId, QStringLiteral("1767269700"));
}

TEST_F(RecordingDeliveryTest, SettlingCleansASessionOnceAndDeferredChangesNothing)
{
    const QUuid session = QUuid::createUuid();
    const QString file = tempFile(QStringLiteral("a.m4a"));
    coordinator->settleSession(session, { file }, Outcome::deferred);
    EXPECT_TRUE(QFileInfo::exists(file));
    // Without a session or files there is nothing to clean, yet the outcome is still reported with
    // a count of 0.
    coordinator->settleSession(std::nullopt, {}, Outcome::discarded);
    EXPECT_EQ(remote.named(QStringLiteral("finalize_discarded"))[0].metadata.value(QStringLiteral("source_files")),
        QStringLiteral("0"));
    // The deferred call above left the session open, so this is its first settling and no
    // duplicate.
    coordinator->settleSession(session, { file }, Outcome::persisted);
    EXPECT_FALSE(QFileInfo::exists(file));
    const QString second = tempFile(QStringLiteral("b.m4a"));
    coordinator->settleSession(session, { second }, Outcome::persisted);
    EXPECT_FALSE(QFileInfo::exists(second));
    const auto duplicate = remote.named(QStringLiteral("recording_finalization_duplicate"));
    ASSERT_EQ(duplicate.size(), 1u);
    // A duplicate names the files here, where finalize_discarded gives their number under the same
    // key.
    EXPECT_EQ(duplicate[0].metadata.value(QStringLiteral("source_files")), QStringLiteral("b.m4a"));
}

} // namespace
} // namespace corvane::test
