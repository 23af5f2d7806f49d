/*
 * Drives the analytics client against a local HTTP server and a fake clock, so that batching,
 * retries and session gaps pass without real waiting. Tracked events go into a queue, leave it in
 * batches by interval, by size or on flush(), and stay in a file until the server has answered.
 * Making a second client on the same file plays the part of an app restart. The network is real,
 * so the tests wait for requests and for the queue to empty instead of checking at once.
 */
#include "core/telemetry/HttpAnalyticsClient.h"

#include "core/json/JSONCodec.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeClock;
using corvane::test::FakeHttpServer;
using corvane::test::runTask;
using corvane::test::TestHome;
using corvane::test::waitUntil;

namespace {

// Used both for the server's route and for the client's endpoint, so the two cannot drift apart.
const std::string kPath = "/analytics/events";

JSONObject body(const FakeHttpServer::Request& request) { return parseJSON(request.body).value().toObject(); }

// A copy: the object it comes from is often a temporary.
JSONArray events(const JSONObject& body) { return body.at(QStringLiteral("events")).toArray(); }

// Joins the events of all requests in order of arrival, so a check on event order does not depend
// on where one batch ended.
QStringList eventTypes(const std::vector<FakeHttpServer::Request>& requests)
{
    QStringList out;
    for (const auto& request : requests) {
        for (const JSONValue& event : events(body(request)))
            out << event.toObject().at(QStringLiteral("event_type")).toString();
    }
    return out;
}

// A loopback address nothing listens on.
QUrl deadEndpoint()
{
    // The system picks a free port, and closing the listener at once leaves an address that
    // refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/analytics/events").arg(port));
}

class HttpAnalyticsClientTest : public ::testing::Test {
protected:
    HttpAnalyticsClientTest()
    {
        // The default is to accept every post; tests that need errors start a server of their own.
        server.on("POST", kPath, [](const auto&) { return FakeHttpServer::Response::json(200, "{}"); });
    }

    // Reads the fixture's flags and version at the time of the call, so a test sets them first.
    // Each client made here uses the same storage path, and the earlier one should be gone before
    // the next is created.
    std::unique_ptr<HttpAnalyticsClient> make(std::optional<QUrl> endpoint = std::nullopt, int cap = 1000)
    {
        AnalyticsClientConfiguration configuration;
        configuration.apiKey = QStringLiteral("test-key");
        configuration.trackSessions = sessions;
        configuration.trackAppLifecycles = lifecycles;
        HttpAnalyticsClient::Options options;
        // The client gets a pointer to the fixture's clock. The fixture outlives the clients that
        // the test bodies hold.
        options.clock = &clock;
        options.ownThread = false;
        options.endpoint = endpoint.value_or(QUrl(server.baseUrl().toString() + QString::fromStdString(kPath)));
        options.storagePath = home.dataHome() + QStringLiteral("/analytics/queue.json");
        options.maxQueuedEvents = cap;
        options.appVersion = appVersion;
        return std::make_unique<HttpAnalyticsClient>(configuration, options);
    }

    // One value each of integer, fraction, boolean and text, to show that types survive the trip.
    // The number n tells the events apart.
    static AnalyticsProperties props(qint64 n)
    {
        return { { QStringLiteral("n"), n }, { QStringLiteral("ratio"), 0.5 }, { QStringLiteral("ok"), true },
            { QStringLiteral("platform"), QStringLiteral("linux") } };
    }

    TestHome home;
    FakeHttpServer server;
    FakeClock clock;
    // Sessions and lifecycle events are off by default, so the queue counts cover just what a test
    // tracks itself.
    bool sessions = false;
    bool lifecycles = false;
    QString appVersion = QStringLiteral("1.0 (1)");
};

} // namespace

TEST_F(HttpAnalyticsClientTest, BatchesAfterTheIntervalInTheDocumentedWireForm)
{
    auto client = make();
    client->setUserId(QStringLiteral("user-7"));
    client->track(QStringLiteral("Dictation - Started"), props(1));
    client->track(QStringLiteral("Settings - Sign Out"), std::nullopt);
    // At 29 seconds nothing may have been sent. The next second completes the 30-second interval.
    clock.advance(29 * 1000);
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const JSONObject sent = body(request);
    EXPECT_EQ(sent.at(QStringLiteral("api_key")), JSONValue(QStringLiteral("test-key")));
    ASSERT_EQ(events(sent).size(), 2u);
    const JSONObject first = events(sent)[0].toObject();
    EXPECT_EQ(first.at(QStringLiteral("event_type")), JSONValue(QStringLiteral("Dictation - Started")));
    EXPECT_EQ(first.at(QStringLiteral("user_id")), JSONValue(QStringLiteral("user-7")));
    // The time is that of the track() call, not of the sending, which happened 30 seconds later.
    EXPECT_EQ(first.at(QStringLiteral("time")), JSONValue(clock.now().toMSecsSinceEpoch() - 30 * 1000));
    EXPECT_FALSE(first.at(QStringLiteral("device_id")).toString().isEmpty());
    const JSONObject properties = first.at(QStringLiteral("event_properties")).toObject();
    EXPECT_TRUE(properties.at(QStringLiteral("n")).isInt()); // an integer stays an integer on the wire
    EXPECT_TRUE(properties.at(QStringLiteral("ratio")).isDouble());
    EXPECT_EQ(properties.at(QStringLiteral("ok")), JSONValue(true));
    // An event tracked without properties has no such key, not an empty object.
    EXPECT_EQ(events(sent)[1].toObject().count(QStringLiteral("event_properties")), 0u);
    // The server counts a request before the client has handled the answer, so the removal from
    // the queue has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return runTask(client->queuedCount()) == 0; }));
}

