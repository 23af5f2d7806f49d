/*
 * Drives a `RealtimeStreamClient` through whole streams using a scripted transport and a fake
 * clock, so server messages, broken connections and time limits happen when a test asks for them.
 * A test starts the client, pushes a session message, appends audio and then finishes, cancels or
 * breaks the stream. The effects are read from the completion, the recorded previews and log
 * events, and what the transport was asked to send. Because the client's work runs on the Qt event
 * loop, tests call `settle` between an action and the check on it.
 */
#include "realtime/stream/RealtimeStreamClient.h"

#include "tests/realtime/stream/ScriptedStreamTransport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

using Failure = RealtimeStreamFailure;
using Kind = RealtimeStreamLogEvent::Kind;
using CompletionKind = RealtimeStreamCompletion::Kind;

// The session format is 16,000 mono samples a second at two bytes each, which fixes the arithmetic
// in the tests below: 3,200 bytes are 1,600 frames, or 100 ms. The client id comes back as the
// backend request id in the log.
const QString kCreated
    = QStringLiteral(R"({"type":"session.created","session_id":"s-1","delay_ms":960,)"
                     R"("audio":{"encoding":"pcm_s16le","sample_rate":16000,"channels":1,"multichannel":false},)"
                     R"("diarization":{"max_speakers":2},"client_id":"7f0c2b1a-9d7e-4c55-8a11-0123456789ab"})");

// The message text gets a leading space and the word entry does not, so texts of successive
// messages join into " one two". The word is pasted in unescaped and must hold no quotes,
// backslashes or percent markers.
QString transcriptMessage(const QString& word, qint64 start, qint64 end)
{
    return QStringLiteral(R"({"type":"transcript","text":" %1","words":[{"text":"%1","start":%2,"end":%3}]})")
        .arg(word)
        .arg(start)
        .arg(end);
}

QString endMessage(qint64 durationMs, const QString& text)
{
    // One number fills both the audio duration and the billed time, because `arg` replaces every
    // occurrence of the lowest-numbered marker.
    return QStringLiteral(R"({"type":"session.ended","audio_duration_ms":%1,"channels_transcribed":1,)"
                          R"("billed_ms":%1,"text":"%2"})")
        .arg(durationMs)
        .arg(text);
}

QByteArray chunkOf(qsizetype bytes) { return QByteArray(bytes, '\x01'); }

// Queued work (the writer's wake-ups, waiters) runs on later turns.
void settle()
{
    // One turn may only queue the next piece of work, such as a writer waking up and then a
    // waiter, so several turns are run. The fake clock does not move here.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Holds one client together with what it reports. Tests that loop over cases call `make` for each
// case, which replaces the client and transport but leaves the clock running on and `sequence` as
// it was, so they set `sequence` back to 0 themselves.
class RealtimeStreamClientTest : public ::testing::Test {
public:
    RealtimeStreamClientTest() { make(configuration); }

    void make(const RealtimeStreamConfiguration& c)
    {
        // The old client goes first, because its callbacks write into the same `previews` and
        // `logs` that are cleared below for the new one.
        client.reset();
        // Every client gets a fresh transport, so flags such as `holdSends` have to be set after
        // `make` and before the step they should affect.
        transport = std::make_shared<ScriptedStreamTransport>();
        previews.clear();
        logs.clear();
        client = std::make_unique<RealtimeStreamClient>(
            key, c, transport, [this](const RealtimeStreamPreview& p) { previews.push_back(p); },
            [this](const RealtimeStreamLogEvent& e) { logs.push_back(e); },
            RealtimeStreamClient::Runtime { &clock, false });
    }

    void start()
    {
        runTask(client->start(QUrl(QStringLiteral("https://api.example.com")), QStringLiteral("t"), false));
    }
    // Returns with the session accepted and no audio sent. The assertion inside leaves just this
    // helper when it fails, and the calling test carries on.
    void startStreaming()
    {
        start();
        transport->push(kCreated);
        settle();
        ASSERT_EQ(logs.back().kind, Kind::connected);
    }
    bool append(qsizetype bytes)
    {
        // The number moves on after acceptance only, so a refused chunk does not leave a gap in
        // the sequence.
        const bool accepted = runTask(client->append(chunkOf(bytes), sequence));
        if (accepted)
            ++sequence;
        return accepted;
    }
    std::optional<RealtimeStreamCompletion> completionNow()
    {
        // `value` answers at once only when the stream has ended.
        std::optional<RealtimeStreamCompletion> result;
        auto waiting = [](RealtimeStreamClient* c, std::optional<RealtimeStreamCompletion>* out) -> QCoro::Task<> {
            *out = co_await c->value();
        };
        [[maybe_unused]] QCoro::Task<> running = waiting(client.get(), &result);
        settle();
        return result;
    }
    QList<Kind> kinds() const
    {
        QList<Kind> out;
        for (const auto& e : logs)
            out.append(e.kind);
        return out;
    }

    FakeClock clock;
    RealtimeAttemptKey key { { QUuid::createUuid(), QUuid::createUuid() }, QUuid::createUuid() };
    // The queue limits are 64,000 bytes and 128 chunks, followed by 10 s for startup, 10 s for a
    // send and 60 s for the finish. Several tests are built on the exact values: twenty chunks of
    // 3,200 bytes fill the byte limit to the last byte.
    RealtimeStreamConfiguration configuration { RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000 };
    std::shared_ptr<ScriptedStreamTransport> transport;
    std::vector<RealtimeStreamPreview> previews;
    std::vector<RealtimeStreamLogEvent> logs;
    // Declared after the clock, the transport and both vectors, so it is destroyed before them. It
    // holds a pointer to the clock, and its callbacks write into the vectors.
    std::unique_ptr<RealtimeStreamClient> client;
    qint64 sequence = 0;
};

} // namespace

