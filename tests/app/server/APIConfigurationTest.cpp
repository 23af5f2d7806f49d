/*
 * Sends requests through the shared REST client to fake HTTP servers and checks what arrives
 * there, what comes back as a value or an exception, and which notices the client writes. The
 * client, its base address resolver and the AuthDelegate are shared state, set up by the fixture
 * before a test and reset after it. A client takes its address from the resolver and the stored
 * environment when it is built, so a test that changes either must drop or rebuild the client
 * before the change shows. A 401 has a path of its own, through the delegate's refresh callback
 * and back to a second send.
 */
#include "app/server/generated/APIAuth.h"
#include "app/server/generated/APIUsers.h"
#include "app/settings/AppNotifications.h"
#include "core/json/JSONCodec.h"
#include "core/net/ServiceAddress.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/RunTask.h"

#include <QTimer>

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

// The notices are compared whole, emoji and dots included, so a new wording in the client has to
// be repeated here.
const QString kGot401 = QStringLiteral("🔄 Got 401 - attempting token refresh before retry...");
const QString kRefreshed = QStringLiteral("🔄 Token refreshed, retrying request...");
const QString kRefreshFailed = QStringLiteral("🔄 Token refresh failed, propagating 401");
const QString kNoCallback = QStringLiteral("⚠️ No onTokenRefreshNeeded callback registered");

FakeHttpServer::Response status(int code, const char* body = "{}")
{
    return FakeHttpServer::Response::json(code, QByteArray(body));
}

// One date has fractional seconds and the other has none; a successful decode has to read both
// forms.
const char* const kUser = R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "email": "a@example.com",
    "authProvider": "google", "isActive": true, "createdAt": "2025-03-01T09:30:12Z",
    "updatedAt": "2025-03-01T09:30:12.250Z"})";

} // namespace