TEST_F(HttpAnalyticsClientTest, AFullBatchGoesAtOnceAndIdentifiesAreMerged)
{
    auto client = make();
    // Two identify calls in a row become one event: the later "plan" replaces the earlier one, and
    // "seats" is kept.
    client->identify(
        { { { QStringLiteral("plan"), QStringLiteral("free") }, { QStringLiteral("seats"), qint64(1) } } });
    client->identify({ { { QStringLiteral("plan"), QStringLiteral("pro") } } });
    // 29 tracked events and the merged identify make 30, a full batch. The clock is never
    // advanced, so the interval cannot be what sends it.
    for (int i = 0; i < 29; ++i)
        client->track(QStringLiteral("Search - Performed"), props(i));
    // The pending identify went ahead of the first event: 30 queued, sent at once.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    const JSONArray sent = events(body(server.requests()[0]));
    ASSERT_EQ(sent.size(), 30u);
    const JSONObject identify = sent[0].toObject();
    EXPECT_EQ(identify.at(QStringLiteral("event_type")), JSONValue(QStringLiteral("$identify")));
    EXPECT_EQ(identify.at(QStringLiteral("user_properties")),
        JSONValue(JSONObject { { QStringLiteral("$set"),
            JSONObject {
                { QStringLiteral("plan"), QStringLiteral("pro") }, { QStringLiteral("seats"), qint64(1) } } } }));
}

TEST_F(HttpAnalyticsClientTest, UnreachableEndpointKeepsEventsAcrossARestart)
{
    {
        auto client = make(deadEndpoint());
        for (int i = 0; i < 3; ++i)
            client->track(QStringLiteral("Note - Open"), props(i));
        client->flush();
        clock.advance(5 * 60 * 1000); // several failed attempts
        // A server that cannot be reached never uses up the events, unlike one that keeps
        // answering with errors.
        EXPECT_EQ(runTask(client->queuedCount()), 3);
    }
    // The first client was destroyed at the end of the block. This one finds its events in the
    // file and has a working endpoint.
    auto client = make();
    EXPECT_EQ(runTask(client->queuedCount()), 3);
    client->flush();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    const JSONArray sent = events(body(server.requests()[0]));
    ASSERT_EQ(sent.size(), 3u);
    // Index 2 still holds n = 2, so the order survived the restart.
    EXPECT_EQ(sent[2].toObject().at(QStringLiteral("event_properties")).toObject().at(QStringLiteral("n")),
        JSONValue(qint64(2)));
    EXPECT_TRUE(waitUntil([&] { return runTask(client->queuedCount()) == 0; }));
}

TEST_F(HttpAnalyticsClientTest, QueueCapDropsTheOldest)
{
    {
        // With room for 5, the eight events n = 0 to 7 lose 0, 1 and 2, and so the first one sent
        // later carries n = 3.
        auto client = make(deadEndpoint(), 5);
        for (int i = 0; i < 8; ++i)
            client->track(QStringLiteral("Note - Open"), props(i));
        EXPECT_EQ(runTask(client->queuedCount()), 5);
    }
    auto client = make(std::nullopt, 5);
    EXPECT_EQ(runTask(client->queuedCount()), 5);
    client->flush();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    const JSONArray sent = events(body(server.requests()[0]));
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].toObject().at(QStringLiteral("event_properties")).toObject().at(QStringLiteral("n")),
        JSONValue(qint64(3)));
}

