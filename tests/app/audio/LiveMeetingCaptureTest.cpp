/*
 * Runs a real capture engine with real file writers against a private sound server, while a live
 * session streams the same audio to a fake websocket server. In each test the engine is started
 * with a bare pointer to the session, the session is then connected, and a speech clip is played
 * into the microphone. Stopping the engine yields both the recorded file and the moment of the
 * stop, and that moment is what ends the session. The checks then compare what the client counted,
 * what the server received and what the file holds; the last test also carries the transcript into
 * a stored note.
 */
#include "app/audio/ApplicationRealtimeTranscription.h"
#include "app/audio/CaptureRecordingManager.h"
#include "app/transcription/LiveResultPersistence.h"
#include "core/account/KeychainHelper.h"
#include "core/account/KeychainStore.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/UuidString.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "realtime/audio/RealtimeAudioSession.h"
#include "realtime/stream/URLSessionRealtimeStreamTransport.h"
#include "tests/app/audio/MeetingCaptureFixture.h"
#include "tests/support/FakeLiveTranscriptionServer.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// A mixed live session over its own websocket client, with no start time.
std::shared_ptr<RealtimeAudioSession> mixedLiveSession()
{
    // The key nests the account and recording ids in its first part and adds a separate attempt
    // id. Fresh ids on each call keep two sessions from sharing a key.
    auto client = std::make_shared<RealtimeStreamClient>(
        RealtimeAttemptKey { { QUuid::createUuid(), QUuid::createUuid() }, QUuid::createUuid() },
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, nullptr);
    return std::make_shared<RealtimeAudioSession>(
        client, RealtimeAudioMode::mixed, std::numeric_limits<double>::quiet_NaN());
}