// A 401 asks the callback for a new token once and, if that succeeds, sends the request once more;
// the second answer is final even if it is another 401. A 403 or 500 goes straight to the caller
// without a refresh.
TEST_F(APITest, A401IsRefreshedOnceAndResentOnce)
{
    enum class Callback { none, refreshes, fails };
    struct Case {
        const char* name;
        std::vector<int> statuses;
        Callback callback;
        // Sends the server must see. It also gives the expected error body, as the last answer
        // received has index requests - 1.
        size_t requests;
        QStringList lines;
        int failure; // 0: success
        int refreshes;
    };
    // The "refresh fails" row scripts a 200 that must stay unfetched: one request is expected, and
    // the error holds the first answer. Without a callback the refresh counts as failed, so that
    // row expects the failure line as well as the missing-callback line.
    const Case cases[] = {
        { "401 then 200", { 401, 200 }, Callback::refreshes, 2, { kGot401, kRefreshed }, 0, 1 },
        { "refresh fails", { 401, 200 }, Callback::fails, 1, { kGot401, kRefreshFailed }, 401, 1 },
        { "401 twice", { 401, 401 }, Callback::refreshes, 2, { kGot401, kRefreshed }, 401, 1 },
        { "403", { 403 }, Callback::refreshes, 1, {}, 403, 0 },
        { "500", { 500 }, Callback::refreshes, 1, {}, 500, 0 },
        { "no callback", { 401 }, Callback::none, 1, { kGot401, kNoCallback, kRefreshFailed }, 401, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for the row alone starts the request count and the answer sequence afresh. The
        // resolver refers to this local object, so it is set anew in the next row before a client
        // is built.
        FakeHttpServer fake;
        API::setBaseURLResolver([&fake](APIEnvironment) { return fake.baseUrl(); });
        // Without this the client built for the previous row would stay in use, with that row's
        // address.
        API::setClient(nullptr);
        std::vector<FakeHttpServer::Response> answers;
        // For { 401, 401 } the bodies are "0" and "1", and the caught error must hold "1".
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            // Each answer names its place, so the error shows which send it came from.
            const QByteArray body = c.statuses[i] == 200 ? QByteArray(kUser) : QByteArray::number(int(i));
            answers.push_back(FakeHttpServer::Response::json(c.statuses[i], body));
        }
        fake.onSequence("GET", "/users/me", answers);
        AuthDelegate::shared().accessToken = QStringLiteral("stale");
        int refreshes = 0;
        // The delegate outlives the row, so the "no callback" row would otherwise inherit the
        // callback of the row before it.
        AuthDelegate::shared().onTokenRefreshNeeded = {};
        if (c.callback != Callback::none) {
            const bool outcome = c.callback == Callback::refreshes;
            AuthDelegate::shared().onTokenRefreshNeeded = [&refreshes, outcome](auto completion) {
                ++refreshes;
                // The new token is stored before success is reported, because the resend must
                // already carry it.
                if (outcome)
                    AuthDelegate::shared().accessToken = QStringLiteral("fresh");
                // Completes on a later turn of the event loop, after the callback has returned, so
                // the request really has to wait. The lambda needs its own copy of completion for
                // that reason.
                QTimer::singleShot(0, [completion, outcome] { completion(outcome); });
            };
        }
        lines.clear();
        try {
            const APIUserResponseDto user = runTask(API::send(Paths::UsersController_getProfile()));
            // Reached when nothing was thrown, so a row that expects a failure is caught here; a
            // row that expects success but throws fails the status check below.
            EXPECT_EQ(c.failure, 0);
            EXPECT_EQ(user.email, QStringLiteral("a@example.com"));
        } catch (const APIStatusError& error) {
            EXPECT_EQ(error.statusCode(), c.failure);
            // A failed refresh reports the first answer; a failed resend its own.
            EXPECT_EQ(error.body(), QByteArray::number(int(c.requests - 1)));
        }
        const auto sent = fake.requests();
        ASSERT_EQ(sent.size(), c.requests);
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer stale");
        if (c.requests == 2) {
            EXPECT_EQ(sent[1].header("Authorization"), "Bearer fresh");
        }
        // The start-up notice contains the server's address, which belongs to the row's own
        // server, so it is left out of the comparison.
        lines.removeIf([](const QString& line) { return line.startsWith(u"🌐"); });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(refreshes, c.refreshes);
        // The row's server is destroyed at the end of this pass, long before the fixture's
        // destructor clears the connections.
        API::network().clearConnectionCache();
    }
}

// An unset token sends no Authorization header, while a token that is set but empty sends one with
// nothing after the scheme.
TEST_F(APITest, TheTokenIsSentByPresenceOnly)
{
    server.on("DELETE", "/users/me", [](const auto&) { return FakeHttpServer::Response::text(204, {}); });
    runTask(API::sendVoid(Paths::UsersController_remove()));
    // Assigning a null string still gives the optional a value, so the token now counts as
    // present.
    AuthDelegate::shared().accessToken = QString();
    runTask(API::sendVoid(Paths::UsersController_remove()));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].headers.count("Authorization"), 0u);
    // The server trims the blank; the header itself goes out.
    EXPECT_EQ(sent[1].headers.count("Authorization"), 1u);
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    // Asks the delegate directly, since the blank after the scheme can't be seen in what the
    // server reports.
    HttpRequest request;
    AuthDelegate::shared().willSendRequest(request);
    EXPECT_EQ(request.header("Authorization"), "Bearer ");
}

// The first completion decides. The two halves use opposite orders, so neither "the last call
// wins" nor "one success is enough" would pass both. The first half completes inside the callback,
// the second from a timer after it has returned.
TEST_F(APITest, ASecondCompletionIsIgnored)
{
    AuthDelegate::shared().onTokenRefreshNeeded = [](auto completion) {
        completion(true);
        completion(false);
    };
    EXPECT_TRUE(runTask(AuthDelegate::shared().refreshTokenAndWait()));
    AuthDelegate::shared().onTokenRefreshNeeded = [](auto completion) {
        QTimer::singleShot(0, [completion] {
            completion(false);
            completion(true);
        });
    };
    EXPECT_FALSE(runTask(AuthDelegate::shared().refreshTokenAndWait()));
}

