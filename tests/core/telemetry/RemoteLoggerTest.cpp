/*
 * Drives RemoteLogger against a local fake HTTP server and follows records from append, through
 * the recent list and the send buffer, to the ingest request and the handling of its answer. Most
 * tests run without the logger's own thread and on a fake clock, so timed flushes happen when the
 * test advances the time; the tests with a real thread use real time instead. Sending is
 * asynchronous, so tests poll with waitUntil or run a flush task to its end before they look at
 * the server. Other tests cover the record format, token lookup, endpoint rules and the helper
 * process. Those that replace the keychain store or the environment variable put them back, since
 * both belong to the whole process.
 */
#include "core/telemetry/RemoteLogger.h"

#include "core/account/KeychainHelper.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <thread>

using corvane::Bundle;
using corvane::RemoteLogger;
using corvane::UserDefaults;
using corvane::test::FakeClock;
using corvane::test::FakeHttpServer;
using corvane::test::runTask;
using corvane::test::TestHome;
using corvane::test::waitUntil;
using Level = RemoteLogger::Level;
using Category = RemoteLogger::Category;

namespace {

const std::string kIngestPath = "/v1/datasets/corvane-logs/ingest";

// A body that is not a JSON array gives an empty array, so a malformed request shows up as zero
// records.
QJsonArray records(const FakeHttpServer::Request& request) { return QJsonDocument::fromJson(request.body).array(); }

QStringList messages(const FakeHttpServer::Request& request)
{
    QStringList out;
    for (const auto& record : records(request))
        out << record.toObject().value(QStringLiteral("message")).toString();
    return out;
}

// Acknowledges every record it is sent.
FakeHttpServer::Response acknowledgeAll(const FakeHttpServer::Request& request)
{
    // The count is taken from the request itself, so the acknowledgement is complete for any batch
    // size.
    const auto count = records(request).size();
    return FakeHttpServer::Response::json(200, QStringLiteral(R"({"ingested":%1,"failed":0})").arg(count).toUtf8());
}

// Collects the logger's own system-log lines.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, because the handler dereferences it.
        instance() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "io.velbor.corvane.RemoteLogger") {
                // Messages can arrive from the logger's own thread while the test thread reads the
                // list.
                QMutexLocker lock(&instance()->m_mutex);
                instance()->m_lines << text;
            }
        });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList lines() const
    {
        // The copy is made under the lock, so callers can walk it while more lines arrive.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        // Goes through lines() and searches the copy without holding the mutex, which is not
        // recursive.
        const QStringList all = lines();
        return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.contains(text); });
    }

private:
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The two version values appear in records joined as "2.3.1 (412)".
Bundle appBundle()
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.1"));
    info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral("412"));
    return Bundle(QString(), info);
}

class RemoteLoggerTest : public ::testing::Test {
protected:
    RemoteLoggerTest()
        : defaults(home.configHome() + QStringLiteral("/identity.json"))
    {
        // Default answer for tests about sending; a test that needs another outcome registers its
        // own on the same path.
        server.on("POST", kIngestPath, acknowledgeAll);
    }

    // The result holds a pointer to the fixture's clock and a callback into the fixture, so a
    // logger built from it must not outlive the test.
    RemoteLogger::Options options(const QUrl& base)
    {
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.endpoint = RemoteLogger::Endpoint { base, QStringLiteral("corvane-logs") };
        // Reads the member at the time of the call, so a test can clear the token before it builds
        // its logger.
        o.tokenProvider = [this] { return token; };
        return o;
    }

    std::unique_ptr<RemoteLogger> make(std::optional<QString> process = std::nullopt)
    {
        return std::make_unique<RemoteLogger>(defaults, appBundle(), process, options(server.baseUrl()));
    }

    // Runs the append task to its end, so the record is in place before the next statement of the
    // test.
    void append(RemoteLogger& logger, const QString& message, Level level = Level::info,
        const RemoteLogger::Metadata& metadata = {})
    {
        runTask(logger.append(message, level, Category::sync, metadata));
    }

    // home comes before defaults because the path of the defaults file is built from it.
    TestHome home;
    FakeHttpServer server;
    FakeClock clock;
    UserDefaults defaults;
    std::optional<QString> token = QStringLiteral("test-token");
};

} // namespace