TEST_F(RealtimeStreamClientTest, RefusedAudioEndsTheStreamAndEverythingAfterIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(RealtimeStreamClientTest&)> setUp;
        std::function<bool(RealtimeStreamClientTest&)> refused;
        Failure failure;
    };
    const auto plainStart = [](RealtimeStreamClientTest& t) { t.start(); };
    // Each case names the state to reach, then the append that must be refused. In every one the
    // refusal is not just an answer to the caller: it ends the stream with that failure.
    const Case cases[] = {
        { "repeated sequence", plainStart,
            [](RealtimeStreamClientTest& t) {
                EXPECT_TRUE(t.append(3200));
                // Bypasses the fixture's `append`, which has already moved on to 1, in order to
                // send number 0 a second time.
                return runTask(t.client->append(chunkOf(3200), 0));
            },
            Failure::outOfOrderAudio },
        { "empty chunk", plainStart, [](RealtimeStreamClientTest& t) { return t.append(0); }, Failure::invalidAudio },
        { "odd chunk", plainStart, [](RealtimeStreamClientTest& t) { return t.append(3); }, Failure::invalidAudio },
        { "32,002 bytes", plainStart,
            [](RealtimeStreamClientTest& t) {
                // A chunk of exactly 32,000 bytes, one second of audio, is still accepted. The
                // next one would also push the queue past its 64,000 bytes, so the expected
                // `invalidAudio` shows that a chunk's own size is judged before the room in the
                // queue.
                EXPECT_TRUE(t.append(32000));
                return t.append(32002);
            },
            Failure::invalidAudio },
        { "21st of 3,200 bytes while connecting", plainStart,
            [](RealtimeStreamClientTest& t) {
                // Nothing is sent before the session exists, so these chunks pile up: 20 x 3,200 =
                // 64,000 bytes is exactly the limit and fits, and one more chunk does not.
                for (int i = 0; i < 20; ++i)
                    EXPECT_TRUE(t.append(3200)) << i;
                return t.append(3200);
            },
            Failure::queueOverflow },
        { "one in flight with a one-chunk limit",
            [](RealtimeStreamClientTest& t) {
                RealtimeStreamConfiguration c = t.configuration;
                c.maximumQueuedChunks = 1;
                t.make(c);
                // With sends held, the single chunk leaves the writer but never completes. It must
                // still count towards the limit, or the second append would be accepted.
                t.transport->holdSends = true;
                t.startStreaming();
            },
            [](RealtimeStreamClientTest& t) {
                EXPECT_TRUE(t.append(3200));
                settle();
                EXPECT_TRUE(t.transport->sendPending());
                return t.append(3200);
            },
            Failure::queueOverflow },
        { "after finish", plainStart,
            [](RealtimeStreamClientTest& t) {
                // The session has not been created, so this finish stays pending. Audio is refused
                // from the moment finishing is requested, not from the moment the end message is
                // sent.
                [[maybe_unused]] QCoro::Task<RealtimeStreamCompletion> finishing = t.client->finish();
                settle();
                return t.append(3200);
            },
            Failure::audioAfterEnd },
        { "before start", [](RealtimeStreamClientTest&) {}, [](RealtimeStreamClientTest& t) { return t.append(3200); },
            Failure::notStarted },
    };
    for (const Case& c : cases) {
        make(configuration);
        sequence = 0;
        c.setUp(*this);
        EXPECT_FALSE(c.refused(*this)) << c.name;
        const auto completion = completionNow();
        // The loop reads through the optional below, so a stream that has not ended must stop the
        // test here.
        ASSERT_TRUE(completion) << c.name;
        EXPECT_EQ(completion->kind, CompletionKind::incomplete) << c.name;
        EXPECT_EQ(completion->failure, c.failure) << c.name;
        EXPECT_EQ(logs.back().kind, Kind::failed) << c.name;
        EXPECT_EQ(logs.back().failure, c.failure) << c.name;
        EXPECT_EQ(previews.back().failure, c.failure) << c.name;
        // Tried with the next expected number and with the one after it, so the refusal cannot be
        // put down to the sequence. The last log event must still be the failure, with nothing
        // reported after it.
        EXPECT_FALSE(runTask(client->append(chunkOf(3200), sequence))) << c.name;
        EXPECT_FALSE(runTask(client->append(chunkOf(3200), sequence + 1))) << c.name;
        EXPECT_EQ(logs.back().kind, Kind::failed) << c.name;
    }
}

