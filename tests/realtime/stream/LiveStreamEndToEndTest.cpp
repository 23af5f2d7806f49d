/*
 * Drives a real stream client and its URLSession transport against a fake transcription server,
 * through success, refusal, early close, rejected opening and slow TLS. A test starts the client
 * with the server's address and a token, may append 3200-byte audio chunks, then takes the outcome
 * from finish() when it ends the stream itself or from value() when the other side or a limit ends
 * it. Previews and log events arrive through callbacks on another thread, so what they collect
 * sits behind a mutex and is declared before the client that writes to it. Waiting goes through
 * runTask and waitUntil, while two tests also replay collected events into the persistence log and
 * check its lines.
 */
#include "realtime/persistence/RealtimeRecordingPersistence.h"
#include "realtime/stream/RealtimeStreamClient.h"
#include "realtime/stream/URLSessionRealtimeStreamTransport.h"
#include "realtime/ui/RealtimePresentation.h"

#include "tests/support/FakeLiveTranscriptionServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace corvane;
using namespace corvane::test;

namespace {

// What the stream reported from its own thread.
struct LiveStreamReports {
    // Guards the fields below, which the stream's callbacks write while the test thread reads
    // them.
    QMutex mutex;
    std::vector<RealtimeStreamLogEvent> logs;
    std::vector<RealtimeStreamPreview> previews;
    // Set with each preview, so that a test can show the callbacks did not run on its own thread.
    QThread* reportingThread = nullptr;

    // Copies the kinds out in order of arrival. It takes the lock itself and QMutex is not
    // recursive by default, so calling it with the mutex already held would deadlock.
    QList<RealtimeStreamLogEvent::Kind> kinds()
    {
        QMutexLocker lock(&mutex);
        QList<RealtimeStreamLogEvent::Kind> out;
        for (const auto& e : logs)
            out.append(e.kind);
        return out;
    }
};

// Threads spinning on every core while it lives: a loaded machine.
class BusyCores {
public:
    BusyCores()
    {
        // hardware_concurrency() may return 0 when the count is unknown, and the floor of 2 still
        // gives some load then. With 8 hardware threads it starts 8 spinners.
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                // Relaxed order is enough, since the flag publishes no other data and the loop
                // only has to see it turn true at some point.
                while (!m_stop.load(std::memory_order_relaxed)) { }
            });
    }
    ~BusyCores()
    {
        // The flag must be set before the joins, or the first join would wait for a loop that
        // never ends.
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    // Declared ahead of the threads so that it is initialised before the first of them reads it.
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

} // namespace