TEST(RemoteLoggerValues, RawValuesRoundTripExactly)
{
    for (auto level : { Level::debug, Level::info, Level::warning, Level::error })
        EXPECT_EQ(corvane::fromRaw<Level>(corvane::toRaw(level)), level);
    EXPECT_EQ(corvane::toRaw(Level::warning), QStringLiteral("warning"));
    EXPECT_EQ(corvane::toRaw(Category::youtube), QStringLiteral("youtube"));
    EXPECT_EQ(corvane::toRaw(Category::update), QStringLiteral("update"));
    EXPECT_EQ(corvane::fromRaw<Category>(QStringLiteral("ai")), Category::ai);
    // Raw values must match exactly: a capital letter, a shortened word or a trailing space gives
    // no value.
    for (const char* bad : { "Warning", "", "warn", "AI", "general " }) {
        EXPECT_FALSE(corvane::fromRaw<Level>(QString::fromLatin1(bad)));
        EXPECT_FALSE(corvane::fromRaw<Category>(QString::fromLatin1(bad)));
    }
    // Pins the size of the list; a key added to or removed from it has to be matched here.
    EXPECT_EQ(RemoteLogger::metaKeyAllowList().size(), 43);
    EXPECT_EQ(RemoteLogger::FlushFailure::rejected(503).text(), QStringLiteral("rejected(statusCode: 503)"));
    EXPECT_EQ(RemoteLogger::FlushFailure::unreachable().text(), QStringLiteral("unreachable"));
}

TEST(RemoteLoggerValues, UserIdentifierIgnoresLetterCase)
{
    EXPECT_EQ(RemoteLogger::userIdentifier(QStringLiteral("Jane.Doe@Example.com")), QStringLiteral("86e0b9e5"));
    EXPECT_EQ(RemoteLogger::userIdentifier(QStringLiteral("jane.doe@example.com")), QStringLiteral("86e0b9e5"));
}

