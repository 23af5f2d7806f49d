/*
 * Runs registration, the sign-ins, logout and token refresh against one fake API server and a
 * second fake server for Google's token endpoint. After each step the tests compare the places
 * that hold a session: the keychain, the defaults, the HTTP client's token and the published
 * sign-in state. start() must come first in a test, as it writes the stored state and then builds
 * the client and the service, which reads that state on creation. The browser answers each sign-in
 * page on its own, so web sign-ins complete without further steps.
 */
#include "app/server/AuthService.h"

#include "app/server/AppleWebAuthManager.h"
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIAuth.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/json/DecodingError.h"
#include "core/net/QueryItems.h"
#include "core/transcription-types/APIError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/RecordingBrowser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// The answer to register, login, Google and refresh calls. Its values differ from the "old-"
// tokens that tests store beforehand, so a check can tell a replaced token from a kept one.
const QByteArray kRefreshedPair = R"({"accessToken":"new-access","refreshToken":"new-refresh"})";

// The browser and both sign-in managers are ready after construction, but the client and the
// service are not. They are made by start(), because each test, and sometimes each table row,
// wants different stored state to be found at creation.
class AuthServiceTest : public test::APITest {
protected:
    AuthServiceTest()
    {
        // The id_token given here turns up again later, as the idToken in the request that
        // signInWithGoogle() sends to the API server.
        google.on("POST", "/token", [](const auto&) {
            return Response::json(
                200, R"({"access_token":"g-access","id_token":"g-id-token","expires_in":3600,"token_type":"Bearer"})");
        });
        // The user finishes whichever sign-in page opens: Google sends the
        // browser back to the loopback address, the server's Apple relay to
        // a "corvane://auth" link.
        browser.onOpen = [this](const QUrl& page) {
            // The Apple path needs no request: the tokens are in the link itself. They differ from
            // kRefreshedPair, which shows later where a stored token came from.
            if (page.host() == QStringLiteral("appleid.apple.com")) {
                apple->handleCallbackURL(
                    QUrl(QStringLiteral("corvane://auth?accessToken=a-access&refreshToken=a-refresh")));
                return;
            }
            // Address and state are read from the page that was opened, so the answer belongs to
            // the very sign-in that is waiting. setQuery replaces the query and leaves host, port
            // and path alone.
            QUrl redirect(*firstQueryValue(page, QStringLiteral("redirect_uri")));
            redirect.setQuery(QStringLiteral("code=c&state=") + *firstQueryValue(page, QStringLiteral("state")));
            QNetworkReply* reply = visitor.get(QNetworkRequest(redirect));
            // The caller owns a reply from QNetworkAccessManager. Freeing it by deleteLater waits
            // until the finished signal has been delivered.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        };
        GoogleAuthManager::Options googleOptions;
        googleOptions.clientID = QStringLiteral("42-x.apps.googleusercontent.com");
        // Sends the exchange of the code for tokens to the fake server above.
        googleOptions.tokenEndpoint = google.baseUrl().toString() + QStringLiteral("/token");
        googleOptions.browser = &browser;
        googleAuth = std::make_unique<GoogleAuthManager>(googleOptions);
        apple = std::make_unique<AppleWebAuthManager>(AppleWebAuthManager::Options { &browser, std::nullopt });
    }
    ~AuthServiceTest() override
    {
        // The service was built on a reference to the client, so it goes first. The current access
        // token is static and would carry over into the next test, so it is cleared last, when
        // neither object is left to set it.
        service.reset();
        client.reset();
        HTTPClient::setCurrentAccessToken(std::nullopt);
    }

    // A keychain and defaults as a previous run left them, then the client
    // and the service as the facade creates them.
    void start(std::optional<QString> access, std::optional<QString> refresh, std::optional<QString> email)
    {
        // An absent argument writes nothing and also clears nothing. A test that calls start()
        // more than once has to empty the keychain and the defaults itself where a leftover would
        // matter.
        if (access)
            KeychainHelper::save(*access, KeychainHelper::accessTokenAccount);
        if (refresh)
            KeychainHelper::save(*refresh, KeychainHelper::refreshTokenAccount);
        if (email)
            defaults().setString(AuthService::userEmailKey, *email);
        client = std::make_unique<HTTPClient>(HTTPClient::Options { nullptr, &API::network() });
        AuthService::Options options;
        options.google = googleAuth.get();
        options.apple = apple.get();
        service = std::make_unique<AuthService>(*client, options);
        // Connected only after the service exists, so the list holds later announcements and
        // nothing from the restore during creation.
        QObject::connect(
            service.get(), &AuthService::isAuthenticatedChanged, [this](bool value) { published << value; });
    }
    // The delegate is shared and can outlive the service. The handler therefore holds the service
    // weakly, as the last test checks.
    void installRefresher() { AuthDelegate::shared().onTokenRefreshNeeded = service->makeRefreshHandler(); }

    static UserDefaults& defaults() { return UserDefaults::standard(); }

    // Gives the exception a task ended with, or null when it succeeded, so success is written as a
    // comparison with nullptr.
    template <typename T> static std::exception_ptr failure(QCoro::Task<T> task)
    {
        return test::failureOf(std::move(task));
    }

    // Counts over all requests the server has seen in this test. Where rows repeat a call, the
    // caller has to subtract the count from before.
    size_t countOf(const std::string& path) const
    {
        size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    test::ScopedKeychain keychain;
    FakeHttpServer google;
    QNetworkAccessManager visitor;
    // Declared ahead of the two managers, which keep its address, so it is destroyed after them.
    test::RecordingBrowser browser;
    std::unique_ptr<GoogleAuthManager> googleAuth;
    std::unique_ptr<AppleWebAuthManager> apple;
    std::unique_ptr<HTTPClient> client;
    std::unique_ptr<AuthService> service;
    QList<bool> published;
};

TEST_F(AuthServiceTest, CreationRestoresTheSessionWithoutARequest)
{
    struct Case {
        const char* name;
        std::optional<QString> access;
        std::optional<QString> email;
        bool signedIn;
    };
    // The access token alone decides whether the session counts as signed in. The e-mail is
    // restored independently, so the second row has an address and still no session.
    const Case cases[] = {
        { "token, no e-mail", QStringLiteral("a"), std::nullopt, true },
        { "e-mail, no token", std::nullopt, QStringLiteral("ann@example.com"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second row must not find the token that the first row saved, so each row gets its
        // own keychain and a removed e-mail.
        test::ScopedKeychain fresh;
        defaults().remove(AuthService::userEmailKey);
        // A wrong name is planted on purpose. In the first row, which has no e-mail, the check
        // below passes only if creation removes this entry instead of leaving it.
        defaults().setString(QStringLiteral("remote_logger_user_email"), QStringLiteral("someone@else.com"));
        start(c.access, std::nullopt, c.email);
        EXPECT_EQ(service->isAuthenticated(), c.signedIn);
        EXPECT_EQ(service->userEmail(), c.email);
        // The remote logger names the restored user, or nobody.
        EXPECT_EQ(defaults().string(QStringLiteral("remote_logger_user_email")), c.email);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AuthServiceTest, RefusedOrFailedSignInsMapTheStatusAndChangeNothingStored)
{
    // Begins with a complete session, because the point of each row is that a failure leaves all
    // of it in place.
    start(QStringLiteral("old-access"), QStringLiteral("old-refresh"), QStringLiteral("old@example.com"));
    using C = APIError::Case;
    struct Case {
        const char* name;
        std::string path;
        Response answer;
        // A function rather than a task, because a QCoro task starts running as soon as it is
        // created. The request may go out only after the row's answer has been installed on the
        // server.
        std::function<QCoro::Task<>()> run;
        // Each row sets exactly one of apiError, statusErrorKept and decodingError, which selects
        // the branch below. With an apiError, a statusCode of 0 means that the code is not
        // checked.
        std::optional<C> apiError;
        int statusCode = 0;
        bool statusErrorKept = false;
        bool decodingError = false;
    };
    auto registering
        = [this] { return service->registerAccount(QStringLiteral("n@example.com"), QStringLiteral("pw")); };
    auto loggingIn = [this] { return service->login(QStringLiteral("n@example.com"), QStringLiteral("pw")); };
    auto google = [this] { return service->signInWithGoogle(); };
    // The call decides what a status means: 409 on register says that the user exists, 401 on
    // login or Google that the credentials are wrong. Other failures of register and login keep
    // their code, such as loginFailed with 500. A 403 from the Google call has no such translation
    // and stays an APIStatusError.
    const Case cases[] = {
        { "register 409", "/auth/register", Response::json(409, "{}"), registering, C::userAlreadyExists },
        { "register 400", "/auth/register", Response::json(400, "{}"), registering, C::registrationFailed, 400 },
        { "login 401", "/auth/login", Response::json(401, "{}"), loggingIn, C::invalidCredentials },
        { "login 500", "/auth/login", Response::json(500, "{}"), loggingIn, C::loginFailed, 500 },
        { "Google 401", "/auth/google", Response::json(401, "{}"), google, C::invalidCredentials },
        { "Google 403", "/auth/google", Response::json(403, "{}"), google, std::nullopt, 403, true },
        { "login answer without tokens", "/auth/login", Response::json(200, R"({"accessToken":"x"})"), loggingIn,
            std::nullopt, 0, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", c.path, [answer = c.answer](const auto&) { return answer; });
        published.clear();
        const std::exception_ptr error = failure(c.run());
        ASSERT_NE(error, nullptr);
        if (c.apiError) {
            const auto apiError = errorAs<APIError>(error);
            ASSERT_TRUE(apiError.has_value());
            EXPECT_EQ(apiError->errorCase(), *c.apiError);
            if (c.statusCode) {
                EXPECT_EQ(apiError->statusCode(), c.statusCode);
            }
        } else if (c.statusErrorKept) {
            const auto statusError = errorAs<APIStatusError>(error);
            ASSERT_TRUE(statusError.has_value());
            EXPECT_EQ(statusError->statusCode(), c.statusCode);
        } else if (c.decodingError) {
            EXPECT_TRUE(errorAs<DecodingError>(error).has_value());
        }
        // Checked inside the loop, so a partial change is reported under the row that caused it.
        EXPECT_TRUE(published.isEmpty());
        EXPECT_TRUE(service->isAuthenticated());
        EXPECT_EQ(service->userEmail(), QStringLiteral("old@example.com"));
        EXPECT_EQ(defaults().string(AuthService::userEmailKey), QStringLiteral("old@example.com"));
        // Matters most for the last row: its answer holds the access token "x" but no refresh
        // token, and half a pair must not replace the stored one.
        EXPECT_EQ(client->accessToken(), QStringLiteral("old-access"));
        EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("old-refresh"));
    }

    // A transport failure comes as it is.
    API::setBaseURLResolver([](APIEnvironment) { return QUrl(QStringLiteral("http://127.0.0.1:1")); });
    API::rebuildClient();
    // Without an HTTP answer there is no status to translate, so login passes the UrlError on
    // instead of turning it into loginFailed.
    EXPECT_TRUE(errorAs<UrlError>(failure(loggingIn())).has_value());
    EXPECT_EQ(client->accessToken(), QStringLiteral("old-access"));
}

TEST_F(AuthServiceTest, EachSignInStoresThePairAndPublishesTheSession)
{
    start(std::nullopt, std::nullopt, std::nullopt);
    server.on("POST", "/auth/register", [](const auto&) { return Response::json(201, kRefreshedPair); });
    server.on("POST", "/auth/login", [](const auto&) { return Response::json(200, kRefreshedPair); });
    server.on("POST", "/auth/google", [](const auto&) { return Response::json(200, kRefreshedPair); });
    // Has to exist before the first sign-in, since the log entry for the login is looked up in it
    // further down.
    test::RemoteLogProbe probe;

    ASSERT_EQ(failure(service->registerAccount(
                  QStringLiteral("reg@example.com"), QStringLiteral("pw"), QStringLiteral("Ann"), std::nullopt)),
        nullptr);
    EXPECT_EQ(service->userEmail(), QStringLiteral("reg@example.com"));
    const auto body = QJsonDocument::fromJson(server.requests().back().body).object();
    EXPECT_EQ(body.value(QStringLiteral("firstName")).toString(), QStringLiteral("Ann"));
    // The absent last name must be missing from the body altogether; contains() would also be true
    // for a key holding a JSON null.
    EXPECT_FALSE(body.contains(QStringLiteral("lastName")));

    ASSERT_EQ(failure(service->login(QStringLiteral("me@example.com"), QStringLiteral("pw"))), nullptr);
    EXPECT_EQ(service->userEmail(), QStringLiteral("me@example.com"));
    EXPECT_EQ(defaults().string(AuthService::userEmailKey), QStringLiteral("me@example.com"));
    // The pair ends up in two places: the client carries the access token for requests, and the
    // keychain keeps the refresh token.
    EXPECT_EQ(client->accessToken(), QStringLiteral("new-access"));
    EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("new-refresh"));
    const auto loggedIn = probe.find(QStringLiteral("User logged in"));
    ASSERT_TRUE(loggedIn.has_value());
    EXPECT_EQ(loggedIn->metadata.value(QStringLiteral("auth_method")), QStringLiteral("email"));

    // Google and Apple give no e-mail: it is absent until the profile says,
    // and the stored one stays.
    ASSERT_EQ(failure(service->signInWithGoogle()), nullptr);
    // This is the id_token from the fake Google endpoint, so the whole chain ran: page, loopback
    // redirect, code exchange, then the API call.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().back().body).object().value(QStringLiteral("idToken")),
        QStringLiteral("g-id-token"));
    EXPECT_FALSE(service->userEmail().has_value());
    EXPECT_EQ(defaults().string(AuthService::userEmailKey), QStringLiteral("me@example.com"));

    ASSERT_EQ(failure(service->signInWithApple()), nullptr);
    // These are the tokens from the callback link, not the pair the API server hands out: the
    // Apple sign-in stores what the redirect brought.
    EXPECT_EQ(client->accessToken(), QStringLiteral("a-access"));
    EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("a-refresh"));
    EXPECT_FALSE(service->userEmail().has_value());

    // Every sign-in published true, also while already signed in.
    EXPECT_EQ(published, QList<bool>({ true, true, true, true }));
}

TEST_F(AuthServiceTest, LogoutSignsOutWhateverTheServerSays)
{
    struct Case {
        const char* name;
        bool signedIn;
        int status;
        size_t logoutRequests;
    };
    // The third row's status is never used, as no request is made without an access token.
    const Case cases[] = {
        { "server accepts", true, 204, 1 },
        { "server fails", true, 500, 1 },
        { "not signed in", false, 204, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedKeychain fresh;
        // The server's request log runs on across the rows, so only the difference counts. In the
        // second row the total goes from 1 to 2, which is one request.
        const size_t before = countOf("/auth/logout");
        server.on("POST", "/auth/logout", [status = c.status](const auto&) { return Response::json(status, ""); });
        // The refresh token and the e-mail are stored even in the row without an access token, so
        // logout still has something to clear there.
        start(c.signedIn ? std::optional(QStringLiteral("a")) : std::nullopt, QStringLiteral("r"),
            QStringLiteral("me@example.com"));
        published.clear();
        test::RemoteLogProbe probe;
        ASSERT_EQ(failure(service->logout()), nullptr);
        EXPECT_EQ(countOf("/auth/logout") - before, c.logoutRequests);
        // Without this condition the last row would look at the request that the row before it had
        // sent.
        if (c.logoutRequests) {
            EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer a");
        }
        // Also expected in the row that started signed out, so false is published on each logout
        // and not just when the value changes.
        EXPECT_EQ(published, QList<bool> { false });
        EXPECT_FALSE(service->userEmail().has_value());
        EXPECT_FALSE(defaults().string(AuthService::userEmailKey).has_value());
        EXPECT_FALSE(client->accessToken().has_value());
        EXPECT_FALSE(fresh.has(KeychainHelper::refreshTokenAccount));
        EXPECT_TRUE(probe.find(QStringLiteral("User logged out")).has_value());
    }
}

TEST_F(AuthServiceTest, ConcurrentCallersShareOneRefresh)
{
    start(QStringLiteral("old-access"), QStringLiteral("old-refresh"), QStringLiteral("me@example.com"));
    server.on("POST", "/auth/refresh", [](const auto&) {
        Response response = Response::json(200, kRefreshedPair);
        // Keeps the first refresh under way until all ten callers have asked. An immediate answer
        // could end it early, and a later caller would then rightly start another.
        response.delayMs = 100;
        return response;
    });
    int succeeded = 0;
    std::vector<QCoro::Task<>> callers;
    for (int i = 0; i < 10; ++i) {
        // Each coroutine runs at once up to its wait, so all ten calls are made before the event
        // loop turns. The pointers are arguments and not captures, because the lambda object is
        // gone by the time the coroutine resumes.
        callers.push_back([](AuthService* s, int* done) -> QCoro::Task<> {
            co_await s->refreshToken();
            ++*done;
        }(service.get(), &succeeded));
    }
    // Only successes are counted, so a single caller that gets an exception keeps this from ever
    // reaching ten.
    ASSERT_TRUE(test::waitUntil([&] { return succeeded == 10; }));
    ASSERT_EQ(countOf("/auth/refresh"), 1u);
    const auto request = server.requests().back();
    // The refresh token in the body is the only credential; the old access token is not sent
    // along.
    EXPECT_EQ(request.header("Authorization"), "");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
        QJsonObject({ { QStringLiteral("refreshToken"), QStringLiteral("old-refresh") } }));
    EXPECT_EQ(client->accessToken(), QStringLiteral("new-access"));
    // The static token is held apart from the client's own, and both have to change with a
    // refresh.
    EXPECT_EQ(HTTPClient::currentAccessToken(), QStringLiteral("new-access"));
    EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("new-refresh"));
    EXPECT_EQ(service->userEmail(), QStringLiteral("me@example.com"));

    // The slot is empty again: the next call sends.
    ASSERT_EQ(failure(service->refreshToken()), nullptr);
    EXPECT_EQ(countOf("/auth/refresh"), 2u);
}

TEST_F(AuthServiceTest, ARefusedRefreshSignsOutOnceAndEveryCallerHearsOfIt)
{
    start(QStringLiteral("old-access"), QStringLiteral("old-refresh"), QStringLiteral("me@example.com"));
    server.on("POST", "/auth/refresh", [](const auto&) {
        Response response = Response::json(401, "{}");
        // The delay leaves the second caller time to join the refresh that will be refused.
        response.delayMs = 50;
        return response;
    });
    test::RemoteLogProbe probe;
    std::vector<std::exception_ptr> errors;
    std::vector<QCoro::Task<>> callers;
    for (int i = 0; i < 2; ++i) {
        callers.push_back([](AuthService* s, std::vector<std::exception_ptr>* out) -> QCoro::Task<> {
            try {
                co_await s->refreshToken();
                // An unexpected success is recorded as null, so the list still reaches two entries
                // and the failure shows up in the checks instead of as an endless wait.
                out->push_back(nullptr);
            } catch (...) {
                out->push_back(std::current_exception());
            }
        }(service.get(), &errors));
    }
    ASSERT_TRUE(test::waitUntil([&] { return errors.size() == 2; }));
    for (const auto& error : errors) {
        const auto apiError = errorAs<APIError>(error);
        ASSERT_TRUE(apiError.has_value());
        EXPECT_EQ(apiError->errorCase(), APIError::Case::sessionExpired);
    }
    // Two callers failed but there is one announcement: signing out belongs to the shared refresh,
    // not to each caller.
    EXPECT_EQ(published, QList<bool> { false });
    EXPECT_FALSE(service->isAuthenticated());
    EXPECT_FALSE(client->accessToken().has_value());
    EXPECT_FALSE(keychain.has(KeychainHelper::refreshTokenAccount));
    const auto report = probe.find(QStringLiteral("Token refresh failed - session expired"));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->metadata.value(QStringLiteral("will_logout")), QStringLiteral("true"));
    // The report, too, is written once for the refresh and not once per caller.
    EXPECT_EQ(probe.count(QStringLiteral("Token refresh failed - session expired")), 1);
}