TEST(LiveStreamEndToEnd, AStreamOverTLSCompletesWithTheServersTranscript)
{
    FakeLiveTranscriptionServer server(true);
    server.script.wordsAfterFrames = 16000;
    auto transport = std::make_shared<URLSessionRealtimeStreamTransport>();
    // Makes the transport accept the certificate of the fake server, which is signed by a test
    // authority.
    transport->setSslConfiguration(FakeLiveTranscriptionServer::testCertificateAuthority());
    LiveStreamReports reports;
    const RealtimeAttemptKey key { { QUuid::createUuid(), QUuid::createUuid() }, QUuid::createUuid() };
    RealtimeStreamClient client(
        key, RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        transport,
        [&reports](const RealtimeStreamPreview& preview) {
            // Runs on the stream's thread, hence the lock; the same holds for the log callback.
            QMutexLocker lock(&reports.mutex);
            reports.previews.push_back(preview);
            reports.reportingThread = QThread::currentThread();
        },
        [&reports](const RealtimeStreamLogEvent& event) {
            QMutexLocker lock(&reports.mutex);
            reports.logs.push_back(event);
        });

    // The production way: a secure endpoint, no plain-text allowance.
    runTask(client.start(server.baseURL(), QStringLiteral("live-token"), false));
    // Paced like a capture: never more than the queue's two seconds ahead.
    ASSERT_TRUE(waitUntil([&] { return reports.kinds().contains(RealtimeStreamLogEvent::Kind::connected); }));
    // Each chunk is filled with its own index, so a lost, swapped or merged chunk shows up when
    // the server's frames are compared later.
    for (qint64 i = 0; i < 50; ++i) {
        ASSERT_TRUE(runTask(client.append(QByteArray(3200, char(i)), i))) << i;
        // A chunk of 3200 bytes counts as 1600 frames. Up to i = 10 the bound is zero or less and
        // passes at once; at i = 30 the server must have 32000 frames, or 20 of the 31 chunks
        // sent. That leaves at most 11 chunks, 1.1 seconds of audio, outstanding after each wait.
        ASSERT_TRUE(waitUntil([&] { return server.connections().front()->audioFrames >= (i - 10) * 1600; }));
    }
    const RealtimeStreamCompletion completion = runTask(client.finish(), 10000);

    // Fatal on purpose: the checks that follow dereference completion.transcript. The notStarted
    // value is only a filler for the message when no failure is set.
    ASSERT_EQ(completion.kind, RealtimeStreamCompletion::Kind::completed)
        << int(completion.failure.value_or(RealtimeStreamFailure::notStarted));
    // 50 chunks of 1600 frames make 80000, and at 16 frames per millisecond that is the 5000 ms
    // expected of the transcript and of the billing.
    EXPECT_EQ(completion.sentFrames, 80000);
    EXPECT_EQ(completion.transcript->text, QStringLiteral("Hello from the server."));
    EXPECT_EQ(completion.transcript->segments.size(), 4);
    EXPECT_EQ(completion.transcript->audioDurationMilliseconds, 5000);
    EXPECT_EQ(completion.transcript->sessionID, QStringLiteral("fake-session"));
    EXPECT_EQ(runTask(client.transcriptText()), QStringLiteral("Hello from the server."));

    // Compares the whole list, so an extra, missing or reordered event fails too. It has to come
    // before the lock below, because kinds() locks the same mutex.
    EXPECT_EQ(reports.kinds(),
        (QList { RealtimeStreamLogEvent::Kind::started, RealtimeStreamLogEvent::Kind::connected,
            RealtimeStreamLogEvent::Kind::firstText, RealtimeStreamLogEvent::Kind::draining,
            RealtimeStreamLogEvent::Kind::completed }));
    {
        QMutexLocker lock(&reports.mutex);
        EXPECT_NE(reports.reportingThread, QThread::currentThread());
        EXPECT_EQ(reports.previews.back().phase, RealtimeStreamPhase::completed);
        EXPECT_EQ(reports.logs.back().billedMilliseconds, 5000);
    }

    ASSERT_EQ(server.connections().size(), 1u);
    const auto& frames = server.connections().front()->frames;
    // 50 audio messages plus the closing text message, which must come last, at index 50, after
    // all queued audio.
    ASSERT_EQ(frames.size(), 51);
    for (qsizetype i = 0; i < 50; ++i)
        EXPECT_EQ(frames[i].data, QByteArray(3200, char(i))) << i;
    EXPECT_EQ(frames[50].data, QByteArray(R"({"type":"input_audio.end"})"));
    EXPECT_EQ(server.authorizations.value(0), QByteArray("Bearer live-token"));
    EXPECT_EQ(server.requestURLs.value(0).scheme(), QStringLiteral("wss"));
}

TEST(LiveStreamEndToEnd, APlainEndpointIsRefusedWithoutTheLoopbackAllowance)
{
    // Built without the true argument that the TLS tests pass, so its address is a plain-text one.
    FakeLiveTranscriptionServer server;
    RealtimeStreamClient client({},
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, nullptr);
    try {
        // The last argument withholds the plain-text allowance. The refusal surfaces as an
        // exception through runTask, and returning normally is the failure case.
        runTask(client.start(server.baseURL(), QStringLiteral("t"), false));
        ADD_FAILURE() << "started";
    } catch (const RealtimeStreamConfiguration::RequestError& error) {
        EXPECT_EQ(error.kind(), RealtimeStreamConfiguration::RequestError::Case::invalidEndpoint);
    }
    // The refusal must come before any network traffic, so the server has seen nobody.
    EXPECT_TRUE(server.connections().empty());
}