TEST(RemoteLoggerValues, RecordShapeSplitsAllowedMetadataFromTheRest)
{
    RemoteLogger::LogEntry entry;
    // The 750 milliseconds are there to show that _time carries whole seconds.
    entry.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 750), Qt::UTC);
    entry.level = Level::error;
    entry.category = Category::api;
    entry.message = QStringLiteral("Request failed");
    entry.deviceId = QStringLiteral("0a1b2c3d");
    entry.appVersion = QStringLiteral("2.3.1 (412)");
    entry.osVersion = QStringLiteral("Debian 12");
    // One key from the allow list and one outside it, so that both paths are taken.
    entry.metadata = { { QStringLiteral("http_status"), QStringLiteral("500") },
        { QStringLiteral("note_id"), QStringLiteral("x") } };

    QJsonObject record = RemoteLogger::encode(entry, QStringLiteral("app"));
    EXPECT_EQ(record.value(QStringLiteral("_time")).toString(), QStringLiteral("2025-03-01T09:30:12Z"));
    EXPECT_EQ(record.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(record.value(QStringLiteral("category")).toString(), QStringLiteral("api"));
    EXPECT_EQ(record.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    EXPECT_EQ(record.value(QStringLiteral("process")).toString(), QStringLiteral("app"));
    EXPECT_FALSE(record.value(QStringLiteral("timezone")).toString().isEmpty());
    // Allowed keys become an object under meta. The others travel as a single JSON string in
    // meta_json, so an arbitrary key such as note_id does not become a field of its own.
    EXPECT_EQ(record.value(QStringLiteral("meta")).toObject(),
        (QJsonObject { { QStringLiteral("http_status"), QStringLiteral("500") } }));
    EXPECT_EQ(record.value(QStringLiteral("meta_json")).toString(), QStringLiteral(R"({"note_id":"x"})"));
    EXPECT_FALSE(record.contains(QStringLiteral("user_id")));
    EXPECT_FALSE(record.contains(QStringLiteral("user_email")));

    // Without metadata both fields are left out altogether, not sent empty.
    entry.metadata.clear();
    entry.userId = QStringLiteral("86e0b9e5");
    record = RemoteLogger::encode(entry, QStringLiteral("mcp"));
    EXPECT_FALSE(record.contains(QStringLiteral("meta")));
    EXPECT_FALSE(record.contains(QStringLiteral("meta_json")));
    EXPECT_EQ(record.value(QStringLiteral("user_id")).toString(), QStringLiteral("86e0b9e5"));
    // With no meta object in the record, every remaining value must be a string.
    for (const QString& key : record.keys())
        EXPECT_TRUE(record.value(key).isString()) << key.toStdString();
}

TEST_F(RemoteLoggerTest, WithoutTokenKeepsRecentRecordsAndSendsNothing)
{
    token.reset();
    auto logger = make();
    EXPECT_FALSE(logger->isEnabled());
    EXPECT_FALSE(logger->ingestURL());
    // Numbers 0 to 50 make 51 records, one more than the recent list holds, so "record 0" falls
    // out and "record 1" is the oldest left.
    for (int i = 0; i < 51; ++i)
        logger->log(QStringLiteral("record %1").arg(i), i % 2 ? Level::error : Level::info);
    const auto recent = runTask(logger->recentEntries());
    ASSERT_EQ(recent.size(), 50);
    EXPECT_EQ(recent.first().message, QStringLiteral("record 1"));
    EXPECT_EQ(recent.last().message, QStringLiteral("record 50"));
    EXPECT_EQ(recent.last().appVersion, QStringLiteral("2.3.1 (412)"));
    // The recent list fills without a token, but nothing is queued for sending.
    EXPECT_EQ(runTask(logger->bufferedCount()), 0);
    // Goes past the 300-second periodic flush, then flushes by hand as well; neither may reach the
    // server.
    clock.advance(301 * 1000);
    runTask(logger->flush());
    EXPECT_EQ(server.requestCount(), 0u);

    // The level-specific appends.
    runTask(logger->appendDebug(QStringLiteral("d"), Category::app));
    runTask(logger->appendInfo(QStringLiteral("i"), Category::app));
    runTask(logger->appendWarning(QStringLiteral("w"), Category::app));
    runTask(
        logger->appendError(QStringLiteral("e"), Category::app, { { QStringLiteral("code"), QStringLiteral("7") } }));
    // The list is full at 50, so skipping 46 leaves the four records just appended.
    const auto last = runTask(logger->recentEntries()).mid(46);
    ASSERT_EQ(last.size(), 4);
    const Level levels[] = { Level::debug, Level::info, Level::warning, Level::error };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(last[i].level, levels[i]);
    EXPECT_EQ(last[3].metadata.value(QStringLiteral("code")), QStringLiteral("7"));
}

TEST_F(RemoteLoggerTest, WarningIsSentAtOnceWithTheIngestRequestShape)
{
    // Both values are stored before the logger is built, and the id does not have to be derived
    // from the email.
    defaults.setString(QStringLiteral("remote_logger_user_email"), QStringLiteral("jane@example.com"));
    defaults.setString(QStringLiteral("remote_logger_user_id"), QStringLiteral("1234abcd"));
    auto logger = make();
    EXPECT_TRUE(logger->isEnabled());
    EXPECT_EQ(logger->ingestURL(), server.baseUrl().resolved(QUrl(QString::fromStdString(kIngestPath))));
    // An info record on its own waits in the buffer; the warning after it triggers the send and
    // takes it along, in order of arrival.
    logger->log(QStringLiteral("first"));
    logger->warning(QStringLiteral("second"), Category::storage, { { QStringLiteral("code"), QStringLiteral("7") } });
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer test-token");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(messages(request), (QStringList { QStringLiteral("first"), QStringLiteral("second") }));
    const QJsonObject second = records(request).at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("category")).toString(), QStringLiteral("storage"));
    EXPECT_EQ(second.value(QStringLiteral("user_email")).toString(), QStringLiteral("jane@example.com"));
    EXPECT_EQ(second.value(QStringLiteral("user_id")).toString(), QStringLiteral("1234abcd"));
    EXPECT_EQ(second.value(QStringLiteral("device_id")).toString(), logger->deviceId());
    EXPECT_EQ(logger->deviceId().size(), 8);
    // The generated device id is written to the defaults, which lets later loggers over the same
    // file use it again.
    EXPECT_EQ(defaults.string(QStringLiteral("remote_logger_device_id")), logger->deviceId());
}