// A meeting recorded from a private sound server (a pipe source as the
// microphone, a null sink's monitor as the system audio) while its live
// session streams both, mixed, to the fake live server.
TEST_F(MeetingCaptureFixture, ARealMeetingCaptureStreamsLiveToTheServer)
{
    PulseDaemon daemon;
    // A machine that cannot run the private sound server skips the test instead of failing it.
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    useRealWriters(folder.path());
    // The engine keeps working with this object through the pointer given to makeEngine, so it is
    // declared first: locals are destroyed in reverse order and the engine goes before it.
    PulseAudioSystem pulse;
    std::unique_ptr<CoreAudioTapManager> engine = makeEngine(&pulse);

    FakeLiveTranscriptionServer server;
    const std::shared_ptr<RealtimeAudioSession> session = mixedLiveSession();

    // The engine gets a bare pointer; the shared pointer above keeps the session alive until the
    // engine is reset near the end.
    runTask(engine->startRecording(session.get()), 30000);
    // The last argument allows a plain-text connection, which this server needs because it was
    // made without TLS.
    runTask(session->start(server.baseURL(), QStringLiteral("live-token"), true), 15000);
    const QByteArray speech = PulseDaemon::wavSamples(PulseDaemon::speechClip());
    ASSERT_FALSE(speech.isEmpty());
    daemon.play(0, speech);
    // Nothing pending only means the clip has left the daemon's queue, not that it reached the
    // server, so a second wait follows. That one asks for 3 * 16000 = 48000 frames, three seconds
    // of audio.
    ASSERT_TRUE(waitUntil([&] { return daemon.pendingSeconds(0) == 0; }, 30000));
    // The pipe source and the mix behind it lag the clip by half a second and more.
    ASSERT_TRUE(waitUntil(
        [&] { return !server.connections().empty() && server.connections().front()->audioFrames >= 3 * 16000; },
        30000));

    // NaN marks "not told yet". The stop callback has to replace it, which is checked before the
    // value is used to finish the session.
    double stoppedAt = std::numeric_limits<double>::quiet_NaN();
    const auto recorded = runTask(engine->stopAndConvertToM4A([&](double at) { stoppedAt = at; }), 60000);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->result.kind, CoreAudioTapManager::ConversionResult::Kind::success);
    ASSERT_FALSE(std::isnan(stoppedAt));
    const RealtimeAudioSessionOutcome outcome = runTask(session->finish(stoppedAt), 30000);
    engine.reset();

    // The printed number helps when this fails, but it is also the notStarted value when the
    // completion carries no failure at all.
    ASSERT_EQ(outcome.completion.kind, RealtimeStreamCompletion::Kind::completed)
        << int(outcome.completion.failure.value_or(RealtimeStreamFailure::notStarted));
    EXPECT_EQ(outcome.completion.transcript->text, QStringLiteral("Hello from the server."));
    // Together with the server's own count below, this ties three numbers: frames that should have
    // gone out, frames the client sent and frames that arrived.
    EXPECT_EQ(outcome.coverage.expectedWireFrames, outcome.coverage.sentWireFrames);
    EXPECT_FALSE(outcome.coverage.captureGap);
    EXPECT_FALSE(outcome.coverage.queueOverflow);
    EXPECT_FALSE(outcome.coverage.writerLoss);
    const auto& connection = *server.connections().front();
    EXPECT_EQ(connection.audioFrames, outcome.coverage.sentWireFrames);

    // The clip's speech is on the wire: loud stretches beside the silence.
    int loud = 0;
    // Audio travels in binary frames; text frames are passed over. The bound i + 1 < size leaves
    // out a lone last byte instead of reading past the end.
    for (const auto& frame : connection.frames)
        if (frame.binary)
            for (qsizetype i = 0; i + 1 < frame.data.size(); i += 2) {
                // Samples are 16-bit, low byte first: bytes 0xE9 0x03 give 0x03E9 = 1001, which
                // just counts as loud. Going through uint8_t first keeps a negative char from
                // spreading its sign bit over the high byte.
                const auto sample = std::int16_t(
                    std::uint16_t(std::uint8_t(frame.data[i])) | std::uint16_t(std::uint8_t(frame.data[i + 1])) << 8);
                // The comparison adds 0 or 1. Widening to int lets -32768 become 32768, which 16
                // bits cannot hold.
                loud += std::abs(int(sample)) > 1000;
            }
    // 1600 samples are a tenth of a second at 16000 a second, well under what the clip gives but
    // more than stray clicks would.
    EXPECT_GT(loud, 1600);
}

