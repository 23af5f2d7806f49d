/*
 * Runs AuthClient against a local fake HTTP server, a test keychain and a fake clock, and checks
 * what it sends, stores, reports and throws. A test typically puts tokens in the keychain, scripts
 * the server's answers, then drives one coroutine to its end through run() or failure(). The
 * evidence is read from outside the client: request counts, elapsed fake time, keychain contents,
 * user defaults and callback counters. The base URL is read through a lambda, so a test can point
 * the same client at another server between calls. Loops that use a server per case drop the
 * pooled connections before the next round.
 */
#include "core/account/AuthClient.h"

#include "core/account/UrlErrorDiagnostics.h"
#include "core/json/DecodingError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Both values differ from the defaults of storePair(), so a check can tell a replaced pair from
// one that was kept.
const QByteArray kNewPair = R"({"accessToken":"new-access","refreshToken":"new-refresh"})";

// GoogleTest builds a new fixture for each TEST_F, so the counters and the clock start from zero.
// That is why some tests compare clock.monotonicMs() with an absolute number of milliseconds.
class AuthClientTest : public ::testing::Test {
protected:
    AuthClientTest()
    {
        AuthClient::Options options;
        // Captures this and reads baseUrl when called, not now. The client can therefore be built
        // before baseUrl is filled in below, and a later assignment in a test takes effect without
        // a new client.
        options.baseURL = [this] { return baseUrl; };
        // The clock and the network are handed over as plain pointers to fixture members. Both are
        // declared before client, so they are destroyed after it.
        options.clock = &clock;
        options.network = &network;
        client = std::make_unique<AuthClient>(options);
        baseUrl = server.baseUrl().toString();
        client->onTokenRefreshed = [this](const QString& token) { refreshedTokens << token; };
        client->onUserLoggedOut = [this] { ++loggedOut; };
        client->onUserAuthenticated = [this] { ++authenticated; };
    }

    // Writes straight to the test keychain instead of going through storeTokens(), so preparing a
    // session does not touch the authenticated counter that RefreshSequences expects to stay at 0.
    void storePair(const QByteArray& access = "old-access", const QByteArray& refresh = "old-refresh")
    {
        keychain.put(KeychainHelper::accessTokenAccount, access);
        keychain.put(KeychainHelper::refreshTokenAccount, refresh);
    }

    // Finishes the task on the fake clock, so the client's back-off waits show up in
    // clock.monotonicMs(). An exception from the task leaves this call, which failure() depends
    // on.
    template <typename T> T run(QCoro::Task<T> task) { return test::runWithClock(std::move(task), clock); }

    // The error a task ends with, as an exception pointer (nothing on success).
    template <typename T> std::exception_ptr failure(QCoro::Task<T> task)
    {
        // A result value is dropped here. Tests that need it call run() directly, where an
        // unexpected exception fails the test.
        try {
            run(std::move(task));
        } catch (...) {
            // The exception pointer keeps the exception alive after the catch block ends, so the
            // caller can still look at its type and fields.
            return std::current_exception();
        }
        return nullptr;
    }

    // Idle keep-alive connections hold a fake server's stop for seconds.
    void dropConnections() { network.clearConnectionCache(); }

    test::TestHome home;
    test::ScopedKeychain keychain;
    FakeHttpServer server;
    QNetworkAccessManager network; // gone before the server stops
    test::FakeClock clock;
    QString baseUrl;
    // Declared after the server, network, clock and baseUrl it uses: members are destroyed in
    // reverse order, so the client goes before them.
    std::unique_ptr<AuthClient> client;
    QStringList refreshedTokens;
    int loggedOut = 0;
    int authenticated = 0;
};