TEST_F(RemoteLoggerTest, OwnThreadTakesRecordsFromManyThreads)
{
    RemoteLogger::Options o = options(server.baseUrl());
    // With a real thread and no fake clock the test cannot step the logger, so it has to poll for
    // the result.
    o.ownThread = true;
    o.clock = nullptr;
    RemoteLogger logger(defaults, appBundle(), std::nullopt, o);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&logger, t] {
            // Four threads with 25 records each make 100, and the error level asks for a send at
            // once.
            for (int i = 0; i < 25; ++i)
                logger.error(QStringLiteral("thread %1 record %2").arg(t).arg(i), Category::general);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // How the records are split into requests depends on timing, so the records are summed over
    // all requests instead of counting the requests.
    const auto sent = [&] {
        qsizetype total = 0;
        for (const auto& request : server.requests())
            total += records(request).size();
        return total;
    };
    EXPECT_TRUE(waitUntil([&] { return sent() == 100; }));
    // All 100 were sent, but the recent list still stops at 50.
    EXPECT_EQ(runTask(logger.recentEntries()).size(), 50);
}

TEST_F(RemoteLoggerTest, TenthInfoRecordFlushesAfterOneSecondAndAnEleventhAtOnce)
{
    auto logger = make();
    // Nine records stay below the threshold of ten, so five seconds pass without a send.
    for (int i = 1; i <= 9; ++i)
        append(*logger, QStringLiteral("info %1").arg(i));
    clock.advance(5000);
    EXPECT_EQ(server.requestCount(), 0u);

    // A debug record counts towards the ten like an info record.
    append(*logger, QStringLiteral("info 10"), Level::debug);
    // 999 ms is one short of the delay; the single millisecond that follows completes the second.
    clock.advance(999);
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    EXPECT_EQ(records(server.requests()[0]).size(), 10);
    // The server counts a request before the logger has dealt with the answer. Waiting for an
    // empty buffer ends the first round, so that the next ten are counted afresh.
    ASSERT_TRUE(waitUntil([&] { return runTask(logger->bufferedCount()) == 0; }));

    // Ten more schedule a delayed flush; the eleventh within that second
    // replaces it, and the replaced one sends at once.
    for (int i = 11; i <= 20; ++i)
        append(*logger, QStringLiteral("info %1").arg(i));
    // Half of the delay, so the flush scheduled by the tenth record is still pending when the
    // eleventh arrives.
    clock.advance(500);
    EXPECT_EQ(server.requestCount(), 1u);
    append(*logger, QStringLiteral("info 21"));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 2; }));
    // Records 11 to 21 go out together, without the clock moving any further.
    EXPECT_EQ(records(server.requests()[1]).size(), 11);
}

TEST_F(RemoteLoggerTest, PeriodicFlushSendsWhatIsWaiting)
{
    auto logger = make();
    append(*logger, QStringLiteral("quiet"));
    // 299 seconds and then 1 more reach the 300-second period; a single info record is too few to
    // start a flush earlier.
    clock.advance(299 * 1000);
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    EXPECT_EQ(messages(server.requests()[0]), QStringList { QStringLiteral("quiet") });
}

TEST_F(RemoteLoggerTest, BufferHoldsAtMostFiveHundredNewestRecords)
{
    // A token but no usable address: records wait in the buffer.
    auto logger = std::make_unique<RemoteLogger>(
        defaults, appBundle(), std::nullopt, options(QUrl(QStringLiteral("http://logs.example.com"))));
    // Being enabled depends on the token, while the address is judged separately: plain http to a
    // remote host gives no ingest URL.
    EXPECT_TRUE(logger->isEnabled());
    EXPECT_FALSE(logger->ingestURL());
    for (int i = 0; i < 501; ++i)
        logger->log(QStringLiteral("record %1").arg(i));
    // 501 records went in, so the oldest was pushed out. The recent list is shorter: its first
    // entry is 501 - 50 = 451.
    EXPECT_EQ(runTask(logger->bufferedCount()), 500);
    EXPECT_EQ(runTask(logger->recentEntries()).first().message, QStringLiteral("record 451"));
}

