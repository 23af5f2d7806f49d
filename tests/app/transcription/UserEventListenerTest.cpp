/*
 * Tests the long-lived user event stream: how the listener connects, backs off after a drop,
 * refreshes a refused token, stops, and turns server events into sync events. Each test scripts a
 * list of connections, which the server hands out one at a time, and can hold their chunks at
 * numbered gate points. The test then moves the listener's clock, opens the next point and checks
 * the log records and events that follow. The clock has to be moved before the gate opens, because
 * a connection's lifetime is judged when it ends.
 */
#include "app/transcription/sync/TranscriptionServerSync.h"

#include "app/server/AuthService.h"
#include "app/server/UserEventsService.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "tests/app/transcription/TranscriptionServerFixture.h"
#include "tests/support/LogCapture.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

const std::string kPath = "/transcription/user-events";
const QUuid kEventServerId(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
// Serves as workflow run, job and note id alike, so one value checks all three fields.
const QByteArray kRun = "11111111-2222-3333-4444-555555555555";

// Holds streamed answers at numbered points until the test lets them on.
class StreamGate {
public:
    void open(int upTo)
    {
        {
            std::lock_guard lock(m_mutex);
            // The gate only ever opens further: after open(3), points 1 to 3 let answers through
            // and a later open(1) changes nothing. Points must therefore rise through a test.
            m_open = std::max(m_open, upTo);
        }
        m_changed.notify_all();
    }
    // Server thread; gives up after a while so a failing test cannot hang.
    void wait(int point)
    {
        std::unique_lock lock(m_mutex);
        // Checks the condition first, so a point that was opened before the server got there does
        // not block. A timeout is not reported: the answer just goes on.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_open >= point; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_open = 0;
};

// One scripted connection of the user event stream.
struct Connection {
    // Example: one chunk with holds { { 1, 4 } } sends the chunk at once and keeps the connection
    // open until gate point 4.
    int status = 200;
    std::string contentType = "text/event-stream";
    std::vector<QByteArray> chunks;
    // Gate points: before chunk i, or before the end (i == chunks.size()).
    std::map<size_t, int> holds;
};

class UserEventListenerTest : public test::TranscriptionServerTest {
protected:
    UserEventListenerTest()
    {
        TranscriptionServerSync::Services services;
        services.isAuthenticated = [this] { return signedIn; };
        services.settings = settings.get();
        services.remoteLogger = remote.get();
        services.clock = &listenerClock;
        services.devLog = [](const QString&) {};
        services.userEvents = &userEvents;
        services.auth = &auth;
        sync = std::make_unique<TranscriptionServerSync>(services);
        server.on("GET", kPath, [this](const auto&) { return next(); });
    }
    // Stops the listener first, so that it does not take the ends of the released streams as drops
    // and reconnect. Opening to INT_MAX then frees each server thread still waiting at a point
    // such as 100.
    ~UserEventListenerTest() override
    {
        sync->stopUserSSEListener();
        gate->open(INT_MAX);
    }

    // Answers the connections in turn; the last one repeats.
    void script(std::vector<Connection> connections)
    {
        // The test thread sets the script while the server thread reads it in next().
        std::lock_guard lock(m_scriptMutex);
        m_script = std::move(connections);
        m_served = 0;
    }
    Response next()
    {
        Connection connection;
        {
            std::lock_guard lock(m_scriptMutex);
            // With two scripted connections the indexes run 0, 1, 1, 1. The script must not be
            // empty, or at() throws.
            connection = m_script.at(std::min(m_served++, m_script.size() - 1));
        }
        Response response = Response::text(connection.status, {});
        response.contentType = connection.contentType;
        response.chunks = connection.chunks;
        if (connection.chunks.empty() && !connection.holds.empty())
            response.chunks = { QByteArray() };
        // Holds a share of the gate and a copy of the holds, because the server thread may still
        // be using them after the fixture and this Connection are gone.
        response.beforeChunk = [gate = gate, holds = connection.holds](size_t index) {
            if (const auto hold = holds.find(index); hold != holds.end())
                gate->wait(hold->second);
        };
        return response;
    }
    // Counts stream requests only, as token refreshes reach the same server.
    size_t connections() const
    {
        size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == kPath ? 1 : 0;
        return count;
    }
    int count(const QString& message) { return int(records(message).size()); }
    // Records pile up over the whole test, so n is the running total, not the number still to
    // come.
    bool waitForRecords(const QString& message, int n)
    {
        return test::waitUntil([&] { return count(message) >= n; }, 10000);
    }
    // The pending back-off lasts exactly `ms`: it has not run out 1 ms
    // before and has after; the next connection follows.
    void expectBackoff(qint64 ms)
    {
        SCOPED_TRACE(ms);
        // A pending timer shows that the run has reached its back-off. A failed ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(test::waitUntil([&] { return listenerClock.pendingTimers() == 1; }, 10000));
        const size_t before = connections();
        // For 1000 ms the clock goes 999 and then 1, so a back-off that is too short or too long
        // by 1 ms fails.
        listenerClock.advance(ms - 1);
        EXPECT_EQ(listenerClock.pendingTimers(), 1);
        listenerClock.advance(1);
        EXPECT_EQ(listenerClock.pendingTimers(), 0);
        EXPECT_TRUE(test::waitUntil([&] { return connections() == before + 1; }, 10000));
    }
    // Takes the events out of the channel, so each call returns only what has come since the last
    // one.
    QList<SyncEvent> takeEvents()
    {
        QList<SyncEvent> taken;
        const auto& channel = sync->eventsChannel();
        while (channel->hasPending())
            taken << channel->take();
        return taken;
    }
    static int reconnections(const QList<SyncEvent>& events)
    {
        int n = 0;
        for (const SyncEvent& event : events)
            n += std::holds_alternative<SyncEvent::Reconnected>(event.value) ? 1 : 0;
        return n;
    }

    bool signedIn = true;
    // Times the listener's back-off and connection lifetimes; the events service runs on the
    // fixture's other clock, so advancing this one does not move that clock.
    test::FakeClock listenerClock;
    std::shared_ptr<StreamGate> gate = std::make_shared<StreamGate>();
    UserEventsService userEvents { *client, &clock };
    AuthService auth { *client };
    std::unique_ptr<TranscriptionServerSync> sync;

private:
    std::mutex m_scriptMutex;
    std::vector<Connection> m_script;
    size_t m_served = 0;
};

TEST_F(UserEventListenerTest, ShortConnectionsBackOffAndOnlyTheFirstDisconnectIsReported)
{
    // Five connections that each end 3 s after opening.
    std::vector<Connection> script;
    for (int i = 1; i <= 5; ++i)
        script.push_back({ 200, "text/event-stream", { ": hb\n" }, { { 1, i } } });
    // Point 100 is opened by no step of the test, so the last connection stays up and no further
    // back-off starts.
    script.push_back({ 200, "text/event-stream", { ": hb\n" }, { { 1, 100 } } });
    this->script(script);
    sync->startUserSSEListener();
    EXPECT_TRUE(sync->isUserSSEListenerRunning());
    const qint64 waits[] = { 1000, 2000, 4000, 8000, 16000 };
    for (int i = 1; i <= 5; ++i) {
        // The clock may move only once the stream is connected; moving it earlier would make the
        // lifetime shorter than the 3.0 s checked below.
        ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), i));
        listenerClock.advance(3000);
        gate->open(i);
        expectBackoff(waits[i - 1]);
    }
    const auto disconnects = records(QStringLiteral("User SSE disconnected"));
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects[0].level, RemoteLogger::Level::warning);
    EXPECT_EQ(disconnects[0].category, RemoteLogger::Category::api);
    EXPECT_EQ(disconnects[0].metadata.value(QStringLiteral("reason")), QStringLiteral("short_lived"));
    EXPECT_EQ(disconnects[0].metadata.value(QStringLiteral("endpoint")), QStringLiteral("user_events"));
    EXPECT_EQ(disconnects[0].metadata.value(QStringLiteral("backoff_reset")), QStringLiteral("false"));
    EXPECT_EQ(disconnects[0].metadata.value(QStringLiteral("transport_duration_seconds")), QStringLiteral("3.0"));
    // Every open after the first is a reconnection (the sixth is open now).
    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), 6));
    EXPECT_EQ(reconnections(takeEvents()), 5);
    EXPECT_EQ(count(QStringLiteral("User SSE transport closed")), 0);
}