TEST_F(RealtimeStreamClientTest, AStreamTakesAnHourOfFramesAndNotOneChunkMore)
{
    RealtimeStreamConfiguration c = configuration;
    // The usual 64,000 bytes would hold just two of these one-second chunks. Between two calls of
    // `settle` 64 chunks are added, which is 2,048,000 bytes and well under the raised limit.
    c.maximumQueuedBytes = 4194304;
    c.maximumQueuedChunks = 1024;
    make(c);
    startStreaming();
    // 3,600 chunks of 16,000 frames make 57,600,000 frames, an hour of audio. The clock advances
    // 3,600 x 999 = 3,596,400 ms meanwhile, 3.6 s short of an hour, so the refusal that follows
    // comes from the amount of audio and not from elapsed time.
    for (int i = 0; i < 3600; ++i) {
        ASSERT_TRUE(append(32000)) << i;
        if (i % 64 == 0)
            settle();
        // The clock moves too, but stays within the hour.
        clock.advance(999);
    }
    // Two bytes are a single frame, the smallest valid chunk. It is refused and is not counted in
    // `acceptedFrames`.
    EXPECT_FALSE(append(2));
    const auto completion = completionNow();
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->failure, Failure::durationLimit);
    EXPECT_EQ(logs.back().acceptedFrames, 57600000);
}