// A pause in the middle of a live meeting capture: the stream carries on
// through it as silence and takes the audio after the resume, while the
// file holds only what was recorded.
TEST_F(MeetingCaptureFixture, APausedLiveMeetingCaptureKeepsItsStreamAndRecordsOnlyWhatWasRecorded)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    useRealWriters(folder.path());
    PulseAudioSystem pulse;
    std::unique_ptr<CoreAudioTapManager> engine = makeEngine(&pulse);

    FakeLiveTranscriptionServer server;
    const std::shared_ptr<RealtimeAudioSession> session = mixedLiveSession();

    // The capture begins somewhere inside the start, and a loaded machine can
    // make the start or the file's finishing take a second: the recorded time
    // is bounded by the start's two ends and the moment the stop is asked.
    QElapsedTimer wall;
    wall.start();
    runTask(engine->startRecording(session.get()), 30000);
    // An upper bound for when the capture began: it lies between zero and this value on the wall
    // timer.
    const double startedBy = double(wall.elapsed()) / 1000.0;
    runTask(session->start(server.baseURL(), QStringLiteral("live-token"), true), 15000);
    const QByteArray speech = PulseDaemon::wavSamples(PulseDaemon::speechClip());
    ASSERT_FALSE(speech.isEmpty());
    daemon.play(0, speech);
    ASSERT_TRUE(waitUntil([&] { return daemon.pendingSeconds(0) == 0; }, 30000));
    // The reference below is taken from front(), which needs at least one connection in the list.
    ASSERT_TRUE(waitUntil([&] { return !server.connections().empty(); }, 10000));
    const auto& connection = *server.connections().front();

    // Paused as the coordinator pauses: the live session first, then capture.
    QElapsedTimer paused;
    paused.start();
    session->pause(RealtimeCaptureBuffer::currentHostTime());
    // This shows up at the end as coverage.sourceTimelineResolved being false, even though the
    // stream itself completes.
    session->markTimelineUnresolved();
    engine->pauseRecording();
    // Five seconds of waiting should add about 80000 frames; more than 64000 are asked for, which
    // leaves one second for scheduling delays. A stream that stopped sending during the pause
    // would add next to none.
    const qint64 framesAtPause = connection.audioFrames;
    QTest::qWait(5000);
    // The drain went on: the paused span went out, as silence.
    EXPECT_GT(connection.audioFrames - framesAtPause, 4 * 16000);
    EXPECT_EQ(connection.closeCode, -1);
    session->resume(RealtimeCaptureBuffer::currentHostTime());
    engine->resumeRecording();
    // Read after both resumes and started before both pauses, so it is slightly longer than the
    // gap in the capture itself. The 0.6 s allowance on the file's length takes that up.
    const double pausedSeconds = double(paused.elapsed()) / 1000.0;

    daemon.play(0, speech);
    ASSERT_TRUE(waitUntil([&] { return daemon.pendingSeconds(0) == 0; }, 30000));
    // The queue is empty before the pipe source and the mix have passed the clip on, so the tail
    // gets a little longer before the stop.
    QTest::qWait(800);
    EXPECT_EQ(connection.closeCode, -1) << "the stream closed after the resume";

    double stoppedAt = std::numeric_limits<double>::quiet_NaN();
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    const auto recorded = runTask(engine->stopAndConvertToM4A([&](double at) { stoppedAt = at; }), 60000);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->result.kind, CoreAudioTapManager::ConversionResult::Kind::success);
    const RealtimeAudioSessionOutcome outcome = runTask(session->finish(stoppedAt), 30000);
    engine.reset();

    // The stream ended as a whole, with the audio after the resume in it.
    ASSERT_EQ(outcome.completion.kind, RealtimeStreamCompletion::Kind::completed)
        << int(outcome.completion.failure.value_or(RealtimeStreamFailure::notStarted));
    EXPECT_FALSE(outcome.coverage.captureGap);
    EXPECT_FALSE(outcome.coverage.writerLoss);
    EXPECT_FALSE(outcome.coverage.sourceTimelineResolved);
    EXPECT_EQ(outcome.coverage.expectedWireFrames, outcome.coverage.sentWireFrames);
    // The stream must cover the pause too. With 20 s on the wall timer it needs more than 18.5 s,
    // or 296000 frames; leaving out the five-second pause would fall short.
    EXPECT_GT(double(connection.audioFrames) / 16000.0, wallSeconds - 1.5);

    // The file and its duration are the recorded time, without the pause.
    const QString mixed = recorded->result.url.startsWith(QStringLiteral("file:"))
        ? QUrl(recorded->result.url).toLocalFile()
        : recorded->result.url;
    const std::optional<double> fileSeconds = ParallelRecordingManager::audioFileDuration(mixed);
    ASSERT_TRUE(fileSeconds);
    // For example, with 20 s on the wall, 5.2 s paused and a start that took 0.4 s, the recorded
    // time is between 14.4 and 14.8 s, and a file between 13.8 and 15.4 s passes.
    const double recordedAtMost = wallSeconds - pausedSeconds;
    const double recordedAtLeast = recordedAtMost - startedBy;
    EXPECT_GT(*fileSeconds, recordedAtLeast - 0.6) << "wall " << wallSeconds << " paused " << pausedSeconds;
    EXPECT_LT(*fileSeconds, recordedAtMost + 0.6) << "wall " << wallSeconds << " paused " << pausedSeconds;
    // The duration the engine reports is checked against the file as well, since the note is given
    // the reported one.
    EXPECT_NEAR(recorded->duration, *fileSeconds, 0.3);
}