TEST_F(RemoteLoggerTest, ServerOutcomes)
{
    // One row per outcome: the answers decide how many flushes are run, and the row then states
    // how many records remain and what text must appear in the log.
    struct Case {
        const char* name;
        std::vector<FakeHttpServer::Response> answers; // one per flush
        bool refused = false;
        int bufferedAfter; // of the 3 records sent
        const char* message;
    };
    const auto json = [](int status, const char* body) { return FakeHttpServer::Response::json(status, body); };
    // What stays buffered depends on the answer. An acknowledgement that accepted some of the
    // batch empties the buffer, since resending would repeat the accepted records. One that
    // accepted none, or that cannot be understood, keeps all 3. A 503 keeps them once, and a
    // second one drops them.
    const std::vector<Case> cases {
        { "full acknowledgement", { json(200, R"({"ingested":3,"failed":0,"extra":true})") }, false, 0,
            "Axiom: Flushed 3 logs" },
        { "partial acknowledgement", { json(200, R"({"ingested":2,"failed":1,"failures":[{"error":"bad"}]})") }, false,
            0, "Axiom ingest incomplete: accepted 2, failed 1, expected 3" },
        { "zero ingested", { json(200, R"({"ingested":0,"failed":3})") }, false, 3,
            "Axiom ingest incomplete: accepted 0, failed 3, expected 3" },
        { "failure without error text", { json(200, R"({"ingested":3,"failed":0,"failures":[{}]})") }, false, 3,
            "Axiom returned an invalid ingest acknowledgement" },
        { "body not JSON", { FakeHttpServer::Response::text(200, "ok") }, false, 3,
            "Axiom returned an invalid ingest acknowledgement" },
        { "503 once", { json(503, "busy") }, false, 3, "Axiom returned 503: busy" },
        { "503 twice", { json(503, "busy"), json(503, "busy") }, false, 0,
            "Dropped 3 log entries (rejected(statusCode: 503))" },
        { "connection refused", {}, true, 3, "Failed to send logs" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer local;
        local.onSequence("POST", kIngestPath, c.answers);
        QUrl base = local.baseUrl();
        if (c.refused) {
            // Borrows a free port and closes it again, so that the connection is refused before
            // any HTTP answer exists.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            base.setPort(probe.serverPort());
            probe.close();
        }
        LogCapture capture;
        RemoteLogger logger(defaults, appBundle(), std::nullopt, options(base));
        // Three info records stay below the threshold of ten, so the flushes below are the ones
        // that send.
        for (int i = 0; i < 3; ++i)
            append(logger, QStringLiteral("record %1").arg(i));
        // One flush per scripted answer, but at least one: the refused row has no answers and
        // still needs an attempt.
        for (size_t attempt = 0; attempt < std::max<size_t>(1, c.answers.size()); ++attempt)
            runTask(logger.flush());
        EXPECT_EQ(runTask(logger.bufferedCount()), c.bufferedAfter);
        EXPECT_TRUE(capture.contains(QString::fromLatin1(c.message))) << capture.lines().join(u'\n').toStdString();
    }
}

TEST_F(RemoteLoggerTest, RequeuedRecordsGoAheadOfNewOnesAndRefusedOnesAreSentTwice)
{
    auto first = FakeHttpServer::Response::json(503, "busy");
    // The delay keeps A in flight long enough for B to be appended meanwhile.
    first.delayMs = 200;
    server.onSequence("POST", kIngestPath,
        { first, FakeHttpServer::Response::json(503, "busy"), FakeHttpServer::Response::json(200, "{}") });
    auto logger = make();
    logger->warning(QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    append(*logger, QStringLiteral("B")); // arrives while A is in flight
    // Two buffered records mean that A has come back after its refusal and joined B. Sending C
    // earlier would test a different order.
    ASSERT_TRUE(waitUntil([&] { return runTask(logger->bufferedCount()) == 2; }));
    logger->warning(QStringLiteral("C"));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 2; }));
    // A was put back at the front, ahead of B, which arrived during its send, so the order of
    // logging is kept.
    EXPECT_EQ(messages(server.requests()[1]), (QStringList { "A", "B", "C" }));

    // A has now been refused twice and is gone; B and C get one more go.
    ASSERT_TRUE(waitUntil([&] { return runTask(logger->bufferedCount()) == 2; }));
    runTask(logger->flush());
    // A is absent after its second refusal, while B and C had been refused just once.
    EXPECT_EQ(messages(server.requests()[2]), (QStringList { "B", "C" }));
}