TEST_F(RealtimeStreamClientTest, TimeOutsEndTheStreamAtTheFirstWatchdogTickPastThem)
{
    struct Case {
        const char* name;
        std::function<void(RealtimeStreamClientTest&)> setUp;
        qint64 quietMs; // advanced without failing
        Failure failure;
    };
    // Each quiet time is 1 ms short of its limit, counted from the end of `setUp`. The clock
    // stands still during `setUp`, so that is also when the timed step began.
    const Case cases[] = {
        { "startup", [](RealtimeStreamClientTest& t) { t.start(); }, 9999, Failure::startupTimeout },
        { "send",
            [](RealtimeStreamClientTest& t) {
                t.transport->holdSends = true;
                t.startStreaming();
                EXPECT_TRUE(t.append(3200));
                settle();
            },
            9999, Failure::sendTimeout },
        { "finish",
            [](RealtimeStreamClientTest& t) {
                t.startStreaming();
                EXPECT_TRUE(t.append(3200));
                [[maybe_unused]] QCoro::Task<RealtimeStreamCompletion> finishing = t.client->finish();
                settle();
                // Confirms that the end message is already out, so what times out is the wait for
                // the server's closing message and not a send.
                EXPECT_EQ(t.transport->controls(), QList { RealtimeStreamControl::end });
            },
            59999, Failure::finishTimeout },
        { "one hour", [](RealtimeStreamClientTest& t) { t.startStreaming(); }, 3599999, Failure::durationLimit },
    };
    for (const Case& c : cases) {
        make(configuration);
        sequence = 0;
        c.setUp(*this);
        const qint64 startedAt = clock.monotonicMs();
        // Ticks run every 250 ms from the start; the step keeps them in order.
        for (qint64 moved = 0; moved < c.quietMs;) {
            const qint64 step = std::min<qint64>(60000, c.quietMs - moved);
            clock.advance(step);
            moved += step;
        }
        // One millisecond before the limit the stream must still be running.
        EXPECT_FALSE(completionNow()) << c.name;
        // Ticks are 250 ms apart, so 251 ms is certain to include one at or past the limit. For
        // startup this goes from 9,999 to 10,250 ms, which covers the ticks at 10,000 and 10,250.
        clock.advance(251);
        const auto completion = completionNow();
        ASSERT_TRUE(completion) << c.name;
        EXPECT_EQ(completion->failure, c.failure) << c.name;
        EXPECT_LE(clock.monotonicMs() - startedAt, c.quietMs + 251) << c.name;
    }
}

TEST_F(RealtimeStreamClientTest, KeepalivesFollowOnlyFifteenQuietSecondsWhileStreaming)
{
    startStreaming();
    // 14,750 ms is the last tick before the fifteen seconds are up. The next advance lands on
    // 15,000 exactly, where the keepalive is due.
    clock.advance(14750);
    settle();
    EXPECT_TRUE(transport->controls().isEmpty());
    clock.advance(250);
    settle();
    EXPECT_EQ(transport->controls(), QList { RealtimeStreamControl::keepalive });

    // Audio keeps the wire busy: no keepalive.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(append(3200));
        settle();
        clock.advance(1000);
    }
    // Twenty seconds have passed, longer than the quiet period, but each chunk sent restarted it.
    // The one entry is the keepalive from before.
    EXPECT_EQ(transport->controls().size(), 1);

    // Once the input is finished, none either.
    [[maybe_unused]] QCoro::Task<RealtimeStreamCompletion> finishing = client->finish();
    settle();
    // Long enough for two keepalives, yet within the 60 s allowed for finishing, so the stream is
    // still waiting when the controls are compared.
    clock.advance(30000);
    settle();
    EXPECT_EQ(transport->controls(), (QList { RealtimeStreamControl::keepalive, RealtimeStreamControl::end }));
}