// Table of what one refreshToken() call does for different server answers. The rows differ in
// error, number of requests, time waited and what is left in the keychain afterwards.
TEST_F(AuthClientTest, RefreshSequences)
{
    enum class Outcome { ok, sessionExpired, serverError, decodingError, urlError };
    struct Case {
        const char* name;
        // Answers in the order they are served. The "401 twice" row lists one answer but expects
        // two requests, so it relies on the last answer being repeated.
        std::vector<Response> answers;
        bool offline;
        Outcome outcome;
        size_t requests;
        // Fake time spent between attempts. Only the 401 rows wait, once for 2000 ms; a 500, a bad
        // body and a refused connection end the call at once.
        qint64 waitedMs;
        bool tokensReplaced;
        // True means both tokens and the stored e-mail are gone and onUserLoggedOut fired once. It
        // happens only after the second 401; the other failures leave the old session as it was.
        bool sessionCleared;
    };
    // Example, "401 then 200": the first request gets 401, the client waits 2000 ms, the second
    // gets the new pair. That gives 2 requests, 2000 ms, replaced tokens and no logout. The bad
    // body row has an access token but no refresh token; decoding fails as a whole and neither
    // stored token changes.
    const Case cases[] = {
        { "200", { Response::json(200, kNewPair) }, false, Outcome::ok, 1, 0, true, false },
        { "401 then 200", { Response::json(401, "{}"), Response::json(200, kNewPair) }, false, Outcome::ok, 2, 2000,
            true, false },
        { "401 twice", { Response::json(401, R"({"message":"expired"})") }, false, Outcome::sessionExpired, 2, 2000,
            false, true },
        { "500", { Response::json(500, "boom") }, false, Outcome::serverError, 1, 0, false, false },
        { "200 with a bad body", { Response::json(200, R"({"accessToken":"a"})") }, false, Outcome::decodingError, 1, 0,
            false, false },
        { "offline", {}, true, Outcome::urlError, 0, 0, false, false },
    };
    // All rows share one client, so whatever a row can change is set again at its top: the server,
    // the token pair, the e-mail and the recorders.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer caseServer;
        if (!c.answers.empty())
            caseServer.onSequence("POST", "/auth/refresh", c.answers);
        // Has to be read before the server may be stopped below: the offline row needs the address
        // of a port where nothing listens any more.
        baseUrl = caseServer.baseUrl().toString();
        if (c.offline)
            caseServer.stop();
        storePair();
        // A known e-mail is planted so that the row that clears the session has something to
        // remove and the other rows can show it was kept.
        UserDefaults::standard().setString(QStringLiteral("corvane_user_email"), QStringLiteral("me@example.com"));
        refreshedTokens.clear();
        loggedOut = 0;
        // The clock runs on from row to row, so each row measures a difference rather than an
        // absolute time.
        const qint64 start = clock.monotonicMs();

        const auto error = failure(client->refreshToken());

        EXPECT_EQ(caseServer.requestCount(), c.requests);
        EXPECT_EQ(clock.monotonicMs() - start, c.waitedMs);
        switch (c.outcome) {
        case Outcome::ok:
            EXPECT_FALSE(error);
            EXPECT_EQ(refreshedTokens, QStringList { QStringLiteral("new-access") });
            break;
        case Outcome::sessionExpired: {
            const auto e = test::errorAs<AuthClientError>(error);
            // ASSERT leaves the test function on failure, which keeps the lines below from
            // dereferencing an empty result.
            ASSERT_TRUE(e);
            EXPECT_EQ(e->errorCase(), AuthClientError::Case::sessionExpired);
            EXPECT_EQ(e->description(), QStringLiteral("Session expired, please sign in again"));
            break;
        }
        case Outcome::serverError: {
            const auto e = test::errorAs<AuthClientError>(error);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->errorCase(), AuthClientError::Case::serverError);
            EXPECT_EQ(e->statusCode(), 500);
            break;
        }
        case Outcome::decodingError:
            EXPECT_TRUE(test::errorAs<DecodingError>(error));
            break;
        case Outcome::urlError:
            EXPECT_TRUE(test::errorAs<UrlError>(error));
            break;
        }
        // The offline row records no request, and front() on an empty list is undefined. Where
        // there is one, the refresh token must travel in the JSON body and no Authorization value
        // may be sent.
        if (c.requests > 0) {
            const auto request = caseServer.requests().front();
            EXPECT_EQ(request.header("Authorization"), "");
            EXPECT_EQ(QJsonDocument::fromJson(request.body).object().value("refreshToken").toString(), "old-refresh");
        }
        // Read back through KeychainHelper, so the check covers what was really stored and not
        // what the client may hold in memory.
        const auto pair = KeychainHelper::loadAuthTokens();
        if (c.sessionCleared) {
            EXPECT_FALSE(pair.access || pair.refresh);
            EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("corvane_user_email")));
            EXPECT_EQ(loggedOut, 1);
        } else {
            EXPECT_EQ(pair.access, c.tokensReplaced ? "new-access" : "old-access");
            EXPECT_EQ(pair.refresh, c.tokensReplaced ? "new-refresh" : "old-refresh");
            EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("corvane_user_email")),
                QStringLiteral("me@example.com"));
            EXPECT_EQ(loggedOut, 0);
        }
        // A refresh renews an existing session and does not count as a sign-in, so
        // onUserAuthenticated stays silent even when new tokens arrive.
        EXPECT_EQ(authenticated, 0);
        // The network object outlives caseServer, which is destroyed at the end of this loop body,
        // so its idle connections are closed first.
        dropConnections();
    }
}

