/*
 * Runs the install ping against a local fake HTTP server and checks what was sent, what was stored
 * in the defaults and what was logged. The fixture ties one service to a defaults file in a
 * temporary home, and each test drives it through pingIfNeeded with a base address. A second ping,
 * by the same service or a new one over the same defaults, stands for the next launch. State
 * carries over between pings in two defaults keys, the device id and the pinged mark.
 */
#include "core/telemetry/InstallAttributionService.h"

#include "core/telemetry/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeHttpServer;
using corvane::test::runTask;
using corvane::test::TestHome;

namespace {

const std::string kAttributionPath = "/attribution/install";

// The "App" system-log lines written meanwhile.
class AppLogCapture {
public:
    AppLogCapture()
    {
        current() = this;
        // Qt takes a plain function pointer here, so the lambda captures nothing and finds its
        // object through current(), which must be set first.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            // The QByteArray on the left makes this a comparison of text; two bare char pointers
            // would be compared by address.
            if (QByteArray(context.category) == Log::app().categoryName())
                current()->lines << text;
        });
    }
    ~AppLogCapture()
    {
        // The handler goes back before the pointer is cleared, because a message in between would
        // otherwise dereference null.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines;

private:
    // One slot for the whole process, so two captures must not overlap in time.
    static AppLogCapture*& current()
    {
        static AppLogCapture* c = nullptr;
        return c;
    }
    QtMessageHandler m_previous = nullptr;
};

class InstallAttributionTest : public ::testing::Test {
protected:
    InstallAttributionTest()
        : defaults(home.configHome() + QStringLiteral("/defaults.json"))
        , service(defaults)
    {
    }

    // Body field of the request at this index, counted from 0; a body that is not JSON yields an
    // empty string.
    QString deviceIdSent(size_t index) const
    {
        const auto request = server.requests().at(index);
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("deviceId")).toString();
    }

    // Declaration order matters: defaults takes its path from home, and service is built on
    // defaults.
    TestHome home;
    FakeHttpServer server;
    UserDefaults defaults;
    InstallAttributionService service;
};

} // namespace

TEST_F(InstallAttributionTest, A200MarksTheInstallationAndNothingIsSentAgain)
{
    server.on(
        "POST", kAttributionPath, [](const auto&) { return FakeHttpServer::Response::json(200, "{\"ok\":true}"); });
    AppLogCapture log;
    runTask(service.pingIfNeeded(server.baseUrl().toString()));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QString id = deviceIdSent(0);
    // Upper-case UUID form with the version digit 4 at the start of the third group.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    // Compared as bytes, so extra fields or spaces in the JSON would fail as well.
    EXPECT_EQ(request.body, QByteArray("{\"deviceId\":\"") + id.toUtf8() + "\"}");
    EXPECT_EQ(defaults.boolValue(service.pingedKey()), true);
    EXPECT_EQ(defaults.string(service.deviceIdKey()), id);
    EXPECT_EQ(log.lines, QStringList { "install attribution ping completed" });

    // The next launch.
    InstallAttributionService again(defaults);
    // The new service shares nothing with the first but the defaults, so the count can stay at 1
    // only if the mark was read from there.
    runTask(again.pingIfNeeded(server.baseUrl().toString()));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(InstallAttributionTest, OtherStatusesAreRetriedNextLaunchWithTheSameId)
{
    // 201 and 204 are success codes too, yet only 200 may set the mark. The service is shared by
    // all three rounds, so a mark set in one would leave the next short of its two requests.
    for (int status : { 201, 204, 500 }) {
        FakeHttpServer other;
        other.on(
            "POST", kAttributionPath, [status](const auto&) { return FakeHttpServer::Response::json(status, ""); });
        AppLogCapture log;
        runTask(service.pingIfNeeded(other.baseUrl().toString()));
        runTask(service.pingIfNeeded(other.baseUrl().toString()));
        ASSERT_EQ(other.requestCount(), 2u) << status;
        const auto body = [&](size_t i) { return QJsonDocument::fromJson(other.requests()[i].body).object(); };
        // Equal bodies mean that the second attempt reused the stored id.
        EXPECT_EQ(body(0), body(1));
        EXPECT_EQ(defaults.boolValue(service.pingedKey()).value_or(false), false);
        EXPECT_EQ(log.lines.value(0),
            QString::fromUtf8("install attribution ping: non-200 response \u2014 will retry next launch"));
    }
}

TEST_F(InstallAttributionTest, NoNetworkKeepsTheStoredIdForNextTime)
{
    // Listening briefly and closing again yields a port number on which a connection should be
    // refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    AppLogCapture log;
    runTask(service.pingIfNeeded(dead));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("install attribution ping failed: ")));
    EXPECT_TRUE(log.lines[0].endsWith(QString::fromUtf8(" \u2014 will retry next launch")));
    const std::optional<QString> stored = defaults.string(service.deviceIdKey());
    ASSERT_TRUE(stored);

    server.on("POST", kAttributionPath, [](const auto&) { return FakeHttpServer::Response::json(200, ""); });
    runTask(service.pingIfNeeded(server.baseUrl().toString()));
    // The live server saw just the second ping, so index 0 is the retry, and it must carry the id
    // stored during the failed one.
    EXPECT_EQ(deviceIdSent(0), *stored);
}

TEST_F(InstallAttributionTest, BadBaseAddressSendsNothingAndCreatesNoId)
{
    AppLogCapture log;
    for (const char* bad : { "not a url", "", "/relative/path", "http://" })
        runTask(service.pingIfNeeded(QString::fromLatin1(bad)));
    EXPECT_EQ(server.requestCount(), 0u);
    // The address has to be judged before an id is made, or a bad one would leave this key behind.
    EXPECT_FALSE(defaults.contains(service.deviceIdKey()));
    EXPECT_EQ(log.lines, QStringList(4, QStringLiteral("install attribution: invalid baseURL")));
}

TEST_F(InstallAttributionTest, PathJoinAndAStoredIdInAnyForm)
{
    // The base ends in a slash and the ping path begins with one; "/api/" and
    // "/attribution/install" must join with a single slash.
    server.on("POST", "/api/attribution/install", [](const auto&) { return FakeHttpServer::Response::json(200, ""); });
    // Not a UUID at all: a stored id is sent as it stands, neither checked, upper-cased nor
    // replaced.
    defaults.setString(service.deviceIdKey(), QStringLiteral("abc-lower-case"));
    runTask(service.pingIfNeeded(server.baseUrl().toString() + QStringLiteral("/api/")));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/api/attribution/install");
    EXPECT_EQ(deviceIdSent(0), QStringLiteral("abc-lower-case"));
    EXPECT_EQ(defaults.boolValue(service.pingedKey()), true);
}