TEST_F(RealtimeStreamClientTest, AWholeStreamCompletesWithItsTranscriptAndMilestones)
{
    start();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].revision, 1);
    EXPECT_EQ(previews[0].phase, RealtimeStreamPhase::connecting);
    EXPECT_TRUE(previews[0].segments.isEmpty());
    EXPECT_EQ(transport->request->url().host(), QStringLiteral("api.example.com"));

    // Queued while connecting, sent once the session is there.
    ASSERT_TRUE(append(16000));
    settle();
    EXPECT_TRUE(transport->audio().isEmpty());
    transport->push(kCreated);
    settle();
    ASSERT_TRUE(append(16000));
    settle();
    EXPECT_EQ(transport->audio().size(), 2);

    // The clock has not moved since the start, so the first text is logged at exactly 300 ms.
    clock.advance(300);
    transport->push(transcriptMessage(QStringLiteral("hello"), 0, 500));
    transport->push(transcriptMessage(QStringLiteral("there"), 600, 900));
    settle();

    QCoro::Task<RealtimeStreamCompletion> finishing = client->finish();
    // Lets the finish send its end message before the server's answer is pushed. An end that
    // arrives without being asked for counts as a failure.
    settle();
    EXPECT_EQ(transport->controls(), QList { RealtimeStreamControl::end });
    transport->push(endMessage(1000, QStringLiteral(" hello there")));
    const RealtimeStreamCompletion completion = runTask(std::move(finishing));
    ASSERT_EQ(completion.kind, CompletionKind::completed);
    EXPECT_EQ(completion.sentFrames, 16000);
    EXPECT_EQ(completion.transcript->text, QStringLiteral(" hello there"));
    EXPECT_EQ(completion.transcript->segments.size(), 2);
    EXPECT_EQ(transport->closeCount, 1);
    // Asked again after the end, the stored completion is handed out whole
    // each time, not moved out by the first answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runTask(client->value()), completion);
        EXPECT_EQ(runTask(client->finish()), completion);
    }

    // There is one `firstText` although two transcripts arrived, and it takes index 2, which is
    // read below.
    EXPECT_EQ(kinds(), (QList { Kind::started, Kind::connected, Kind::firstText, Kind::draining, Kind::completed }));
    EXPECT_EQ(logs.back().billedMilliseconds, 1000);
    EXPECT_EQ(logs.back().sentFrames, 16000);
    EXPECT_EQ(logs.back().receivedWordCount, 2);
    EXPECT_EQ(logs[2].firstTextMilliseconds, 300u);
    // The client id from the session message, parsed into a UUID.
    EXPECT_EQ(logs.back().backendRequestID, QUuid::fromString(QStringLiteral("7f0c2b1a-9d7e-4c55-8a11-0123456789ab")));
    EXPECT_EQ(logs.back().platform, RealtimeStreamPlatform::linuxDesktop);
    EXPECT_EQ(logs.back().key, key);
    EXPECT_EQ(previews.back().phase, RealtimeStreamPhase::completed);
    // Revisions count up from 1 without gaps, so a receiver can order previews by them.
    for (std::size_t i = 0; i < previews.size(); ++i)
        EXPECT_EQ(previews[i].revision, qint64(i + 1));

    // Over: more of anything changes nothing.
    EXPECT_FALSE(append(3200));
    EXPECT_EQ(runTask(client->finish()), completion);
    EXPECT_THROW(start(), RealtimeStreamClient::StartError);
}

TEST_F(RealtimeStreamClientTest, PreviewsAreThrottledBetweenMilestonesAndOwedOnesGoOutAtTheNextTick)
{
    startStreaming();
    // One second of audio has to be sent first, because words that end beyond the audio sent are
    // rejected as an invalid transcript.
    ASSERT_TRUE(append(32000));
    settle();
    // A count taken here is also the index of the next preview, which is how the first-word
    // preview is found further down.
    const std::size_t afterConnect = previews.size();
    transport->push(transcriptMessage(QStringLiteral("one"), 0, 100));
    settle();
    // The first words always go out at once.
    ASSERT_EQ(previews.size(), afterConnect + 1);
    transport->push(transcriptMessage(QStringLiteral("two"), 100, 200));
    transport->push(transcriptMessage(QStringLiteral("three"), 200, 300));
    settle();
    // Both later transcripts fall in the same moment as the first-word preview, so they are held
    // back.
    EXPECT_EQ(previews.size(), afterConnect + 1);
    clock.advance(250);
    settle();
    ASSERT_EQ(previews.size(), afterConnect + 2);
    // The two withheld updates go out as one preview and take up one revision between them.
    EXPECT_EQ(previews.back().revision, previews[afterConnect].revision + 1);
    EXPECT_EQ(previews.back().receivedWordCount, 3);
    EXPECT_EQ(previews.back().text, QStringLiteral(" one two three"));
    // Nothing new arrived, so further ticks must not repeat the last preview.
    clock.advance(1000);
    settle();
    EXPECT_EQ(previews.size(), afterConnect + 2);
}