TEST_F(RemoteLoggerTest, UnreachableRecordsAreKeptForHalfAnHour)
{
    // A port that was just released, so no server answers and each flush ends as unreachable.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    QUrl base = server.baseUrl();
    base.setPort(probe.serverPort());
    probe.close();
    LogCapture capture;
    RemoteLogger logger(defaults, appBundle(), std::nullopt, options(base));
    append(logger, QStringLiteral("old"));
    // Three failures are more than the two refusals that would drop a record. Being unreachable
    // does not use up those attempts; age decides instead.
    for (int i = 0; i < 3; ++i)
        runTask(logger.flush());
    EXPECT_EQ(runTask(logger.bufferedCount()), 1);
    EXPECT_FALSE(capture.contains(QStringLiteral("Dropped")));

    // 1800 seconds is the age limit. The record goes when the next flush fails, not when the clock
    // moves, so one more flush is needed.
    clock.setNow(clock.now().addSecs(1800));
    runTask(logger.flush());
    EXPECT_EQ(runTask(logger.bufferedCount()), 0);
    EXPECT_TRUE(capture.contains(QStringLiteral("Dropped 1 log entries (unreachable)")));
}

TEST_F(RemoteLoggerTest, FlushBlockingReturnsByItsTimeOutWhenTheServerHangs)
{
    FakeHttpServer::Response hang;
    hang.hang = true;
    server.on("POST", kIngestPath, [hang](const FakeHttpServer::Request&) { return hang; });
    RemoteLogger::Options o = options(server.baseUrl());
    // flushBlocking holds up the calling thread, so the send needs a thread of its own to make
    // progress.
    o.ownThread = true;
    o.clock = nullptr;
    RemoteLogger logger(defaults, appBundle(), std::nullopt, o);
    // Waits for the append, so the record is in the buffer before the blocking flush begins.
    runTask(logger.append(QStringLiteral("last words"), Level::info, Category::app));
    QElapsedTimer elapsed;
    elapsed.start();
    logger.flushBlocking(1.0);
    // The lower bound shows that the call really waited, with 100 ms of slack for timers; the
    // upper one shows that it gave up although no answer came.
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_EQ(server.requestCount(), 1u);
    // Ends the unanswered request while the logger still exists; the logger is destroyed when this
    // body ends, before the fixture's server.
    server.stop();
}