TEST(LiveStreamEndToEnd, AServerThatClosesNormallyBeforeTheEndLeavesTheStreamIncomplete)
{
    FakeLiveTranscriptionServer server;
    server.script.onFrame
        = [](FakeLiveTranscriptionServer::Connection& connection, const FakeLiveTranscriptionServer::Frame&) {
              // 3200 frames are two chunks, so the server cannot close before the second append
              // has handed over its audio, and both appends below can be expected to succeed.
              if (connection.audioFrames >= 3200)
                  connection.close(QWebSocketProtocol::CloseCodeNormal);
          };
    std::vector<RealtimeStreamLogEvent> logs;
    QMutex mutex;
    RealtimeStreamClient client({},
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, [&](const RealtimeStreamLogEvent& e) {
            QMutexLocker lock(&mutex);
            logs.push_back(e);
        });
    runTask(client.start(server.baseURL(), QStringLiteral("t"), true));
    for (qint64 i = 0; i < 2; ++i)
        ASSERT_TRUE(runTask(client.append(QByteArray(3200, 0), i)));
    // finish() is never called here, so even a normal close arrives before the stream's end and
    // counts as incompleteEnd rather than completion.
    const RealtimeStreamCompletion completion = runTask(client.value(), 10000);
    EXPECT_EQ(completion.failure, RealtimeStreamFailure::incompleteEnd);
    // Declared after the client, so it is released before the client is destroyed and cannot block
    // a callback during its teardown.
    QMutexLocker lock(&mutex);
    EXPECT_EQ(logs.back().closeCode, 1000);
}

// A stream whose opening is refused ends failed, and the application's log
// says so with the refusal's status (the remote record may never leave the
// machine).
TEST(LiveStreamEndToEnd, AFailedStreamIsLoggedWithItsTransportContext)
{
    FakeHandshakeRefuser refuser(QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"));
    std::vector<RealtimeStreamLogEvent> logs;
    QMutex mutex;
    RealtimeStreamClient client({},
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, [&](const RealtimeStreamLogEvent& e) {
            QMutexLocker lock(&mutex);
            logs.push_back(e);
        });
    // start() is expected to return without throwing, since the 401 answers the handshake later;
    // the failure is read from value().
    runTask(client.start(refuser.baseURL(), QStringLiteral("t"), true));
    const RealtimeStreamCompletion completion = runTask(client.value(), 10000);
    EXPECT_EQ(completion.failure, RealtimeStreamFailure::transportFailure);

    // Capturing begins once the stream has ended, and the collected events are then replayed by
    // hand. Exactly one captured line is expected, so events other than the failure must add none.
    LogCapture log("realtime.Persistence");
    QMutexLocker lock(&mutex);
    for (const RealtimeStreamLogEvent& event : logs)
        RealtimeRecordingPersistence::logStreamEvent(event);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("failed: transportFailure, HTTP status 401, close code none")))
        << lines[0].toStdString();
}