TEST_F(UserEventListenerTest, AStableConnectionResetsTheBackOffAndAnUnconfirmedOneSaysSo)
{
    // Expected back-offs: 1 s after the unconfirmed answer, 2 s after the 3 s connection, and 1 s
    // again after the one that proved stable, where 4 s would have followed without the reset.
    script({
        { 200, "text/plain", {}, {} }, // never confirmed as a stream
        { 200, "text/event-stream", { ": hb\n" }, { { 1, 1 } } }, // 3 s
        { 200, "text/event-stream", { ": hb\n", ": hb\n" }, { { 1, 2 }, { 2, 3 } } }, // heartbeat after 10 s
        { 200, "text/event-stream", { ": hb\n" }, { { 1, 100 } } },
    });
    sync->startUserSSEListener();
    expectBackoff(1000);
    const auto unconfirmed = records(QStringLiteral("User SSE disconnected"));
    ASSERT_EQ(unconfirmed.size(), 1);
    EXPECT_EQ(unconfirmed[0].metadata.value(QStringLiteral("reason")), QStringLiteral("unconfirmed_stream"));
    EXPECT_EQ(unconfirmed[0].metadata.value(QStringLiteral("transport_confirmed")), QStringLiteral("false"));

    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), 1));
    listenerClock.advance(3000);
    gate->open(1);
    expectBackoff(2000);

    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), 2));
    // The time passes while the stream is silent; the heartbeat let through afterwards is what
    // shows the connection to be stable.
    listenerClock.advance(10000);
    gate->open(2);
    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE transport stable"), 1));
    EXPECT_EQ(records(QStringLiteral("User SSE transport stable"))[0].metadata.value(QStringLiteral("backoff_reset")),
        QStringLiteral("true"));
    // Point 3 holds the end of the same connection, so the stable record is in before the close.
    gate->open(3);
    expectBackoff(1000);
    const auto closed = records(QStringLiteral("User SSE transport closed"));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].level, RemoteLogger::Level::info);
    EXPECT_EQ(closed[0].metadata.value(QStringLiteral("reason")), QStringLiteral("eof"));
    EXPECT_EQ(closed[0].metadata.value(QStringLiteral("transport_stable")), QStringLiteral("true"));
    // Still the first one: neither the 3 s connection nor the stable one added another.
    EXPECT_EQ(count(QStringLiteral("User SSE disconnected")), 1);
}