TEST_F(RemoteLoggerTest, FlushBlockingReturnsWhenTheSendEnds)
{
    RemoteLogger::Options o = options(server.baseUrl());
    o.ownThread = true;
    o.clock = nullptr;
    RemoteLogger logger(defaults, appBundle(), std::nullopt, o);
    runTask(logger.append(QStringLiteral("bye"), Level::info, Category::app));
    QElapsedTimer elapsed;
    elapsed.start();
    logger.flushBlocking(5.0);
    // The time-out is 5 seconds, so returning within 2 shows that the end of the send, not the
    // limit, released the caller.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RemoteLoggerTest, TokenComesFromKeychainThenEnvironmentThenSettingsAndNeverFromEmptyText)
{
    auto keychain = std::make_shared<corvane::InMemoryKeychainStore>();
    // The store is shared by the whole process, hence the reset at the end of the test.
    corvane::KeychainHelper::setStore(keychain);
    const QString service = corvane::KeychainHelper::serviceName();
    // Kept so it can be restored; a variable set on the developer's machine would otherwise decide
    // the result.
    const QByteArray savedEnv = qgetenv("CORVANE_AXIOM_API_TOKEN");
    qunsetenv("CORVANE_AXIOM_API_TOKEN");

    EXPECT_FALSE(RemoteLogger::ingestToken(defaults));
    // Empty values in the settings and the keychain must count as absent, so the lookup still
    // finds no token.
    defaults.setString(QStringLiteral("axiom_api_token"), QString());
    keychain->write(service, QStringLiteral("axiom_api_token"), QByteArray());
    EXPECT_FALSE(RemoteLogger::ingestToken(defaults));
    // The sources are filled from the weakest to the strongest and none is removed, so each new
    // result shows that the added source wins over those before it.
    defaults.setString(QStringLiteral("axiom_api_token"), QStringLiteral("from-settings"));
    EXPECT_EQ(RemoteLogger::ingestToken(defaults), QStringLiteral("from-settings"));
    qputenv("CORVANE_AXIOM_API_TOKEN", "from-env");
    EXPECT_EQ(RemoteLogger::ingestToken(defaults), QStringLiteral("from-env"));
    keychain->write(service, QStringLiteral("axiom_api_token"), "from-keychain");
    EXPECT_EQ(RemoteLogger::ingestToken(defaults), QStringLiteral("from-keychain"));

    // A null result means that the variable was not set at all, which differs from being set to an
    // empty value.
    if (savedEnv.isNull())
        qunsetenv("CORVANE_AXIOM_API_TOKEN");
    else
        qputenv("CORVANE_AXIOM_API_TOKEN", savedEnv);
    corvane::KeychainHelper::setStore(nullptr);
}

TEST_F(RemoteLoggerTest, ATokenInTheSettingsFileMovesIntoTheKeychain)
{
    auto keychain = std::make_shared<corvane::InMemoryKeychainStore>();
    corvane::KeychainHelper::setStore(keychain);
    const QByteArray savedEnv = qgetenv("CORVANE_AXIOM_API_TOKEN");
    qunsetenv("CORVANE_AXIOM_API_TOKEN");
    defaults.setString(QStringLiteral("axiom_api_token"), QStringLiteral("user-token"));
    {
        // The inner block destroys the logger before the keychain store is replaced below.
        RemoteLogger::Options o = options(server.baseUrl());
        o.tokenProvider = nullptr; // the default: keychain, environment, settings
        RemoteLogger logger(defaults, appBundle(), std::nullopt, o);
        // Building the logger is enough to move the token: the settings entry is gone before
        // anything is logged.
        EXPECT_FALSE(defaults.contains(QStringLiteral("axiom_api_token")));
        EXPECT_EQ(keychain->read(corvane::KeychainHelper::serviceName(), QStringLiteral("axiom_api_token")).data,
            QByteArray("user-token"));
        // An error is sent at once, so the header can be checked without touching the clock.
        append(logger, QStringLiteral("disk full"), Level::error);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
        EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer user-token");
    }
    // A keychain that refuses the token leaves it where the user put it.
    auto refusing = std::make_shared<corvane::test::FaultyKeychainStore>();
    // The settings entry may be removed only after the keychain has accepted the token; with a
    // failing write the user would otherwise lose it.
    refusing->writeFailure = corvane::KeychainStatus::accessDenied;
    corvane::KeychainHelper::setStore(refusing);
    defaults.setString(QStringLiteral("axiom_api_token"), QStringLiteral("user-token"));
    {
        RemoteLogger::Options o = options(server.baseUrl());
        o.tokenProvider = nullptr;
        RemoteLogger logger(defaults, appBundle(), std::nullopt, o);
        EXPECT_EQ(defaults.string(QStringLiteral("axiom_api_token")), QStringLiteral("user-token"));
        // The token left in the settings is still found as the last source, so logging goes on.
        EXPECT_TRUE(logger.isEnabled());
    }
    // Nothing in this test sets the variable, so if it was unset before, there is nothing to undo.
    if (!savedEnv.isNull())
        qputenv("CORVANE_AXIOM_API_TOKEN", savedEnv);
    corvane::KeychainHelper::setStore(nullptr);
}

TEST(RemoteLoggerEndpoint, OnlySecureOrLocalAddressesCarryTheToken)
{
    // Plain http is accepted for the local machine but not for a remote host, where the token
    // would travel unencrypted. A base path such as /relay/ is kept, and a data set name is
    // encoded as one path segment: "a/b" becomes a%2Fb, so its slash cannot change the path.
    const struct {
        const char* base;
        const char* dataset;
        const char* expected; // "" for none
    } cases[] = {
        { "https://api.axiom.co", "corvane-logs", "https://api.axiom.co/v1/datasets/corvane-logs/ingest" },
        { "https://logs.example.com/relay/", "corvane-logs",
            "https://logs.example.com/relay/v1/datasets/corvane-logs/ingest" },
        { "http://127.0.0.1:8080", "my set", "http://127.0.0.1:8080/v1/datasets/my%20set/ingest" },
        { "http://localhost:9000", "a/b", "http://localhost:9000/v1/datasets/a%2Fb/ingest" },
        { "http://logs.example.com", "corvane-logs", "" },
        { "ftp://logs.example.com", "corvane-logs", "" },
        { "https://api.axiom.co", "", "" },
    };
    for (const auto& c : cases) {
        const RemoteLogger::Endpoint endpoint { QUrl(QString::fromLatin1(c.base)), QString::fromLatin1(c.dataset) };
        const auto url = endpoint.ingestUrl();
        // FullyEncoded keeps escapes such as %20 visible, which the default form would show
        // decoded.
        EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), QString::fromLatin1(c.expected)) << c.base;
    }
}