// The whole live road as the application takes it: the application's live
// transcription makes the session over a TLS websocket (no plain-text
// allowance) to the fake server, the private sound server feeds the capture,
// and once it stops the live transcript becomes the note's transcription
// through the finalization journal.
TEST_F(MeetingCaptureFixture, ALiveTranscriptOfARealCaptureBecomesTheNotesTranscription)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    TestHome home;
    // The keychain store is shared by the whole process, so the old one is kept for putting back.
    // The new one must be in place before the tokens are saved below, or they would go to the old
    // store.
    const std::shared_ptr<KeychainStore> previousKeychain = KeychainHelper::store();
    KeychainHelper::setStore(std::make_shared<InMemoryKeychainStore>());
    const QUuid account = QUuid::createUuid();
    // The account id is the token's "sub" claim, in base64url without padding as JWTs use.
    // accountID() reads it back below and must give the same id.
    const QByteArray claims = QStringLiteral(R"({"sub":"%1"})").arg(uuidString(account).toLower()).toUtf8();
    const QString token = QStringLiteral("e30.")
        + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".sig");
    KeychainHelper::save(token, KeychainHelper::accessTokenAccount);
    KeychainHelper::save(QStringLiteral("refresh"), KeychainHelper::refreshTokenAccount);
    const QSslConfiguration previousTls = QSslConfiguration::defaultConfiguration();
    // The default TLS configuration is process-wide too; it is changed before any connection is
    // made so that the test server's certificate is accepted.
    QSslConfiguration::setDefaultConfiguration(FakeLiveTranscriptionServer::testCertificateAuthority());
    // Guards the event list, which the session's log callback fills and the test reads. Both are
    // declared before the session, so they outlive it.
    QMutex eventsMutex;
    QList<RealtimeStreamLogEvent::Kind> events;
    RealtimeRecordingPersistence::setRemoteLog(
        [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {});
    // Undoes the process-wide settings on every way out, including the early return of a failed
    // ASSERT. It is declared after the values it restores and before the engine, session and
    // store, so those are gone when it runs.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore { [&] {
        RealtimeRecordingPersistence::setRemoteLog(nullptr);
        NoteRecording::storageBaseURLProvider = nullptr;
        QSslConfiguration::setDefaultConfiguration(previousTls);
        KeychainHelper::setStore(previousKeychain);
    } };

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    useRealWriters(folder.path());
    PulseAudioSystem pulse;
    std::unique_ptr<CoreAudioTapManager> engine = makeEngine(&pulse);
    FakeLiveTranscriptionServer server(true);

    ApplicationRealtimeTranscription live;
    const QUuid sessionId = QUuid::createUuid();
    const std::optional<QUuid> signedIn = live.accountID(token);
    ASSERT_EQ(signedIn, account);
    // sessionId links three places: this key, the recording saved with the note, and the journal
    // entry looked up through key.recording at the end.
    const RealtimeAttemptKey key { { *signedIn, sessionId }, QUuid::createUuid() };
    const std::shared_ptr<RealtimeAudioSession> session = live.makeSession(key,
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        nullptr, [&](const RealtimeStreamLogEvent& event) {
            QMutexLocker lock(&eventsMutex);
            events << event.kind;
        });
    ASSERT_TRUE(session);
    EXPECT_EQ(session->mode(), RealtimeAudioMode::mixed);
    runTask(live.beginAttempt(key));

    runTask(engine->startRecording(session.get()), 30000);
    runTask(session->start(server.baseURL(), token, false), 15000);
    const QByteArray speech = PulseDaemon::wavSamples(PulseDaemon::speechClip());
    ASSERT_FALSE(speech.isEmpty());
    daemon.play(0, speech);
    ASSERT_TRUE(waitUntil([&] { return daemon.pendingSeconds(0) == 0; }, 30000));
    ASSERT_TRUE(waitUntil(
        [&] { return !server.connections().empty() && server.connections().front()->audioFrames >= 3 * 16000; },
        30000));
    double stoppedAt = std::numeric_limits<double>::quiet_NaN();
    const auto recorded = runTask(engine->stopAndConvertToM4A([&](double at) { stoppedAt = at; }), 60000);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->result.kind, CoreAudioTapManager::ConversionResult::Kind::success);
    const RealtimeAudioSessionOutcome outcome = runTask(session->finish(stoppedAt), 30000);
    engine.reset();
    ASSERT_EQ(outcome.completion.kind, RealtimeStreamCompletion::Kind::completed)
        << int(outcome.completion.failure.value_or(RealtimeStreamFailure::notStarted));
    // value(0) gives an empty array when no request came, so that case fails the comparison
    // instead of reading outside the list.
    EXPECT_EQ(server.authorizations.value(0), QByteArray("Bearer ") + token.toUtf8());

    // The note the capture session belongs to, with the mixed file.
    const QFileInfo mixed(recorded->result.url.startsWith(QStringLiteral("file:"))
            ? QUrl(recorded->result.url).toLocalFile()
            : recorded->result.url);
    ASSERT_TRUE(mixed.exists());
    const QString base = mixed.absolutePath();
    // The recording keeps only a file name, and this supplies the folder it is resolved against.
    // The journal's file URL below must come out as the full path again.
    NoteRecording::storageBaseURLProvider = [base] { return std::optional(QUrl::fromLocalFile(base)); };
    ModelContainer store(CorvaneModelSchema::schema(),
        ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")));
    ModelContext& context = store.mainContext();
    auto note = std::make_shared<Note>(QStringLiteral("Standup"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    context.insert(note);
    auto recording = std::make_shared<NoteRecording>(recorded->duration, 0, QStringLiteral("auto"));
    recording->setLocalFilePath(mixed.fileName());
    recording->setSourceRecordingSessionId(uuidString(sessionId));
    // The recording is not inserted by itself; it reaches the context through the note, which is
    // already in it.
    note->addToRecordings(recording);
    // Saved before the transcript is stored, because store() is given the recording's id and the
    // context rather than the object.
    context.save();

    JournalLiveResultPersistence persistence([token] { return std::optional<QString>(token); });
    const RealtimeRecordingPersistenceOutcome stored = runTask(
        persistence.store(recording->id(), { key, outcome.completion, outcome.coverage }, &context, {}), 30000);
    ASSERT_EQ(stored, RealtimeRecordingPersistenceOutcome::stored);
    const auto transcription = recording->transcription();
    ASSERT_TRUE(transcription);
    EXPECT_EQ(transcription->status(), TranscriptionStatus::completed);
    EXPECT_EQ(transcription->text(), QStringLiteral("Hello from the server."));
    EXPECT_EQ(transcription->segments().size(), 4);
    // value(1) is the second segment; were it absent, a default one would be compared and the
    // check would fail without a crash.
    EXPECT_EQ(transcription->segments().value(1).speaker, QStringLiteral("speaker_1"));
    const auto journal = RealtimeRecordingPersistence::journalCoordinator();
    // Read back through the journal rather than from the outcome, to show that the finished phase
    // was recorded under this recording's key.
    const std::optional<RealtimeFinalizationRecord> onDisk = runTask(journal->loadRecord(key.recording));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->phase.kind, RealtimeFinalizationPhase::Case::acknowledged);
    EXPECT_EQ(onDisk->retainedFile->url, QUrl::fromLocalFile(mixed.absoluteFilePath()));
    // The session is still alive here and may still log. As the last local, the lock is let go
    // before the session is destroyed.
    QMutexLocker lock(&eventsMutex);
    EXPECT_TRUE(events.contains(RealtimeStreamLogEvent::Kind::completed));
}

} // namespace
} // namespace corvane::test