TEST_F(UserEventListenerTest, ServerEventsBecomeSyncEvents)
{
    const QByteArray ids = R"("transcriptionId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","workflowRunId":")" + kRun
        + R"(","jobId":")" + kRun + R"(")";
    // Five server events give four sync events: a completed step has no counterpart. It is sent
    // second, so an event made from it would shift the ones checked by index below. Each data line
    // ends in a single newline and is still taken as an event of its own.
    script({
        { 200, "text/event-stream",
            {
                R"(data: {"type":"workflow_step_started","data":{)" + ids
                    + R"(,"stepId":"s","stepIndex":0,"stepName":"Summary","totalSteps":2}})" + "\n",
                R"(data: {"type":"workflow_step_completed","data":{)" + ids + R"(,"stepId":"s","stepIndex":0}})" + "\n",
                R"(data: {"type":"workflow_step_failed","data":{)" + ids
                    + R"(,"stepId":"t","stepIndex":1,"stepName":"Title","error":"Timeout"}})" + "\n",
                R"(data: {"type":"workflow_failed","data":{)" + ids + R"(,"error":"LLM down"}})" + "\n",
                R"(data: {"type":"transcription_enhanced","data":{"transcriptionId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","noteId":")"
                    + kRun + R"(","enhancedText":"Clean."}})" + "\n",
            },
            { { 5, 100 } } },
    });
    sync->startUserSSEListener();
    QList<SyncEvent> events;
    ASSERT_TRUE(test::waitUntil([&] {
        events << takeEvents();
        return events.size() >= 4;
    }));
    const QUuid run(QString::fromLatin1(kRun));
    // The stream is held open after its last event, so no Reconnected event mixes in.
    ASSERT_EQ(events.size(), 4);
    const auto* started = std::get_if<SyncEvent::StepStarted>(&events[0].value);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->transcriptionId, kEventServerId);
    EXPECT_EQ(started->jobId, run);
    EXPECT_EQ(started->workflowRunId, run);
    EXPECT_EQ(started->stepIndex, 0);
    EXPECT_EQ(started->totalSteps, 2);
    EXPECT_EQ(started->stepName, QStringLiteral("Summary"));
    const auto* stepFailed = std::get_if<SyncEvent::StepFailed>(&events[1].value);
    ASSERT_TRUE(stepFailed);
    EXPECT_EQ(stepFailed->stepIndex, 1);
    EXPECT_EQ(stepFailed->error, QStringLiteral("Timeout"));
    const auto* workflow = std::get_if<SyncEvent::WorkflowError>(&events[2].value);
    ASSERT_TRUE(workflow);
    EXPECT_EQ(workflow->error, QStringLiteral("LLM down"));
    const auto* enhanced = std::get_if<SyncEvent::EnhancedText>(&events[3].value);
    ASSERT_TRUE(enhanced);
    EXPECT_EQ(enhanced->transcriptionId, kEventServerId);
    EXPECT_EQ(enhanced->noteId, run);
    EXPECT_EQ(enhanced->text, QStringLiteral("Clean."));
}