TEST_F(APITest, SendsTheBodyAsJSONAndDecodesTheAnswer)
{
    // A 201 counts as success like a 200, and the extra "user" member must not disturb the
    // decoding of the two tokens.
    server.on("POST", "/auth/login",
        [](const auto&) { return status(201, R"({"accessToken": "a", "refreshToken": "r", "user": {"id": 1}})"); });
    const APITokensDto tokens = runTask(API::send(Paths::AuthController_login({ "me@example.com", "pw" })));
    EXPECT_EQ(tokens, (APITokensDto { "a", "r" }));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(parseJSON(sent[0].body), parseJSON(R"({"email": "me@example.com", "password": "pw"})"));
}

TEST_F(APITest, FailuresKeepTheirKind)
{
    // A body JSON cannot hold fails the send and nothing goes out.
    APIRequest<void> request("POST", QStringLiteral("/anything"), QStringLiteral("Test_nonFinite"));
    // The body is a function that runs when the request is sent, so setting it up succeeds and the
    // NaN shows itself inside sendVoid.
    request.body = [] { return JSONValue(std::nan("")); };
    EXPECT_THROW(runTask(API::sendVoid(request)), JSONEncodingError);
    EXPECT_EQ(server.requestCount(), 0u);

    try {
        runTask(API::sendVoid(Paths::HealthController_check()));
        FAIL() << "an unrouted path answers 404";
    } catch (const APIStatusError& error) {
        EXPECT_STREQ(error.what(), "Response status code was unacceptable: 404.");
    }

    // A 2xx answer that is not the record fails as a decoding error, without a refresh.
    server.on("GET", "/users/me", [](const auto&) { return status(200, R"({"id": "x"})"); });
    // This answer is valid JSON that lacks required members, the next one is not JSON at all; both
    // must end in the same exception type.
    EXPECT_THROW(runTask(API::send(Paths::UsersController_getProfile())), DecodingError);
    server.on("GET", "/users/me", [](const auto&) { return status(200, "not json"); });
    EXPECT_THROW(runTask(API::send(Paths::UsersController_getProfile())), DecodingError);
    // Any 2xx answer of a void operation succeeds, body or not.
    server.on("POST", "/auth/logout", [](const auto&) { return FakeHttpServer::Response::text(204, {}); });
    runTask(API::sendVoid(Paths::AuthController_logout()));
    // A request without a body sends no bytes, not an empty object.
    EXPECT_EQ(server.requests().back().body, QByteArray());
}

// The stored name is matched exactly: "Localhost" selects the local address, while "localhost",
// "Staging" and a missing value fall back to production.
TEST_F(APITest, TheEnvironmentPicksTheBaseAddress)
{
    // An empty resolver hands the choice back to the built-in addresses.
    API::setBaseURLResolver({});
    struct Case {
        std::optional<QString> stored;
        QString expected;
        QString line;
    };
    const QString production = builtInApiBaseUrl();
    const Case cases[] = {
        { QStringLiteral("Localhost"), QStringLiteral("http://localhost:3000"),
            QStringLiteral("🌐 API Client initialized: Localhost → http://localhost:3000") },
        { QStringLiteral("localhost"), production,
            QStringLiteral("🌐 API Client initialized: Production → ") + production },
        { QStringLiteral("Staging"), production,
            QStringLiteral("🌐 API Client initialized: Production → ") + production },
        { std::nullopt, production, QStringLiteral("🌐 API Client initialized: Production → ") + production },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<missing>")).toStdString());
        if (c.stored)
            UserDefaults::standard().setString(QStringLiteral("settings.dev.apiEnvironment"), *c.stored);
        else
            UserDefaults::standard().remove(QStringLiteral("settings.dev.apiEnvironment"));
        lines.clear();
        API::setClient(nullptr);
        // Reading the address is enough to build the client, so the notice is due before client()
        // is called.
        EXPECT_EQ(API::baseURL().toString(), c.expected);
        EXPECT_EQ(lines, QStringList { c.line });
        // The client is built once, on its first read.
        API::client();
        EXPECT_EQ(lines.size(), 1);
    }
}