TEST_F(RealtimeStreamClientTest, BrokenConnectionsAndServerMessagesEndTheStreamWithTheirCause)
{
    struct Case {
        const char* name;
        std::function<void(RealtimeStreamClientTest&)> act;
        Failure failure;
        std::optional<qint64> httpStatus;
        std::optional<qint64> closeCode;
        std::optional<RealtimeProviderErrorCode> providerCode;
    };
    // The same peer action can mean different failures. A close with code 1000 is an incomplete
    // end because the input was never finished, while 1001 or no code at all is a transport
    // failure. A provider error passes its own status and code to the log.
    const Case cases[] = {
        { "closed normally",
            [](RealtimeStreamClientTest& t) {
                t.transport->breakConnection({ std::nullopt, 1000 });
            },
            Failure::incompleteEnd, std::nullopt, 1000, std::nullopt },
        { "closed as going away",
            [](RealtimeStreamClientTest& t) {
                t.transport->breakConnection({ std::nullopt, 1001 });
            },
            Failure::transportFailure, std::nullopt, 1001, std::nullopt },
        { "dropped", [](RealtimeStreamClientTest& t) { t.transport->breakConnection({}); }, Failure::transportFailure,
            std::nullopt, std::nullopt, std::nullopt },
        { "provider error",
            [](RealtimeStreamClientTest& t) {
                t.transport->push(QStringLiteral(R"({"type":"error","code":"session_full","statusCode":429})"));
            },
            Failure::providerRejected, 429, std::nullopt, RealtimeProviderErrorCode::session_full },
        { "end while streaming", [](RealtimeStreamClientTest& t) { t.transport->push(endMessage(0, QString())); },
            Failure::incompleteEnd, std::nullopt, std::nullopt, std::nullopt },
        { "second session", [](RealtimeStreamClientTest& t) { t.transport->push(kCreated); }, Failure::unexpectedEvent,
            std::nullopt, std::nullopt, std::nullopt },
        { "not JSON", [](RealtimeStreamClientTest& t) { t.transport->push(QStringLiteral("{")); },
            Failure::invalidEvent, std::nullopt, std::nullopt, std::nullopt },
        { "word past the audio sent",
            [](RealtimeStreamClientTest& t) { t.transport->push(transcriptMessage(QStringLiteral("a"), 0, 5000)); },
            Failure::invalidTranscript, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        make(configuration);
        sequence = 0;
        startStreaming();
        ASSERT_TRUE(append(3200));
        // The chunk must be on the wire before the stream breaks, since every case expects 1,600
        // sent frames.
        settle();
        c.act(*this);
        settle();
        const auto completion = completionNow();
        ASSERT_TRUE(completion) << c.name;
        EXPECT_EQ(completion->failure, c.failure) << c.name;
        EXPECT_EQ(completion->sentFrames, 1600) << c.name;
        EXPECT_EQ(logs.back().kind, Kind::failed) << c.name;
        EXPECT_EQ(logs.back().httpStatus, c.httpStatus) << c.name;
        EXPECT_EQ(logs.back().closeCode, c.closeCode) << c.name;
        EXPECT_EQ(logs.back().providerCode, c.providerCode) << c.name;
        // The client closes its side even when the connection was already broken from the other
        // end.
        EXPECT_GE(transport->closeCount, 1) << c.name;
    }
}

TEST_F(RealtimeStreamClientTest, FinishWhileConnectingSendsTheQueuedAudioThenTheEnd)
{
    start();
    ASSERT_TRUE(append(3200));
    QCoro::Task<RealtimeStreamCompletion> finishing = client->finish();
    settle();
    EXPECT_TRUE(transport->sent.isEmpty());
    transport->push(kCreated);
    settle();
    // Order matters here: the end message must come after the queued audio, or the server would
    // end the session without it.
    ASSERT_EQ(transport->sent.size(), 2);
    EXPECT_EQ(transport->sent[0].bytes.size(), 3200);
    EXPECT_EQ(transport->sent[1].control, RealtimeStreamControl::end);
    // No transcript came before this and no billed time is given; the stream completes all the
    // same.
    transport->push(
        QStringLiteral(R"({"type":"session.ended","audio_duration_ms":100,"channels_transcribed":1,"text":""})"));
    const RealtimeStreamCompletion completion = runTask(std::move(finishing));
    EXPECT_EQ(completion.kind, CompletionKind::completed);
    EXPECT_EQ(completion.sentFrames, 1600);
}

TEST_F(RealtimeStreamClientTest, CancellingWhileConnectingClosesTheSocketOnceItOpens)
{
    // Keeps the connect pending, so that the cancel arrives while `start` is still suspended.
    transport->holdConnect = true;
    QCoro::Task<> starting = client->start(QUrl(QStringLiteral("https://api.example.com")), QStringLiteral("t"), false);
    settle();
    ASSERT_TRUE(transport->connectPending());
    runTask(client->cancel());
    const int closedOnCancel = transport->closeCount;
    EXPECT_GE(closedOnCancel, 1);
    transport->releaseConnect();
    runTask(std::move(starting));
    // The socket opens after the cancel has already closed the transport, so `start` has to close
    // it once more when it resumes. Otherwise a cancelled stream would leave an open connection
    // behind.
    EXPECT_GT(transport->closeCount, closedOnCancel);
    const RealtimeStreamCompletion completion = runTask(client->value());
    EXPECT_EQ(completion, RealtimeStreamCompletion::cancelled(0));
    // No `connected` event, although the connect itself succeeded in the end.
    EXPECT_EQ(kinds(), (QList { Kind::started, Kind::cancelled }));
}

TEST_F(RealtimeStreamClientTest, WaitersHearTheOneCompletionInOrderAndOnlyTheFirstFailureCounts)
{
    startStreaming();
    std::vector<int> order;
    // Takes everything as parameters and captures nothing. Parameters are copied into the
    // coroutine and last while it is suspended; captures would belong to the lambda object.
    auto waiting = [](RealtimeStreamClient* c, std::vector<int>* out, int id,
                       std::optional<RealtimeStreamCompletion>* result) -> QCoro::Task<> {
        *result = co_await c->value();
        out->push_back(id);
    };
    std::optional<RealtimeStreamCompletion> first;
    std::optional<RealtimeStreamCompletion> second;
    [[maybe_unused]] QCoro::Task<> a = waiting(client.get(), &order, 1, &first);
    [[maybe_unused]] QCoro::Task<> b = waiting(client.get(), &order, 2, &second);
    settle();
    EXPECT_TRUE(order.empty());
    runTask(client->fail(Failure::queueOverflow));
    // Comes after the stream has ended, so it must change neither the completion nor the log.
    runTask(client->fail(Failure::invalidAudio));
    settle();
    EXPECT_EQ(order, (std::vector { 1, 2 }));
    EXPECT_EQ(first, RealtimeStreamCompletion::incomplete(Failure::queueOverflow, 0));
    EXPECT_EQ(second, first);
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](const auto& e) { return e.kind == Kind::failed; }), 1);
}