TEST_F(UserEventListenerTest, ARefusedTokenIsRefreshedAndTheStreamReopened)
{
    server.on("POST", "/auth/refresh", [](const auto&) {
        return Response::json(200, R"({"accessToken":"new-access","refreshToken":"new-refresh"})");
    });
    script({ { 401, "application/json", {}, {} }, { 200, "text/event-stream", { ": hb\n" }, { { 1, 100 } } } });
    test::LogCapture log("API");
    sync->startUserSSEListener();
    expectBackoff(1000);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("SSE auth error (401), refreshing token...")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("SSE token refreshed, reconnecting...")));
    const auto requests = server.requests();
    // The last request is the reopened stream, so the new token was in use before it connected.
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer new-access");
    const auto errors = records(QStringLiteral("User SSE error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].level, RemoteLogger::Level::warning);
    EXPECT_EQ(errors[0].metadata.value(QStringLiteral("reason")), QStringLiteral("status=401: SSE HTTP failure"));
    EXPECT_EQ(errors[0].metadata.value(QStringLiteral("http_status")), QStringLiteral("401"));
    EXPECT_EQ(errors[0].metadata.value(QStringLiteral("error_type")), QStringLiteral("APIError"));
    // The reopened stream is a reconnection.
    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), 1));
    // Counted although the refused first attempt never opened a stream.
    EXPECT_EQ(reconnections(takeEvents()), 1);
    EXPECT_TRUE(sync->isUserSSEListenerRunning());
}

TEST_F(UserEventListenerTest, ARefreshRefusedForGoodEndsTheRun)
{
    server.on("POST", "/auth/refresh", [](const auto&) { return Response::json(401, R"({"error":"expired"})"); });
    // The one scripted answer repeats, so a listener that went on would connect again and be
    // counted.
    script({ { 401, "application/json", {}, {} } });
    sync->startUserSSEListener();
    ASSERT_TRUE(test::waitUntil([&] { return !sync->isUserSSEListenerRunning(); }, 10000));
    const auto stopped = records(QStringLiteral("User SSE stopped — auth permanently failed"));
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].level, RemoteLogger::Level::warning);
    const RemoteLogger::Metadata expected {
        { QStringLiteral("endpoint"), QStringLiteral("user_events") },
        { QStringLiteral("original_error"), QStringLiteral("status=401: SSE HTTP failure") },
        { QStringLiteral("refresh_error"), localizedDescription(std::make_exception_ptr(APIError::sessionExpired())) },
        { QStringLiteral("retry_count"), QStringLiteral("1") },
    };
    // Compares the complete metadata, so a key added to the record must be added here too.
    EXPECT_EQ(stopped[0].metadata, expected);
    EXPECT_EQ(connections(), 1u);
    // The run ended for good instead of waiting for another try.
    EXPECT_EQ(listenerClock.pendingTimers(), 0);
}

TEST_F(UserEventListenerTest, StreamErrorsBackOffUpToHalfAMinuteAndAreReportedSparingly)
{
    script({ { 500, "application/json", {}, {} } });
    sync->startUserSSEListener();
    // Doubling stops at the cap: after 16 s comes 30 s, not 32 s.
    for (qint64 wait : { 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000 })
        expectBackoff(wait);
    const auto errors = records(QStringLiteral("User SSE error"));
    ASSERT_EQ(errors.size(), 2); // the 1st and the 10th
    EXPECT_EQ(errors[0].metadata.value(QStringLiteral("retry_count")), QStringLiteral("1"));
    EXPECT_EQ(errors[1].metadata.value(QStringLiteral("retry_count")), QStringLiteral("10"));
    EXPECT_EQ(errors[1].metadata.value(QStringLiteral("http_status")), QStringLiteral("500"));
    // A 500 says nothing about the token, so no failed refresh may show up.
    EXPECT_EQ(count(QStringLiteral("User SSE token refresh failed (temporary)")), 0);
}

TEST_F(UserEventListenerTest, StartAndStop)
{
    script({ { 200, "text/event-stream", { ": hb\n" }, { { 1, 100 } } } });
    test::LogCapture log("API");
    signedIn = false;
    sync->startUserSSEListener();
    EXPECT_FALSE(sync->isUserSSEListenerRunning());

    signedIn = true;
    sync->startUserSSEListener();
    sync->startUserSSEListener();
    EXPECT_EQ(log.lines().count(QStringLiteral("SSE listener already running")), 1);
    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), 1));

    // The stopped run winds down without touching the new one.
    sync->stopUserSSEListener();
    EXPECT_FALSE(sync->isUserSSEListenerRunning());
    sync->startUserSSEListener();
    ASSERT_TRUE(waitForRecords(QStringLiteral("User SSE connected"), 2));
    EXPECT_EQ(connections(), 2u);
    EXPECT_TRUE(sync->isUserSSEListenerRunning());
    // A new run is a first connection again: no reconnection.
    EXPECT_EQ(reconnections(takeEvents()), 0);
    // A stopped run leaves no back-off behind that could reconnect later.
    EXPECT_EQ(listenerClock.pendingTimers(), 0);
}

} // namespace
} // namespace corvane
