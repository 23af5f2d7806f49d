/*
 * Feeds the user event stream with server-sent-event bytes from a fake server and checks which
 * events, connection signals and errors come out, and how a subscription ends. Events reach the
 * consumer through the stream, while signals about the connection go to the callback given at
 * subscription; the fixture gathers both into one outcome. A session is needed before any request
 * is made. Event parsing and the bookkeeping of connection attempts are tested without a server,
 * the latter with times passed in as plain seconds.
 */
#include "app/server/UserEventsService.h"
#include "app/server/UserSSEConnectionState.h"

#include "core/async/Clock.h"
#include "core/transcription-types/APIError.h"
#include "tests/app/server/ServiceFixture.h"
#include "tests/support/LogCapture.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <memory>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using test::runTask;
using Response = FakeHttpServer::Response;
using Source = UserSSEConnectionSignal::OpenSource;

const char* const kT = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// Gives one line of JSON, as a data line ends at the first line feed. `text` goes in without
// escaping, so it must hold no quotes, backslashes or line feeds.
QByteArray enhancedEvent(const QByteArray& text = "Clean.")
{
    return QByteArray(R"({"type":"transcription_enhanced","data":{"transcriptionId":")") + kT + R"(","enhancedText":")"
        + text + R"("}})";
}

class UserEventsTest : public test::ServiceTest {
protected:
    struct Outcome {
        QList<UserSSEEvent> events;
        // The underscore keeps the name apart from Qt's `signals` macro.
        QList<UserSSEConnectionSignal> signals_;
        std::exception_ptr error;
    };
    void answer(std::vector<QByteArray> chunks, std::string contentType = "text/event-stream", int status = 200)
    {
        Response response = Response::text(status, {});
        response.contentType = std::move(contentType);
        response.chunks = std::move(chunks);
        server.on("GET", "/transcription/user-events", [response](const auto&) { return response; });
    }
    // The server holds the stream open after its first event until the
    // flag is set.
    std::shared_ptr<std::atomic<bool>> holdAfterFirstEvent()
    {
        // The test and the handler's copy of the response share the flag, so it lives as long as
        // the longer of the two. It is atomic because the handler polls it while the test goes on
        // and sets it from elsewhere.
        const auto release = std::make_shared<std::atomic<bool>>(false);
        Response response = Response::text(200, {});
        response.contentType = "text/event-stream";
        response.chunks = { "data: " + enhancedEvent() + "\n", ": keep-alive\n" };
        // Chunk 0, a complete data line, goes out at once; chunk 1 waits here until the flag is
        // set.
        response.beforeChunk = [release](size_t index) {
            while (index == 1 && !*release)
                QThread::msleep(5);
        };
        server.on("GET", "/transcription/user-events", [response](const auto&) { return response; });
        return release;
    }
    Outcome subscribe()
    {
        Outcome outcome;
        // The callback writes to `outcome` by reference, which holds because the stream is drained
        // before this function returns.
        UserEventStream stream
            = service.subscribe([&](const UserSSEConnectionSignal& signal) { outcome.signals_ << signal; });
        test::Drained<UserSSEEvent> drained = test::drain(stream);
        outcome.events = std::move(drained.values);
        outcome.error = drained.error;
        return outcome;
    }

    UserEventsService service { *client, &clock };
};

