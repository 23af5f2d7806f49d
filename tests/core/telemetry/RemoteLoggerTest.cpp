#include "core/telemetry/RemoteLogger.h"

#include "platform/defaults/UserDefaults.h"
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
    const auto count = records(request).size();
    return FakeHttpServer::Response::json(200, QStringLiteral(R"({"ingested":%1,"failed":0})").arg(count).toUtf8());
}

// Collects the logger's own system-log lines.
class LogCapture {
public:
    LogCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "io.velbor.corvane.RemoteLogger") {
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
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        return std::any_of(lines().begin(), lines().end(), [&](const QString& l) { return l.contains(text); });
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
        server.on("POST", kIngestPath, acknowledgeAll);
    }

    RemoteLogger::Options options(const QUrl& base)
    {
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.endpoint = RemoteLogger::Endpoint { base, QStringLiteral("corvane-logs") };
        o.tokenProvider = [this] { return token; };
        return o;
    }

    std::unique_ptr<RemoteLogger> make(std::optional<QString> process = std::nullopt)
    {
        return std::make_unique<RemoteLogger>(defaults, appBundle(), process, options(server.baseUrl()));
    }

    void append(RemoteLogger& logger, const QString& message, Level level = Level::info,
        const RemoteLogger::Metadata& metadata = {})
    {
        runTask(logger.append(message, level, Category::sync, metadata));
    }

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
        EXPECT_EQ(RemoteLogger::levelFromRaw(RemoteLogger::toRaw(level)), level);
    EXPECT_EQ(RemoteLogger::toRaw(Level::warning), QStringLiteral("warning"));
    EXPECT_EQ(RemoteLogger::toRaw(Category::youtube), QStringLiteral("youtube"));
    EXPECT_EQ(RemoteLogger::toRaw(Category::update), QStringLiteral("update"));
    EXPECT_EQ(RemoteLogger::categoryFromRaw(QStringLiteral("ai")), Category::ai);
    for (const char* bad : { "Warning", "", "warn", "AI", "general " }) {
        EXPECT_FALSE(RemoteLogger::levelFromRaw(QString::fromLatin1(bad)));
        EXPECT_FALSE(RemoteLogger::categoryFromRaw(QString::fromLatin1(bad)));
    }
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
    entry.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 750), Qt::UTC);
    entry.level = Level::error;
    entry.category = Category::api;
    entry.message = QStringLiteral("Request failed");
    entry.deviceId = QStringLiteral("0a1b2c3d");
    entry.appVersion = QStringLiteral("2.3.1 (412)");
    entry.osVersion = QStringLiteral("Debian 12");
    entry.metadata = { { QStringLiteral("http_status"), QStringLiteral("500") },
        { QStringLiteral("note_id"), QStringLiteral("x") } };

    QJsonObject record = RemoteLogger::encode(entry, QStringLiteral("app"));
    EXPECT_EQ(record.value(QStringLiteral("_time")).toString(), QStringLiteral("2025-03-01T09:30:12Z"));
    EXPECT_EQ(record.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(record.value(QStringLiteral("category")).toString(), QStringLiteral("api"));
    EXPECT_EQ(record.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    EXPECT_EQ(record.value(QStringLiteral("process")).toString(), QStringLiteral("app"));
    EXPECT_FALSE(record.value(QStringLiteral("timezone")).toString().isEmpty());
    EXPECT_EQ(record.value(QStringLiteral("meta")).toObject(),
        (QJsonObject { { QStringLiteral("http_status"), QStringLiteral("500") } }));
    EXPECT_EQ(record.value(QStringLiteral("meta_json")).toString(), QStringLiteral(R"({"note_id":"x"})"));
    EXPECT_FALSE(record.contains(QStringLiteral("user_id")));
    EXPECT_FALSE(record.contains(QStringLiteral("user_email")));

    entry.metadata.clear();
    entry.userId = QStringLiteral("86e0b9e5");
    record = RemoteLogger::encode(entry, QStringLiteral("mcp"));
    EXPECT_FALSE(record.contains(QStringLiteral("meta")));
    EXPECT_FALSE(record.contains(QStringLiteral("meta_json")));
    EXPECT_EQ(record.value(QStringLiteral("user_id")).toString(), QStringLiteral("86e0b9e5"));
    for (const QString& key : record.keys())
        EXPECT_TRUE(record.value(key).isString()) << key.toStdString();
}

TEST_F(RemoteLoggerTest, WithoutTokenKeepsRecentRecordsAndSendsNothing)
{
    token.reset();
    auto logger = make();
    EXPECT_FALSE(logger->isEnabled());
    EXPECT_FALSE(logger->ingestURL());
    for (int i = 0; i < 51; ++i)
        logger->log(QStringLiteral("record %1").arg(i), i % 2 ? Level::error : Level::info);
    const auto recent = runTask(logger->recentEntries());
    ASSERT_EQ(recent.size(), 50);
    EXPECT_EQ(recent.first().message, QStringLiteral("record 1"));
    EXPECT_EQ(recent.last().message, QStringLiteral("record 50"));
    EXPECT_EQ(recent.last().appVersion, QStringLiteral("2.3.1 (412)"));
    EXPECT_EQ(runTask(logger->bufferedCount()), 0);
    clock.advance(301 * 1000);
    runTask(logger->flush());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(RemoteLoggerTest, WarningIsSentAtOnceWithTheIngestRequestShape)
{
    defaults.setString(QStringLiteral("remote_logger_user_email"), QStringLiteral("jane@example.com"));
    defaults.setString(QStringLiteral("remote_logger_user_id"), QStringLiteral("1234abcd"));
    auto logger = make();
    EXPECT_TRUE(logger->isEnabled());
    EXPECT_EQ(logger->ingestURL(), server.baseUrl().resolved(QUrl(QString::fromStdString(kIngestPath))));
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
    EXPECT_EQ(defaults.string(QStringLiteral("remote_logger_device_id")), logger->deviceId());
}

TEST_F(RemoteLoggerTest, OwnThreadTakesRecordsFromManyThreads)
{
    RemoteLogger::Options o = options(server.baseUrl());
    o.ownThread = true;
    o.clock = nullptr;
    RemoteLogger logger(defaults, appBundle(), std::nullopt, o);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 25; ++i)
                logger.error(QStringLiteral("thread %1 record %2").arg(t).arg(i), Category::general);
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto sent = [&] {
        qsizetype total = 0;
        for (const auto& request : server.requests())
            total += records(request).size();
        return total;
    };
    EXPECT_TRUE(waitUntil([&] { return sent() == 100; }));
    EXPECT_EQ(runTask(logger.recentEntries()).size(), 50);
}