TEST_F(RealtimeStreamClientTest, AStreamNeverStartedEndsAsNotStartedAndCannotStartLater)
{
    // Finishing an unstarted client does not wait for anything: it ends the stream, and that end
    // is final, so the later `start` throws.
    const RealtimeStreamCompletion completion = runTask(client->finish());
    EXPECT_EQ(completion, RealtimeStreamCompletion::incomplete(Failure::notStarted, 0));
    EXPECT_THROW(start(), RealtimeStreamClient::StartError);
    // The refused start never reached the transport.
    EXPECT_EQ(transport->request, std::nullopt);

    // A bad token is thrown and leaves the client as it was.
    make(configuration);
    // The empty token is rejected before anything is logged, so unlike the case above the same
    // client can still be started.
    EXPECT_THROW(runTask(client->start(QUrl(QStringLiteral("https://api.example.com")), QString(), false)),
        RealtimeStreamConfiguration::RequestError);
    EXPECT_TRUE(logs.empty());
    start();
    EXPECT_EQ(kinds(), QList { Kind::started });
}

TEST_F(RealtimeStreamClientTest, AFailedConnectIsReportedThroughTheCompletion)
{
    // Both settings must be in place before `start`, which is where the transport is asked to
    // connect.
    transport->failConnect = true;
    transport->context = RealtimeTransportFailureContext::make(401, std::nullopt);
    // Returns normally even though connecting failed. The failure is found in the completion, and
    // the 401 in the log event.
    start();
    const auto completion = completionNow();
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->failure, Failure::transportFailure);
    EXPECT_EQ(logs.back().httpStatus, 401);
}