TEST_F(AuthServiceTest, OtherRefreshFailuresKeepTheSession)
{
    start(QStringLiteral("old-access"), QStringLiteral("old-refresh"), QStringLiteral("me@example.com"));
    test::RemoteLogProbe probe;
    {
        SCOPED_TRACE("503");
        server.on("POST", "/auth/refresh", [](const auto&) { return Response::json(503, "{}"); });
        const auto error = errorAs<APIError>(failure(service->refreshToken()));
        ASSERT_TRUE(error.has_value());
        // Unlike a 401, a 503 says nothing about the refresh token. The error keeps the status for
        // the caller, and the log entry states that no logout follows.
        EXPECT_EQ(error->errorCase(), APIError::Case::serviceError);
        EXPECT_EQ(error->statusCode(), 503);
        EXPECT_EQ(error->message(), QStringLiteral("Token refresh failed"));
        const auto warning = probe.find(QStringLiteral("Token refresh failed - transient error"));
        ASSERT_TRUE(warning.has_value());
        EXPECT_EQ(warning->metadata.value(QStringLiteral("will_logout")), QStringLiteral("false"));
    }
    {
        SCOPED_TRACE("200 without a refresh token");
        server.on(
            "POST", "/auth/refresh", [](const auto&) { return Response::json(200, R"({"accessToken":"half"})"); });
        // The status is fine but the refresh token is missing. The answer fails to decode as a
        // whole, so "half" never becomes the access token, as the checks below confirm.
        EXPECT_TRUE(errorAs<DecodingError>(failure(service->refreshToken())).has_value());
    }
    // Two requests for two attempts: the second really was sent, so the failed first one did not
    // keep the refresh slot occupied.
    EXPECT_EQ(countOf("/auth/refresh"), 2u);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_EQ(client->accessToken(), QStringLiteral("old-access"));
    EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("old-refresh"));
}