TEST_F(UserEventsTest, Framing)
{
    signIn();
    // The content type alone can confirm the connection, which gives `responseHeaders`. With
    // another content type the first usable line confirms it instead, as `legacyFrame`, and that
    // signal comes before the line's own heartbeat.
    const auto opened = UserSSEConnectionSignal::opened(Source::responseHeaders);
    const auto legacy = UserSSEConnectionSignal::opened(Source::legacyFrame);
    const auto heartbeat = UserSSEConnectionSignal::heartbeat();
    // Its data line is far over the 10,240-byte cap and still gives an event, because it is
    // complete by itself and need not wait for more.
    const QByteArray big = enhancedEvent(QByteArray(50'000, 'x'));
    // A pending line that makes n bytes of buffer: "data: " plus filler.
    const auto pending = [](int n) { return "data: {" + QByteArray(n - 8, 'y') + "\n"; };
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::string contentType;
        int events;
        QList<UserSSEConnectionSignal> signalList;
    };
    // `pending(10'240)` is 7 bytes of opening, 10,232 of filler and a line feed, just at the cap;
    // one byte more drops the buffer. Its JSON is never closed, so it stays pending, and the
    // complete line after it must give its event in both rows. In the `id:` row the last brace is
    // cut off, so the flush meets broken JSON and gives no event. Comments and pings give a
    // heartbeat and no event.
    const Case cases[] = {
        { "event line, complete data line", { "event: transcription_enhanced\ndata: " + enhancedEvent() + "\n\n" },
            "text/event-stream", 1, { opened } },
        { "comment after a wrong content type", { ": keep-alive\n" }, "text/plain", 0, { legacy, heartbeat } },
        { "content type in other case with charset", { ": hi\n" }, "Text/Event-Stream; charset=utf-8", 0,
            { opened, heartbeat } },
        { "record confirms first", { "data: " + enhancedEvent() + "\n" }, "text/plain", 1, { legacy } },
        { "data flushed at id:", { "data: " + enhancedEvent().chopped(1), "\nid: 7\n" }, "text/event-stream", 0,
            { opened } },
        { "n = 10,240 kept", { pending(10'240), "data: " + enhancedEvent() + "\n" }, "text/event-stream", 1,
            { opened } },
        { "n = 10,241 dropped", { pending(10'241), "data: " + enhancedEvent() + "\n" }, "text/event-stream", 1,
            { opened } },
        { "a 50,000-byte line", { "data: " + big + "\n" }, "text/event-stream", 1, { opened } },
        { "last line without an end", { "data: " + enhancedEvent() }, "text/event-stream", 1, { opened } },
        { "ping", { "data: {\"type\":\"ping\"}\n" }, "text/event-stream", 0, { opened, heartbeat } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log("API");
        const test::RemoteLogProbe probe;
        answer(c.chunks, c.contentType);
        const Outcome outcome = subscribe();
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.events.size(), c.events);
        EXPECT_EQ(outcome.signals_, c.signalList);
        // The extra checks go by the row's name, so a renamed row must be renamed here and below
        // as well.
        const bool overflow = std::string(c.name) == "n = 10,241 dropped";
        EXPECT_EQ(log.lines().contains(QStringLiteral("User SSE: Buffer exceeded 10240 bytes (10241), dropping event")),
            overflow);
        if (overflow) {
            EXPECT_TRUE(probe.find(QStringLiteral("SSE buffer overflow: 10241 bytes, cap=10240")));
        }
        if (std::string(c.name) == "data flushed at id:") {
            EXPECT_TRUE(log.lines().contains(QStringLiteral("User SSE: Failed to parse JSON")));
        }
        EXPECT_TRUE(log.lines().contains(QStringLiteral("User SSE: Stream closed")));
    }
}

TEST_F(UserEventsTest, RefusalsAndMissingSession)
{
    // Every failure that ends the stream is logged with its error.
    const auto errorLines = [](const test::LogCapture& log) {
        // At least one character must follow the prefix, so a line with an empty error text would
        // not count.
        return log.lines().filter(QRegularExpression(QStringLiteral("^User SSE error: .+"))).size();
    };
    answer({ "data: " + enhancedEvent() + "\n" }, "text/event-stream", 401);
    {
        test::LogCapture log("API");
        EXPECT_EQ(errorAs<APIError>(subscribe().error), APIError::notAuthenticated());
        EXPECT_EQ(errorLines(log), 1);
    }
    EXPECT_EQ(server.requestCount(), 0u);

    signIn();
    test::LogCapture log("API");
    // Once signed in, the server's 401 is a service error and not `notAuthenticated`. The status
    // is judged before the content type and the body, so neither the matching type nor the event
    // sent along has an effect.
    const Outcome refused = subscribe();
    EXPECT_EQ(errorAs<APIError>(refused.error), APIError::serviceError(401, QStringLiteral("SSE HTTP failure")));
    EXPECT_TRUE(refused.signals_.isEmpty());
    EXPECT_TRUE(refused.events.isEmpty());
    EXPECT_EQ(errorLines(log), 1);
    EXPECT_FALSE(log.lines().contains(QStringLiteral("User SSE: subscription cancelled")));
}

TEST_F(UserEventsTest, ACancelledSubscriptionIsOnlyADebugLine)
{
    signIn();
    const auto release = holdAfterFirstEvent();
    // A failed ASSERT leaves the test early; without this guard the handler would then wait for
    // the flag forever.
    const auto released = qScopeGuard([release] { *release = true; });

    test::LogCapture log("API");
    {
        UserEventStream stream = service.subscribe([](const UserSSEConnectionSignal&) {});
        // Taking the first event makes sure that the stream is open and has moved on to waiting
        // when it is destroyed.
        ASSERT_TRUE(runTask(stream.next()));
    } // the consumer goes while the stream waits for its next line
    const QString cancelled = QStringLiteral("User SSE: subscription cancelled");
    ASSERT_TRUE(test::waitUntil([&] { return log.levelOf(cancelled).has_value(); }));
    EXPECT_EQ(log.levelOf(cancelled), QtDebugMsg);
    EXPECT_TRUE(log.lines().filter(QRegularExpression(QStringLiteral("^User SSE error"))).isEmpty());
}

// Stands in for a clock that has gone: any use after `retire` is counted.
class UserEventsRetiringClock : public Clock {
public:
    // The comma operator counts the use, then returns the system clock's value.
    QDateTime now() const override { return note(), Clock::system().now(); }
    qint64 monotonicMs() const override { return note(), Clock::system().monotonicMs(); }
    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override
    {
        note();
        return Clock::system().schedule(delayMs, context, std::move(fn));
    }
    void cancel(TimerId id) override
    {
        note();
        Clock::system().cancel(id);
    }
    void retire() { m_retired = true; }
    int usesAfterRetired() const { return m_usesAfterRetired; }

private:
    void note() const
    {
        if (m_retired)
            ++m_usesAfterRetired;
    }
    bool m_retired = false;
    // Mutable because `now` and `monotonicMs` are const and have to count too.
    mutable int m_usesAfterRetired = 0;
};

TEST_F(UserEventsTest, ASubscriptionEndingAfterItsServiceAndClockTouchesNeither)
{
    signIn();
    const auto release = holdAfterFirstEvent();
    const auto released = qScopeGuard([release] { *release = true; });

    test::LogCapture log("API");
    // Declared outside the block so that its counter can still be read at the end; `retire` stands
    // for its destruction. Inside, the service goes first, then the clock is retired, and the
    // stream goes last, at the closing brace.
    UserEventsRetiringClock ownClock;
    {
        auto own = std::make_unique<UserEventsService>(*client, &ownClock);
        UserEventStream stream = own->subscribe([](const UserSSEConnectionSignal&) {});
        ASSERT_TRUE(runTask(stream.next()));
        own.reset();
        ownClock.retire();
    } // the consumer goes while the stream waits for its next line
    *release = true;
    ASSERT_TRUE(test::waitUntil(
        [&] { return log.levelOf(QStringLiteral("User SSE: subscription cancelled")).has_value(); }));
    EXPECT_EQ(ownClock.usesAfterRetired(), 0);
}

TEST(UserEvents, EventTypes)
{
    const QUuid t = QUuid::fromString(QString::fromLatin1(kT));
    const QUuid run = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const QString ids = QStringLiteral(R"("transcriptionId":"%1","workflowRunId":"%2")")
                            .arg(QString::fromLatin1(kT), run.toString(QUuid::WithoutBraces));
    struct Case {
        QString json;
        std::optional<UserSSEEvent> event;
    };
    // Optional fields are lenient: the malformed `noteId` becomes empty, and a missing message
    // gets a default text that depends on the event type. Required ones are not: the second
    // `workflow_step_started` row differs from the first in lacking `totalSteps`, and that alone
    // gives no event. Unknown types give none either, with or without `data`.
    const Case cases[] = {
        { QString::fromUtf8(enhancedEvent()), UserTranscriptionEvent { t, std::nullopt, QStringLiteral("Clean.") } },
        { QStringLiteral(R"({"type":"workflow_failed","data":{"transcriptionId":"%1","noteId":"bad"}})")
                .arg(QString::fromLatin1(kT)),
            WorkflowErrorEvent {
                t, std::nullopt, std::nullopt, QStringLiteral("Workflow enhancement failed"), std::nullopt } },
        { QStringLiteral(R"({"type":"workflow_failed","data":{"transcriptionId":"%1","message":"m"}})")
                .arg(QString::fromLatin1(kT)),
            WorkflowErrorEvent { t, std::nullopt, std::nullopt, QStringLiteral("m"), std::nullopt } },
        { QStringLiteral(
              R"({"type":"workflow_step_started","data":{%1,"stepId":"s","stepIndex":0,"stepName":"Sum","totalSteps":3}})")
                .arg(ids),
            WorkflowStepStartedEvent {
                t, std::nullopt, std::nullopt, run, QStringLiteral("s"), 0, QStringLiteral("Sum"), 3 } },
        { QStringLiteral(R"({"type":"workflow_step_started","data":{%1,"stepId":"s","stepIndex":0,"stepName":"Sum"}})")
                .arg(ids),
            std::nullopt },
        { QStringLiteral(R"({"type":"workflow_step_completed","data":{%1,"stepId":"s","stepIndex":2}})").arg(ids),
            WorkflowStepCompletedEvent { t, std::nullopt, std::nullopt, run, QStringLiteral("s"), 2 } },
        { QStringLiteral(R"({"type":"workflow_step_failed","data":{%1,"stepId":"s","stepIndex":1,"stepName":"Sum"}})")
                .arg(ids),
            WorkflowStepFailedEvent { t, std::nullopt, std::nullopt, run, QStringLiteral("s"), 1, QStringLiteral("Sum"),
                QStringLiteral("Step failed") } },
        { QStringLiteral(R"({"type":"other","data":{}})"), std::nullopt },
        { QStringLiteral(R"({"type":"other"})"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(UserEventsService::parseEvent(QStringLiteral("data: ") + c.json), c.event);
    }
}

TEST(UserSSEConnectionState, Health)
{
    using Signal = UserSSEConnectionSignal;
    UserSSEConnectionState state;
    // Beginning a new attempt makes the id of the one before it stale, and a late signal under
    // that id must change nothing.
    const QUuid stale = state.beginAttempt(90);
    const QUuid attempt = state.beginAttempt(100);
    const auto ignored = state.record(Signal::heartbeat(), stale, 100.5);
    EXPECT_FALSE(ignored.openedSource || ignored.becameStable || ignored.isReconnect);
    EXPECT_EQ(state.heartbeatCount, 0);

    const auto opened = state.record(Signal::opened(Source::legacyFrame), attempt, 101);
    EXPECT_EQ(opened.openedSource, Source::legacyFrame);
    EXPECT_FALSE(opened.isReconnect);
    // The first source stays: a second opening within the attempt reports nothing, and the
    // metadata below still says `legacy_frame`.
    EXPECT_FALSE(state.record(Signal::opened(Source::responseHeaders), attempt, 102).openedSource);
    // Duration counts from the opening at 101, not from the start at 100: 110.9 - 101 = 9.9 s,
    // which is just too short to be stable.
    const auto unstable = state.finishAttempt(attempt, false, 110.9);
    ASSERT_TRUE(unstable);
    EXPECT_FALSE(unstable->becameStable);
    EXPECT_TRUE(unstable->endedUnstable);
    EXPECT_EQ(unstable->metadata.value(QStringLiteral("transport_duration_seconds")), QStringLiteral("9.9"));
    EXPECT_EQ(unstable->metadata.value(QStringLiteral("transport_stable")), QStringLiteral("false"));
    EXPECT_EQ(unstable->metadata.value(QStringLiteral("open_source")), QStringLiteral("legacy_frame"));
    EXPECT_EQ(state.shortLivedCount, 1);
    EXPECT_FALSE(state.finishAttempt(attempt, false, 111)); // twice: nothing
    EXPECT_EQ(state.consecutiveFailures, 1);

    const QUuid second = state.beginAttempt(200);
    EXPECT_TRUE(state.record(Signal::opened(Source::responseHeaders), second, 201).isReconnect);
    // 211 - 201 = 10 s reaches the stable mark. That clears the failures and the short-lived count
    // at once, without waiting for the end of the attempt.
    EXPECT_TRUE(state.record(Signal::heartbeat(), second, 211).becameStable);
    EXPECT_EQ(state.consecutiveFailures, 0);
    EXPECT_EQ(state.shortLivedCount, 0);
    const auto stable = state.finishAttempt(second, false, 230);
    EXPECT_FALSE(stable->becameStable); // already stable before the finish
    EXPECT_FALSE(stable->endedUnstable);
    // Two attempts have ended by now, but the unstable one went into `shortLivedCount` and not in
    // here.
    EXPECT_EQ(state.disconnectCount, 1);
    EXPECT_EQ(stable->metadata.value(QStringLiteral("last_heartbeat_age_seconds")), QStringLiteral("19.0"));

    const QUuid third = state.beginAttempt(300);
    // The end lies before the start, as after a clock set back, and the duration stops at 0.0
    // instead of going negative. Nothing was opened, so there is no transport duration at all.
    const auto stableAtFinish = state.finishAttempt(third, true, 299);
    EXPECT_EQ(stableAtFinish->metadata.value(QStringLiteral("connection_duration_seconds")), QStringLiteral("0.0"));
    EXPECT_EQ(stableAtFinish->metadata.value(QStringLiteral("open_source")), QStringLiteral("unconfirmed"));
    EXPECT_EQ(stableAtFinish->metadata.value(QStringLiteral("transport_confirmed")), QStringLiteral("false"));
    EXPECT_FALSE(stableAtFinish->metadata.contains(QStringLiteral("transport_duration_seconds")));
    EXPECT_EQ(state.retryCount, 1);

    UserSSEConnectionState fresh;
    const QUuid a = fresh.beginAttempt(100);
    fresh.record(Signal::opened(Source::legacyFrame), a, 101);
    // No heartbeat came, so the 10 s since the opening are first noticed at the end. The attempt
    // counts as stable and as a disconnect, and still as a failure.
    const auto atFinish = fresh.finishAttempt(a, false, 111);
    EXPECT_TRUE(atFinish->becameStable);
    EXPECT_EQ(fresh.consecutiveFailures, 1);
    EXPECT_EQ(fresh.disconnectCount, 1);
    EXPECT_EQ(fresh.shortLivedCount, 0);
}

} // namespace
} // namespace corvane