TEST_F(HttpAnalyticsClientTest, ServerErrorsRetryThenGiveUpAndBadRequestsDrop)
{
    struct Case {
        int status;
        int expectedRequests;
    };
    // 503 every time: the first send and six retries, then the batch is dropped.
    // 400: dropped at once.
    for (const Case& c : { Case { 503, 7 }, Case { 400, 1 } }) {
        // A new server for each case starts the request count at zero. The storage file is shared,
        // so the first case must end with an empty queue, as checked below.
        FakeHttpServer failing;
        failing.on("POST", kPath, [&](const auto&) { return FakeHttpServer::Response::json(c.status, "{}"); });
        auto client = make(QUrl(failing.baseUrl().toString() + QString::fromStdString(kPath)));
        client->track(QStringLiteral("Note - Open"), props(1));
        client->flush();
        // Each answer leaves either a retry timer or an empty queue.
        for (int i = 0; i < 10; ++i) {
            bool empty = false;
            ASSERT_TRUE(waitUntil([&] {
                empty = runTask(client->queuedCount()) == 0;
                return empty || clock.pendingTimers() > 0;
            }));
            if (empty)
                break;
            // Fires the retry timer that the wait above has seen; with no timer pending, a step
            // could come too early and be wasted.
            clock.advance(30 * 1000);
        }
        EXPECT_EQ(int(failing.requestCount()), c.expectedRequests) << c.status;
        EXPECT_EQ(runTask(client->queuedCount()), 0) << c.status;
    }
}

TEST_F(HttpAnalyticsClientTest, SessionsAndLifecycleEvents)
{
    // Both flags must be set before make(), which copies them into the configuration.
    sessions = true;
    lifecycles = true;
    {
        auto client = make();
        clock.advance(1000);
        client->track(QStringLiteral("Note - Open"), props(1));
        // The interval sends the first batch on the way. The pause also ends the session, so the
        // next event is preceded by session_end and session_start.
        clock.advance(301 * 1000); // sent with the interval; then a quiet spell
        client->track(QStringLiteral("Note - Open"), props(2));
        client->flush();
        ASSERT_TRUE(waitUntil([&] { return runTask(client->queuedCount()) == 0; }));
    }
    // A different version on the same storage is reported as an update, not as a new installation.
    appVersion = QStringLiteral("1.1 (2)");
    auto client = make();
    client->flush();
    // One request comes from the interval, one from the first flush and one from the second
    // client.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 3; }));
    // The second client adds no session_start: the clock has not moved since the last event, so
    // the session goes on across the restart.
    EXPECT_EQ(eventTypes(server.requests()),
        (QStringList { "session_start", "Application Installed", "Application Opened", "Note - Open", "session_end",
            "session_start", "Note - Open", "Application Updated", "Application Opened" }));
}

TEST_F(HttpAnalyticsClientTest, ClosingOnItsOwnThreadKeepsWhatWaits)
{
    // Built without make(), which would turn the client's own thread off and give it the fake
    // clock.
    AnalyticsClientConfiguration configuration;
    configuration.apiKey = QStringLiteral("test-key");
    configuration.trackSessions = false;
    configuration.trackAppLifecycles = false;
    HttpAnalyticsClient::Options options;
    options.endpoint = deadEndpoint();
    options.storagePath = home.dataHome() + QStringLiteral("/analytics/queue.json");
    options.appVersion = appVersion;
    {
        HttpAnalyticsClient threaded(configuration, options);
        // The identify is held back until the next event, and so it counts as a queue entry of its
        // own, ahead of the first track.
        threaded.identify({ { { QStringLiteral("plan"), QStringLiteral("pro") } } });
        threaded.track(QStringLiteral("Note - Open"), props(1));
        threaded.close();
        threaded.track(QStringLiteral("Note - Open"), props(2)); // ignored
    }
    auto client = make();
    EXPECT_EQ(runTask(client->queuedCount()), 2); // the identify and the first event
}

TEST_F(HttpAnalyticsClientTest, AnUnreadableQueueIsSetAsideNotOverwritten)
{
    const QString path = home.dataHome() + QStringLiteral("/analytics/queue.json");
    // No client has run yet in this home, so the folder has to be made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut off in the middle, as a partly written file would be.
    file.write("{\"events\": [trunc");
    file.close();
    auto client = make();
    EXPECT_EQ(runTask(client->queuedCount()), 0);
    QFile aside(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The bytes must be unchanged under the new name, and the client goes on with an empty queue
    // that still sends.
    EXPECT_EQ(aside.readAll(), QByteArray("{\"events\": [trunc"));
    client->track(QStringLiteral("Note - Open"), props(1));
    client->flush();
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
}

TEST(HttpAnalyticsEndpoint, OnlySecureOrLocalAddressesCarryTheKey)
{
    // HTTPS is accepted for a remote host, plain HTTP only for the two loopback forms listed, with
    // or without a port. Anything else gives no upload address.
    const std::pair<const char*, bool> cases[] = {
        { "https://api.corvane.app/analytics/events", true },
        { "http://127.0.0.1:8080/analytics/events", true },
        { "http://localhost/analytics", true },
        { "http://analytics.example.com/events", false },
        { "ftp://analytics.example.com/events", false },
        { "not a url", false },
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(HttpAnalyticsClient::uploadUrl(QUrl(QString::fromLatin1(url))).has_value(), allowed) << url;
}