TEST_F(AuthServiceTest, WithoutARefreshTokenNothingIsSent)
{
    start(QStringLiteral("old-access"), std::nullopt, std::nullopt);
    const auto error = errorAs<APIError>(failure(service->refreshToken()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), APIError::Case::notAuthenticated);
    // The missing refresh token fails this call only. The access token may still work, so the
    // session stays.
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AuthServiceTest, TheRefreshHandlerCuresA401OfTheRestClientAndLetsGoOfTheService)
{
    start(QStringLiteral("old-access"), QStringLiteral("old-refresh"), std::nullopt);
    installRefresher();
    server.on("POST", "/auth/refresh", [](const auto&) { return Response::json(200, kRefreshedPair); });
    // Only the new token is accepted. The first logout goes out with old-access and gets 401, the
    // handler refreshes the pair, and the repeat with new-access gets 204. That makes one refresh
    // and two logout requests.
    server.on("POST", "/auth/logout", [](const FakeHttpServer::Request& request) {
        return Response::json(request.header("Authorization") == "Bearer new-access" ? 204 : 401, "");
    });
    // Sent through the REST client directly, because the service's own logout succeeds whatever
    // the server answers and would hide a failed repeat.
    ASSERT_EQ(failure(API::sendVoid(Paths::AuthController_logout())), nullptr);
    EXPECT_EQ(countOf("/auth/refresh"), 1u);
    EXPECT_EQ(countOf("/auth/logout"), 2u);

    // Held weakly: once the service is gone the completion says false and
    // nothing is sent.
    const auto handler = service->makeRefreshHandler();
    service.reset();
    std::vector<bool> answers;
    handler([&](bool refreshed) { answers.push_back(refreshed); });
    // The completion must be called even without a service; a request waiting for the refresh
    // would otherwise never get its answer.
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool> { false });
    EXPECT_EQ(countOf("/auth/refresh"), 1u);
}

} // namespace
} // namespace corvane