TEST_F(RemoteLoggerTest, EndpointSettingsComeFromDefaults)
{
    defaults.setString(QStringLiteral("axiom_ingest_url"), QStringLiteral("https://ingest.example.org"));
    defaults.setString(QStringLiteral("axiom_dataset"), QStringLiteral("corvane-dev"));
    const auto endpoint = RemoteLogger::Endpoint::fromSettings(defaults);
    EXPECT_EQ(endpoint.baseUrl, QUrl(QStringLiteral("https://ingest.example.org")));
    EXPECT_EQ(endpoint.dataset, QStringLiteral("corvane-dev"));
}

TEST_F(RemoteLoggerTest, HelperProcessSharesTheApplicationsIdentityButNeverTheEmail)
{
    QVariantMap other;
    // A helper gets a logger just when its bundle identifier is one of the application's; a
    // foreign one and a missing one both give none.
    other.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.other"));
    EXPECT_FALSE(RemoteLogger::makeForHelperProcess(Bundle(QString(), other)));
    EXPECT_FALSE(RemoteLogger::makeForHelperProcess(Bundle()));

    // The helper is handed no defaults of its own, so the identity and the token are placed in the
    // standard ones it must read.
    UserDefaults& app = UserDefaults::standard();
    app.setString(QStringLiteral("remote_logger_device_id"), QStringLiteral("0badcafe"));
    app.setString(QStringLiteral("axiom_api_token"), QStringLiteral("app-token"));
    // Stores the email together with the id derived from it; the mixed case gives the same
    // 86e0b9e5 as the lower-case spelling.
    RemoteLogger::setUserEmail(QStringLiteral("Jane.Doe@Example.com"));
    EXPECT_EQ(app.string(QStringLiteral("remote_logger_user_id")), QStringLiteral("86e0b9e5"));

    RemoteLogger::Options o = options(server.baseUrl());
    o.tokenProvider = nullptr; // the application's own token
    auto helper = RemoteLogger::makeForHelperProcess(appBundle(), o);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->sourceProcess(), QStringLiteral("mcp"));
    EXPECT_EQ(helper->deviceId(), QStringLiteral("0badcafe"));

    // Every info record of the helper schedules a delayed flush.
    append(*helper, QStringLiteral("tool called"));
    // One record is enough here, where the application's logger would wait for ten; the delay is
    // the same second.
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer app-token");
    const QJsonObject record = records(request).at(0).toObject();
    EXPECT_EQ(record.value(QStringLiteral("process")).toString(), QStringLiteral("mcp"));
    EXPECT_EQ(record.value(QStringLiteral("user_id")).toString(), QStringLiteral("86e0b9e5"));
    // The email is present in the shared defaults at this point, so its absence from the record is
    // a choice made for the helper.
    EXPECT_FALSE(record.contains(QStringLiteral("user_email")));

    // Clearing the email must remove the derived id too, or later records would still carry it.
    RemoteLogger::setUserEmail(std::nullopt);
    EXPECT_FALSE(app.contains(QStringLiteral("remote_logger_user_id")));
    EXPECT_FALSE(app.contains(QStringLiteral("remote_logger_user_email")));
}

TEST_F(RemoteLoggerTest, FlushPendingWaitsForAReplacedFlushStillSending)
{
    // The info record's delayed flush is replaced by the warning's immediate
    // one: the replaced flush sends both records, the new one finds nothing.
    FakeHttpServer::Response slow = FakeHttpServer::Response::json(200, R"({"ingested":2,"failed":0})");
    // The 300 ms delay keeps the first send open while the replacing flush finds an empty buffer
    // and ends.
    slow.delayMs = 300;
    server.on("POST", kIngestPath, [slow](const FakeHttpServer::Request&) { return slow; });
    LogCapture capture;
    // The "mcp" process name makes a single info record schedule a flush, which the warning can
    // then replace.
    auto logger = make(QStringLiteral("mcp"));
    append(*logger, QStringLiteral("startup requested"));
    append(*logger, QStringLiteral("startup failed"), Level::warning);

    // Waiting for the newest flush alone would return too early. The checks below do not poll, so
    // the replaced flush must have finished and logged its result by now.
    runTask(logger->flushPending());

    EXPECT_TRUE(capture.contains(QStringLiteral("Axiom: Flushed 2 logs")));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(messages(server.requests()[0]), QStringList({ "startup requested", "startup failed" }));
}