TEST_F(AuthClientTest, AutoLogoutIsReportedWithAShortExcerpt)
{
    // The probe has to exist before the refresh runs, because the record it looks up is written
    // during that call.
    test::RemoteLogProbe probe;
    // The handler answers both attempts with 401, which leads to the logout. Its body of 500
    // characters is longer than the excerpt, so the 200 characters expected below show that the
    // text is cut.
    server.on("POST", "/auth/refresh",
        [](const FakeHttpServer::Request&) { return Response::json(401, QByteArray(500, 'x')); });
    storePair();
    EXPECT_TRUE(test::errorAs<AuthClientError>(failure(client->refreshToken())));
    const auto record = probe.find(QStringLiteral("AuthClient auto-logout: /auth/refresh returned 401 (after retry)"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, RemoteLogger::Level::warning);
    EXPECT_EQ(record->metadata.value("trigger"), "refresh_401_after_retry");
    EXPECT_EQ(record->metadata.value("response_excerpt"), QString(200, u'x'));
}

// Callers that arrive while a refresh is running join it and get its result, whether that is
// success or an error.
TEST_F(AuthClientTest, ConcurrentRefreshCallersShareOneRequest)
{
    for (const bool succeed : { true, false }) {
        SCOPED_TRACE(succeed ? "success" : "failure");
        FakeHttpServer caseServer;
        Response answer = succeed ? Response::json(200, kNewPair) : Response::json(503, "down");
        // Keeps the first request open long enough for the second and third caller to start while
        // it is still in flight. With an instant answer, the callers might not overlap.
        answer.delayMs = 100;
        caseServer.on("POST", "/auth/refresh", [answer](const FakeHttpServer::Request&) { return answer; });
        baseUrl = caseServer.baseUrl().toString();
        storePair();
        refreshedTokens.clear();

        int finished = 0;
        std::vector<std::exception_ptr> errors;
        // The coroutine uses the captures through this lambda object, so the lambda must outlive
        // the calls it starts. A temporary lambda would leave the suspended coroutines with
        // dangling references.
        auto caller = [&]() -> QCoro::Task<> {
            try {
                co_await client->refreshToken();
            } catch (...) {
                errors.push_back(std::current_exception());
            }
            ++finished;
        };
        auto a = caller();
        auto b = caller();
        auto c = caller();
        // run() drives a single task, while here three have to move forward together, so the test
        // waits until each has counted itself as finished.
        ASSERT_TRUE(test::waitUntil([&] { return finished == 3; }));
        EXPECT_EQ(caseServer.requestCount(), 1u);
        if (succeed) {
            EXPECT_TRUE(errors.empty());
            // The callback belongs to the shared request, not to its callers: three callers, one
            // new token reported.
            EXPECT_EQ(refreshedTokens.size(), 1);
        } else {
            // One failed request must reach all three callers as an error. None of them may be
            // left waiting or see a silent success.
            ASSERT_EQ(errors.size(), 3u);
            for (const auto& error : errors)
                EXPECT_EQ(test::errorAs<AuthClientError>(error)->statusCode(), 503);
        }
        // The flight is over: the next call sends a new request.
        failure(client->refreshToken());
        EXPECT_EQ(caseServer.requestCount(), 2u);
        dropConnections();
    }
}

TEST_F(AuthClientTest, RefreshWithoutRefreshTokenSendsNothing)
{
    // Only an access token is stored. The missing refresh token is found before any network use
    // and is reported with the case noAccessToken.
    keychain.put(KeychainHelper::accessTokenAccount, "only-access");
    const auto e = test::errorAs<AuthClientError>(failure(client->refreshToken()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errorCase(), AuthClientError::Case::noAccessToken);
    EXPECT_EQ(server.requestCount(), 0u);

    // A refresh token alone is enough.
    KeychainHelper::remove(KeychainHelper::accessTokenAccount);
    keychain.put(KeychainHelper::refreshTokenAccount, "only-refresh");
    server.on("POST", "/auth/refresh", [](const FakeHttpServer::Request&) { return Response::json(200, kNewPair); });
    EXPECT_FALSE(failure(client->refreshToken()));
    EXPECT_EQ(AuthClient::accessToken(), QStringLiteral("new-access"));
}

// Gateway answers are retried up to the given number of attempts, and the final answer is returned
// as a response rather than thrown.
TEST_F(AuthClientTest, SendWithRetryBacksOffOnGatewayErrors)
{
    server.onSequence(
        "POST", "/thing", { Response::json(503, "a"), Response::json(503, "b"), Response::json(200, "done") });
    HttpRequest request;
    request.url = QUrl(baseUrl + "/thing");
    request.method = "POST";
    const HttpResponse response = run(client->sendWithRetry(request, 3));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "done");
    EXPECT_EQ(server.requestCount(), 3u);
    // Three attempts have two waits between them, 6000 ms in total. Only the sum is checked here,
    // not how it is split.
    EXPECT_EQ(clock.monotonicMs(), 6000);

    // Attempts used up: the last gateway answer comes back as it is.
    FakeHttpServer busy;
    busy.on("POST", "/thing", [](const FakeHttpServer::Request&) { return Response::json(503, "busy"); });
    // The same request object is sent again with only its URL changed, so the method and the
    // attempt limit match the first half of the test.
    request.url = QUrl(busy.baseUrl().toString() + "/thing");
    EXPECT_EQ(run(client->sendWithRetry(request, 3)).statusCode, 503);
    EXPECT_EQ(busy.requestCount(), 3u);
    // busy is a local and is destroyed before the fixture's network, so its connections are
    // dropped by hand. The fixture's own server outlives the network and needs no such step.
    dropConnections();
}

TEST_F(AuthClientTest, SendWithRetryGivesUpAfterThreeTimeouts)
{
    test::RemoteLogProbe probe;
    server.on("POST", "/slow", [](const FakeHttpServer::Request&) {
        Response r;
        // The server takes the request but gives no answer, so the attempt can end only by its own
        // time limit.
        r.hang = true;
        return r;
    });
    HttpRequest request;
    request.url = QUrl(baseUrl + "/slow");
    request.method = "POST";
    request.timeoutMs = 100;
    const auto error = test::errorAs<UrlError>(failure(client->sendWithRetry(request, 3)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::timedOut);
    EXPECT_EQ(server.requestCount(), 3u);
    // The total is the same as for gateway errors. The three limits of 100 ms do not appear in it,
    // so they pass in real time and only the waits use the fake clock.
    EXPECT_EQ(clock.monotonicMs(), 6000);
    const auto record = probe.find(QStringLiteral("AuthClient network failure"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, RemoteLogger::Level::error);
    // The attempt is written as current/limit. The endpoint below is the path alone, without host
    // or port, so the record does not depend on the server's address.
    EXPECT_EQ(record->metadata.value("attempt"), "3/3");
    EXPECT_EQ(record->metadata.value("error_reason"), "timedOut");
    EXPECT_EQ(record->metadata.value("url_error_code"), "-1001");
    EXPECT_EQ(record->metadata.value("endpoint"), "/slow");
}

// Sending a sign-in or registration twice could act twice on the server, so such a request is
// repeated only when it surely did not arrive. The next test covers that other side.
TEST_F(AuthClientTest, SignInIsNotRepeatedOnceItMayHaveReachedTheServer)
{
    // A gateway error: the server may have acted on it, so one request only.
    server.onSequence("POST", "/auth/login", { Response::json(503, "busy"), Response::json(200, kNewPair) });
    const auto e = test::errorAs<AuthClientError>(
        failure(client->loginWithEmail(QStringLiteral("me@example.com"), QStringLiteral("pw"))));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->statusCode(), 503);
    EXPECT_EQ(server.requestCount(), 1u);
    // The second scripted answer holds a valid pair. Had the client tried again, tokens would now
    // be stored.
    EXPECT_FALSE(AuthClient::hasStoredTokens());

    // A time-out likewise.
    server.on("POST", "/auth/register", [](const FakeHttpServer::Request&) {
        Response r;
        // Far longer than the 100 ms limit set below: the server has received the request, but the
        // client gives up before the answer comes.
        r.delayMs = 3000;
        return r;
    });
    HttpRequest request;
    request.url = QUrl(baseUrl + "/auth/register");
    request.method = "POST";
    request.timeoutMs = 100;
    // The last argument asks for the careful behaviour of a sign-in. Without it, the same kind of
    // time-out was tried three times in the test above; with it, the limit of 3 is not used up.
    EXPECT_TRUE(test::errorAs<UrlError>(failure(client->sendWithRetry(request, 3, true))));
    // The count covers the whole test: one login from the first half plus one registration.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(AuthClientTest, SignInRetriesARefusedConnection)
{
    // Nothing listens at first: the connection is refused, which proves the
    // request was never delivered, so it is sent again.
    FakeHttpServer probe;
    // The address is taken while the server still runs and is used after it has stopped, so it
    // points at a port that was just released.
    const QString deadUrl = probe.baseUrl().toString();
    probe.stop();
    baseUrl = deadUrl;
    const auto error
        = test::errorAs<UrlError>(failure(client->loginWithEmail(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), UrlError::cannotConnectToHost);
    // No server is left to count requests, so the clock is the evidence: 6000 ms is the sum of the
    // two waits between three attempts. A token refresh, by contrast, does not wait after a
    // refused connection.
    EXPECT_EQ(clock.monotonicMs(), 6000) << "two waits before giving up";
}

TEST_F(AuthClientTest, StoreTokensVerifiesTheValuesReadBack)
{
    {
        test::RemoteLogProbe probe;
        // The last argument decides whether onUserAuthenticated fires: the count becomes 1 here
        // and stays at 1 after the second call, which passes false.
        client->storeTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("me@example.com"), true);
        const auto record = probe.find(QStringLiteral("AuthClient keychain save"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->metadata.value("verified"), "true");
        // The wider keychain check runs only when the values read back differ from those saved, so
        // a good save reports it as not checked.
        EXPECT_EQ(record->metadata.value("keychain_access_ok"), "not_checked");
        EXPECT_EQ(authenticated, 1);
        EXPECT_EQ(AuthClient::userEmail(), QStringLiteral("me@example.com"));
    }
    {
        // The keychain keeps something, but not what was saved.
        keychain.store->writeTransform = [](const QByteArray& data) { return data + "-mangled"; };
        test::RemoteLogProbe probe;
        client->storeTokens(QStringLiteral("a2"), QStringLiteral("r2"), std::nullopt, false);
        const auto record = probe.find(QStringLiteral("AuthClient keychain save"));
        ASSERT_TRUE(record);
        // The save record stays at level info even when verification failed. The failure gets a
        // record of its own from the access check, looked up below.
        EXPECT_EQ(record->level, RemoteLogger::Level::info);
        EXPECT_EQ(record->metadata.value("verified"), "false");
        EXPECT_EQ(record->metadata.value("persisted_access"), "false");
        EXPECT_EQ(record->metadata.value("persisted_refresh"), "false");
        EXPECT_EQ(record->metadata.value("keychain_access_ok"), "false");
        const auto check = probe.find(QStringLiteral("Keychain access check failed"));
        ASSERT_TRUE(check);
        EXPECT_EQ(check->metadata.value("reason"), "auth_client_token_save_verification_failed");
        EXPECT_EQ(authenticated, 1);
        EXPECT_EQ(AuthClient::userEmail(), QStringLiteral("me@example.com")) << "no e-mail given: kept";
    }
}

// Walks one client through four stored states in turn. A network or server failure is no proof
// that the session ended, so only repeated 401 answers clear it; otherwise the result depends on
// whether an access token is stored.
TEST_F(AuthClientTest, RestoreSession)
{
    // Nothing stored: signed out without a request.
    EXPECT_FALSE(run(client->restoreSession()));
    EXPECT_EQ(server.requestCount(), 0u);

    // Stored pair, server unreachable: still signed in, tokens kept.
    storePair();
    // Started only to obtain an address and then stopped, so that the refresh meets a refused
    // connection.
    FakeHttpServer gone;
    baseUrl = gone.baseUrl().toString();
    gone.stop();
    EXPECT_TRUE(run(client->restoreSession()));
    EXPECT_EQ(AuthClient::accessToken(), QStringLiteral("old-access"));

    // Only a refresh token and a server error: not signed in.
    KeychainHelper::remove(KeychainHelper::accessTokenAccount);
    baseUrl = server.baseUrl().toString();
    server.on("POST", "/auth/refresh", [](const FakeHttpServer::Request&) { return Response::json(500, "x"); });
    EXPECT_FALSE(run(client->restoreSession()));

    // Two 401 answers: the session is cleared.
    storePair();
    // Takes the place of the 500 handler set for the same path above.
    server.on("POST", "/auth/refresh", [](const FakeHttpServer::Request&) { return Response::json(401, "no"); });
    EXPECT_FALSE(run(client->restoreSession()));
    EXPECT_FALSE(AuthClient::hasStoredTokens());
    // The count covers all four steps, so it also shows that the unreachable server and the 500
    // did not log the user out.
    EXPECT_EQ(loggedOut, 1);
}

// Checks how login answers turn into stored tokens or into an error with text for the user, and
// that none of these answers leads to a second request.
TEST_F(AuthClientTest, SignInAnswers)
{
    struct Case {
        const char* name;
        Response answer;
        // Empty means the sign-in is expected to succeed, and description is then not looked at.
        std::optional<AuthClientError::Case> error;
        QString description;
    };
    const Case cases[] = {
        { "201", Response::json(201, kNewPair), std::nullopt, {} },
        { "401", Response::json(401, "{}"), AuthClientError::Case::invalidCredentials,
            QStringLiteral("Invalid email or password") },
        { "400 constraints",
            Response::json(400,
                R"({"message":[{"constraints":{"isEmail":"email must be an email"}},)"
                R"({"constraints":{"minLength":"password too short"}}]})"),
            AuthClientError::Case::serverError, QStringLiteral("email must be an email, password too short") },
        { "500 text", Response::json(500, R"({"message":"Database down"})"), AuthClientError::Case::serverError,
            QStringLiteral("Database down") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer caseServer;
        // Holds a reference to the row. The array outlives caseServer, so the reference stays
        // valid for as long as the handler can be called.
        caseServer.on("POST", "/auth/login", [&c](const FakeHttpServer::Request&) { return c.answer; });
        baseUrl = caseServer.baseUrl().toString();
        // The 201 row leaves a pair in the shared keychain. Without this removal the error rows
        // would find it and fail their check that nothing is stored.
        KeychainHelper::remove(KeychainHelper::accessTokenAccount);
        KeychainHelper::remove(KeychainHelper::refreshTokenAccount);
        authenticated = 0;
        const auto error = failure(client->loginWithEmail(QStringLiteral("me@example.com"), QStringLiteral("pw")));
        EXPECT_EQ(caseServer.requestCount(), 1u);
        if (!c.error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(AuthClient::accessToken(), QStringLiteral("new-access"));
            EXPECT_EQ(authenticated, 1);
            const auto body = QJsonDocument::fromJson(caseServer.requests().front().body).object();
            // Compares the whole object, so an extra field in the request fails the test as well
            // as a missing one.
            EXPECT_EQ(body, (QJsonObject { { "email", "me@example.com" }, { "password", "pw" } }));
            EXPECT_EQ(caseServer.requests().front().header("Content-Type"), "application/json");
        } else {
            const auto e = test::errorAs<AuthClientError>(error);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->errorCase(), *c.error);
            EXPECT_EQ(e->description(), c.description);
            EXPECT_FALSE(AuthClient::hasStoredTokens());
            EXPECT_EQ(authenticated, 0);
        }
        dropConnections();
    }

    // The last caseServer is gone, so the client is pointed back at the fixture's server before
    // the next request.
    baseUrl = server.baseUrl().toString();
    server.on("POST", "/auth/register", [](const FakeHttpServer::Request&) { return Response::json(409, "{}"); });
    const auto taken = test::errorAs<AuthClientError>(failure(client->registerAccount("me@example.com", "pw")));
    ASSERT_TRUE(taken);
    // The answer's body is an empty object, so this text comes from the status 409 and not from
    // the server.
    EXPECT_EQ(taken->description(), QStringLiteral("An account with this email already exists"));
}

// Joins three pieces with dots, of which only the middle one varies. The payload is encoded with
// the URL-safe alphabet and without padding, and it may be any bytes, so the tests can also build
// tokens whose payload is no JSON object.
QString jwt(const QByteArray& payload)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".c2ln");
}

TEST_F(AuthClientTest, AppleSignInBodyAndEmailClaim)
{
    server.on("POST", "/auth/apple", [](const FakeHttpServer::Request&) { return Response::json(200, kNewPair); });
    UserDefaults::standard().setString(QStringLiteral("corvane_user_email"), QStringLiteral("before@example.com"));

    EXPECT_FALSE(failure(client->loginWithApple(jwt(R"({"sub":"1"})"), QStringLiteral("nonce"))));
    auto body = QJsonDocument::fromJson(server.requests().back().body).object();
    // The names were not given, so their keys must be missing altogether. QJsonObject returns its
    // keys sorted, which makes the fixed order here reliable.
    EXPECT_EQ(body.keys(), (QStringList { "identityToken", "rawNonce" }));
    // A token without an e-mail claim must not wipe the address already stored.
    EXPECT_EQ(AuthClient::userEmail(), QStringLiteral("before@example.com"));

    EXPECT_FALSE(failure(client->loginWithApple(
        jwt(R"({"email":"apple@example.com"})"), QStringLiteral("nonce"), QStringLiteral(""), QStringLiteral("Doe"))));
    body = QJsonDocument::fromJson(server.requests().back().body).object();
    // An empty name that was given is sent as an empty string, unlike a name that was not given.
    EXPECT_EQ(body.value("firstName"), "");
    EXPECT_EQ(body.value("lastName"), "Doe");
    EXPECT_EQ(AuthClient::userEmail(), QStringLiteral("apple@example.com"));
}

TEST(AuthClientStatic, EmailFromIdentityToken)
{
    // In the last row section() drops the first piece, so the token is two dots followed by
    // payload and signature. Without the empty pieces, index 0 is the payload and index 1 the
    // signature, which holds no e-mail claim. Malformed tokens give no value rather than an error.
    const struct {
        QString token;
        std::optional<QString> email;
    } cases[] = {
        { jwt(R"({"email":"a@b.c"})"), QStringLiteral("a@b.c") },
        // Needs URL-safe characters and padding put back.
        { jwt(R"({"email":"x?>~@b.c","n":1})"), QStringLiteral("x?>~@b.c") },
        { jwt(R"({"email":42})"), std::nullopt },
        { jwt("[1,2]"), std::nullopt },
        { jwt("not json"), std::nullopt },
        { QStringLiteral("onlyonepiece"), std::nullopt },
        { QStringLiteral("a.!!!.c"), std::nullopt },
        // Empty pieces are dropped first, so the payload slot then holds the signature.
        { QStringLiteral("..") + jwt(R"({"email":"a@b.c"})").section(u'.', 1), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthClient::emailFromIdentityToken(c.token), c.email) << qPrintable(c.token);
}

TEST(AuthClientStatic, ServerMessage)
{
    // A string message is used as it is, and constraint texts are joined with a comma and a space.
    // When neither form is found, the whole text comes back unchanged, so the user still sees
    // something.
    const struct {
        QString text;
        QString message;
    } cases[] = {
        { R"({"message":"Nope"})", "Nope" },
        { R"({"message":[{"constraints":{"a":"one"}},{"constraints":{"b":"two"}}]})", "one, two" },
        { R"({"message":[{"property":"email"}]})", R"({"message":[{"property":"email"}]})" },
        { "plain words", "plain words" },
        { "[1]", "[1]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthClientError::serverMessage(c.text), c.message);
    // A lone 0xFF byte is not valid UTF-8, so the body cannot be shown as text and the fixed
    // fallback is used.
    EXPECT_EQ(AuthClientError::responseText(QByteArray("\xff", 1)), QStringLiteral("Unknown error"));
}

TEST(AuthClientStatic, DiagnosticReasons)
{
    EXPECT_EQ(diagnosticReason(UrlError(UrlError::timedOut)), "timedOut");
    EXPECT_EQ(diagnosticReason(UrlError(UrlError::cannotFindHost)), "cannotFindHost");
    EXPECT_EQ(diagnosticReason(UrlError(UrlError::secureConnectionRequired)), "atsRequiresSecureConnection");
    // A code without a name of its own falls back to "code_" and the number.
    EXPECT_EQ(diagnosticReason(UrlError(UrlError::cancelled)), "code_-999");
    EXPECT_EQ(diagnosticSummary(UrlError(UrlError::networkConnectionLost)), "-1005 networkConnectionLost");
}

TEST_F(AuthClientTest, TokenOperations)
{
    // Serves as the note's id in the share calls and as the expected profile id, in a different
    // spelling from the one the server sends.
    const QUuid note = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
    // Without an access token nothing is sent.
    EXPECT_EQ(test::errorAs<AuthClientError>(failure(client->fetchProfile()))->errorCase(),
        AuthClientError::Case::noAccessToken);
    EXPECT_EQ(test::errorAs<AuthClientError>(failure(client->createShareLink(note)))->errorCase(),
        AuthClientError::Case::noAccessToken);
    EXPECT_EQ(server.requestCount(), 0u);

    storePair();
    UserDefaults::standard().setString(QStringLiteral("corvane_user_email"), QStringLiteral("before@example.com"));
    // The three fetchProfile() calls below use these answers in order: an id that cannot be
    // parsed, a good profile, then a 401. Adding a call in between would shift the rest.
    server.onSequence("GET", "/users/me",
        { Response::json(200, R"({"id":"not-a-uuid","email":"x@example.com"})"),
            Response::json(200, R"({"id":"0A1B2C3D-4E5F-6789-ABCD-EF0123456789","email":"x@example.com"})"),
            Response::json(401, "no") });
    EXPECT_EQ(test::errorAs<AuthClientError>(failure(client->fetchProfile()))->errorCase(),
        AuthClientError::Case::invalidResponse);
    // The bad answer did carry an e-mail, but the profile is rejected as a whole, so the stored
    // address does not change.
    EXPECT_EQ(AuthClient::userEmail(), QStringLiteral("before@example.com"));
    const auto profile = run(client->fetchProfile());
    EXPECT_EQ(profile.id, note);
    EXPECT_EQ(AuthClient::userEmail(), QStringLiteral("x@example.com"));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer old-access");
    // A 401 is not refreshed here.
    EXPECT_EQ(test::errorAs<AuthClientError>(failure(client->fetchProfile()))->statusCode(), 401);
    // Three profile calls, three requests: the 401 led neither to a repeat nor to a call to the
    // refresh endpoint.
    EXPECT_EQ(server.requestCount(), 3u);

    // The id has to appear in upper case and without braces, although note was parsed from lower
    // case with braces. The handlers are registered for this exact path.
    const std::string sharePath = "/notes/0A1B2C3D-4E5F-6789-ABCD-EF0123456789/share";
    server.on("POST", sharePath, [](const FakeHttpServer::Request&) {
        return Response::json(201, R"({"shareToken":"tok","shareUrl":"https://s/tok"})");
    });
    server.on("DELETE", sharePath, [](const FakeHttpServer::Request&) { return Response::json(204, ""); });
    const auto link = run(client->createShareLink(note));
    EXPECT_EQ(link.shareToken, "tok");
    EXPECT_EQ(link.shareURL, "https://s/tok");
    EXPECT_FALSE(failure(client->revokeShareLink(note)));
    EXPECT_EQ(server.requests().back().method, "DELETE");

    server.on("DELETE", "/users/me", [](const FakeHttpServer::Request&) { return Response::json(204, ""); });
    EXPECT_FALSE(failure(client->deleteAccount()));
    EXPECT_FALSE(AuthClient::hasStoredTokens());
    EXPECT_FALSE(AuthClient::userEmail());
    // Deleting the account ends the local session too: tokens and e-mail are removed and the
    // logout is reported once.
    EXPECT_EQ(loggedOut, 1);
}

} // namespace
} // namespace corvane