TEST_F(APITest, AnEnvironmentChangeRebuildsTheClient)
{
    FakeHttpServer local;
    API::setBaseURLResolver([&](APIEnvironment environment) {
        return environment == APIEnvironment::localhost ? local.baseUrl() : server.baseUrl();
    });
    API::observeEnvironmentChanges();
    // The second call must not connect a second handler, or the one signal below would write its
    // lines twice.
    API::observeEnvironmentChanges();
    // Makes sure a client exists before the change, so that there is one to replace.
    const auto first = API::client();
    // Stored before the signal goes out, because the rebuilt client reads its environment from
    // here.
    UserDefaults::standard().setString(QStringLiteral("settings.dev.apiEnvironment"), QStringLiteral("Localhost"));
    lines.clear();
    Q_EMIT AppNotifications::shared().apiEnvironmentDidChange(APIEnvironment::localhost);
    // Both lines are present before the client is read again, so the handler builds the new client
    // at once.
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("🔄 API Environment changed to: Localhost"),
            QStringLiteral("🌐 API Client initialized: Localhost → ") + local.baseUrl().toString() }));
    EXPECT_NE(API::client(), first);
    EXPECT_EQ(API::baseURL(), local.baseUrl());

    // Without an environment no change line, but a new client all the same.
    lines.clear();
    const auto second = API::client();
    API::handleEnvironmentChange(std::nullopt);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"🌐"));
    EXPECT_NE(API::client(), second);
}

// A switch of environment does not move a request that is already out, but a resend after a
// refresh looks up the client anew.
TEST_F(APITest, ARequestKeepsItsClientAndTheResendTakesTheCurrentOne)
{
    FakeHttpServer local;
    API::setBaseURLResolver([&](APIEnvironment environment) {
        return environment == APIEnvironment::localhost ? local.baseUrl() : server.baseUrl();
    });
    auto slow = status(200, kUser);
    // The answer is held for 150 ms and the switch is due after 30 ms, which places it inside the
    // wait.
    slow.delayMs = 150;
    server.on("GET", "/users/me", [slow](const auto&) { return slow; });
    local.on("GET", "/users/me", [](const auto&) { return status(200, kUser); });
    // Switched while the first request is out: its answer still comes from the old server.
    QTimer::singleShot(30, [] {
        UserDefaults::standard().setString(QStringLiteral("settings.dev.apiEnvironment"), QStringLiteral("Localhost"));
        API::handleEnvironmentChange(APIEnvironment::localhost);
    });
    runTask(API::send(Paths::UsersController_getProfile()));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(local.requestCount(), 0u);

    // A 401 from the old server is resent to the server current after the refresh.
    UserDefaults::standard().remove(QStringLiteral("settings.dev.apiEnvironment"));
    // Removing the stored name does not touch the client in use, which still points at the local
    // server until it is rebuilt.
    API::rebuildClient();
    server.on("GET", "/users/me", [](const auto&) { return status(401); });
    AuthDelegate::shared().onTokenRefreshNeeded = [](auto completion) {
        UserDefaults::standard().setString(QStringLiteral("settings.dev.apiEnvironment"), QStringLiteral("Localhost"));
        API::handleEnvironmentChange(APIEnvironment::localhost);
        // Reported after the switch, so the resend already finds the client for the local server.
        completion(true);
    };
    runTask(API::send(Paths::UsersController_getProfile()));
    // The counts run on from the first half: one earlier request plus the 401 here, and the resend
    // as the local server's first.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(local.requestCount(), 1u);
    // The local server is destroyed before the fixture's destructor runs, so its connections are
    // closed here.
    API::network().clearConnectionCache();
}