// A live stream whose TLS handshake is slow, on a machine whose cores are
// all busy, as a meeting's capture feeds it from the start: it starts, the
// card shows it streaming and then the server's words, and it completes.
// Held past the startup limit, it fails with that reason in the log and on
// the card, never silently.
TEST(LiveStreamEndToEnd, ASlowTLSHandshakeUnderLoadStartsAndIsPresentedOrFailsWithItsReason)
{
    // The first case holds the handshake for 1500 ms under a 10000 ms limit, so it must connect.
    // The second holds it for 4000 ms against 1500 ms, so the limit strikes first.
    const struct {
        const char* name;
        int handshakeDelayMs;
        quint64 startupTimeoutMs;
        bool starts;
    } cases[] = {
        { "slow handshake", 1500, 10000, true },
        { "handshake past the startup limit", 4000, 1500, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLiveTranscriptionServer server(true);
        // 8000 frames are five chunks, so the words come well before the 30 chunks have all been
        // sent.
        server.script.wordsAfterFrames = 8000;
        server.delayHandshake(c.handshakeDelayMs);
        auto transport = std::make_shared<URLSessionRealtimeStreamTransport>();
        transport->setSslConfiguration(FakeLiveTranscriptionServer::testCertificateAuthority());
        // The card's model, written on the main thread as the recording
        // coordinator writes it.
        RealtimePresentation presentation;
        const QUuid recording = QUuid::createUuid();
        presentation.begin(recording);
        // Keeps every phase the card passes through, because streaming is transient and can no
        // longer be read from phase() once the stream has completed.
        QList<RealtimeStreamPhase> phases;
        QObject::connect(&presentation, &RealtimePresentation::phaseChanged, &presentation,
            [&] { phases.append(presentation.phase()); });
        LiveStreamReports reports;
        RealtimeStreamClient client(
            { { QUuid::createUuid(), recording }, QUuid::createUuid() },
            RealtimeStreamConfiguration(
                RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, c.startupTimeoutMs, 10000, 60000),
            transport,
            [&presentation, recording](const RealtimeStreamPreview& preview) {
                // The preview is copied into a queued call, so apply() runs on the presentation's
                // own thread. Having the presentation as context object also means that Qt drops
                // calls still pending when it is destroyed.
                QMetaObject::invokeMethod(
                    &presentation, [&presentation, preview, recording] { presentation.apply(preview, recording); },
                    Qt::QueuedConnection);
            },
            [&reports](const RealtimeStreamLogEvent& event) {
                QMutexLocker lock(&reports.mutex);
                reports.logs.push_back(event);
            });

        // Starts before the client does, so the handshake itself has to compete for the cores.
        BusyCores load;
        runTask(client.start(server.baseURL(), QStringLiteral("live-token"), false));
        // Audio from the start, paced like a capture: 100 ms every 100 ms.
        QElapsedTimer clock;
        clock.start();
        qint64 appended = 0;
        // Sends whatever has fallen due since the last call: at 730 ms with 4 chunks sent, it
        // sends 3 more to reach 7. A refused chunk stops the loop and is reported as false.
        const auto appendDue = [&] {
            bool accepted = true;
            while (accepted && appended < clock.elapsed() / 100 && appended < 30) {
                accepted = runTask(client.append(QByteArray(3200, char(appended)), appended));
                ++appended;
            }
            return accepted;
        };
        if (c.starts) {
            // Ends on a refusal or after 30 chunks, which fall due by 3000 ms. While the handshake
            // is held, about 15 chunks pile up in the client's queue.
            ASSERT_TRUE(waitUntil([&] { return !appendDue() || appended >= 30; }, 10000));
            ASSERT_EQ(appended, 30) << "the queue refused audio while the handshake was held";
            const RealtimeStreamCompletion completion = runTask(client.finish(), 15000);
            ASSERT_EQ(completion.kind, RealtimeStreamCompletion::Kind::completed)
                << int(completion.failure.value_or(RealtimeStreamFailure::notStarted));
            EXPECT_EQ(completion.sentFrames, 48000);
            EXPECT_EQ(completion.transcript->text, QStringLiteral("Hello from the server."));
            // The completion can be ready before the queued previews have been applied on this
            // thread, so the card needs its own wait.
            ASSERT_TRUE(waitUntil([&] { return presentation.phase() == RealtimeStreamPhase::completed; }));
            EXPECT_TRUE(phases.contains(RealtimeStreamPhase::streaming));
            EXPECT_TRUE(presentation.isActive());
            EXPECT_EQ(presentation.failure(), std::nullopt);
            QString shown;
            for (const RealtimePresentedTurn& turn : presentation.turns())
                shown += turn.text();
            EXPECT_EQ(shown, QStringLiteral("Hello from the server."));
            EXPECT_EQ(reports.kinds(),
                (QList { RealtimeStreamLogEvent::Kind::started, RealtimeStreamLogEvent::Kind::connected,
                    RealtimeStreamLogEvent::Kind::firstText, RealtimeStreamLogEvent::Kind::draining,
                    RealtimeStreamLogEvent::Kind::completed }));
            // The hold did hold the handshake.
            QMutexLocker lock(&reports.mutex);
            // Entry 1 is the connected event, by the order checked just above.
            EXPECT_GE(reports.logs[1].elapsedMilliseconds, c.handshakeDelayMs);
        } else {
            // No audio is sent and finish() is not called, so the startup limit alone ends the
            // stream.
            const RealtimeStreamCompletion completion = runTask(client.value(), 15000);
            EXPECT_EQ(completion.failure, RealtimeStreamFailure::startupTimeout);
            ASSERT_TRUE(waitUntil([&] { return presentation.failure() == RealtimeStreamFailure::startupTimeout; }));
            EXPECT_TRUE(presentation.isActive());
            LogCapture log("realtime.Persistence");
            QMutexLocker lock(&reports.mutex);
            for (const RealtimeStreamLogEvent& event : reports.logs)
                RealtimeRecordingPersistence::logStreamEvent(event);
            const QStringList lines = log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
                return line.contains(QStringLiteral("failed: startupTimeout"));
            })) << lines.join(u'\n').toStdString();
        }
    }
}
