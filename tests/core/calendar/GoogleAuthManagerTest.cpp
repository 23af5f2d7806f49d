/*
 * Sign-ins run from end to end against a fake token server, with a recording browser that plays
 * the user by visiting the loopback redirect. The fixture's `answer` decides what that visit
 * carries, and the server's "/token" handler decides how the exchange goes. Tests change either
 * one before starting a sign-in, then check the error, the requests sent and what reached the
 * keychain. Two tests outside the fixture check the static helpers for the code challenge and the
 * callback without any server.
 */
#include "core/calendar/GoogleAuthManager.h"

#include "core/account/KeychainHelper.h"
#include "core/json/DecodingError.h"
#include "core/net/QueryItems.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/TestHome.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;

const QString kClientID = QStringLiteral("1234-abcd.apps.googleusercontent.com");

// Leaving out the ID token gives a reply that is still valid JSON with both other tokens, so only
// the missing field can make it fail.
QByteArray tokenReply(bool withIdToken = true)
{
    QByteArray body = R"({"access_token":"g-access","refresh_token":"g-refresh","expires_in":3599,)"
                      R"("token_type":"Bearer","scope":"openid")";
    if (withIdToken)
        body += R"(,"id_token":"g-id-token")";
    return body + "}";
}

// Holds everything a sign-in touches, so that each test starts with a new server, keychain and
// manager and a browser that answers at once with a good code.
class GoogleAuthManagerTest : public ::testing::Test {
protected:
    GoogleAuthManagerTest()
    {
        google.on("POST", "/token", [](const auto&) { return FakeHttpServer::Response::json(200, tokenReply()); });
        // The user signs in on Google's page, which sends the browser back
        // to the loopback address with `answer` (and the state it was given,
        // unless the answer names another).
        browser.onOpen = [this](const QUrl& authorize) {
            // Both values are read back from the page's own address, as the manager picks them for
            // each sign-in; the test knows neither beforehand.
            const QUrl redirect(*firstQueryValue(authorize, QStringLiteral("redirect_uri")));
            const QString state = *firstQueryValue(authorize, QStringLiteral("state"));
            visit(redirect,
                answer.contains(QStringLiteral("state=")) ? answer : answer + QStringLiteral("&state=") + state);
        };
        manager = makeManager(kClientID);
    }
    // Closes connections the network manager keeps open to the fake server before the members are
    // destroyed.
    ~GoogleAuthManagerTest() override { network.clearConnectionCache(); }

    // The manager gets bare pointers to the fixture's browser and network, so it must not outlive
    // the fixture. Only the client ID varies between tests.
    std::unique_ptr<GoogleAuthManager> makeManager(const QString& clientID)
    {
        GoogleAuthManager::Options options;
        options.clientID = clientID;
        options.tokenEndpoint = google.baseUrl().toString() + QStringLiteral("/token");
        options.browser = &browser;
        options.network = &network;
        return std::make_unique<GoogleAuthManager>(options);
    }

    // What a browser does with a redirect: a plain GET, its status kept.
    void visit(const QUrl& redirect, const QString& query)
    {
        QUrl url(redirect);
        // The query is taken as already encoded: a "%26" in the answer stays "%26" on the wire and
        // does not split the code in two.
        url.setQuery(query, QUrl::StrictMode);
        QNetworkReply* reply = visitor.get(QNetworkRequest(url));
        // The status is noted whether the visit was accepted or refused, as tests wait for either.
        // The reply is released through the event loop because it is still emitting its signal
        // here.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            visitStatuses.append(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            reply->deleteLater();
        });
    }

    // Runs a whole sign-in and turns its outcome into a value: null when it succeeded, with the
    // token left in `idToken`, otherwise the exception for errorAs to look into. After a failure
    // `idToken` keeps what it held before.
    std::exception_ptr signInFailure()
    {
        try {
            idToken = test::runTask(manager->signIn());
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    test::TestHome home;
    test::ScopedKeychain keychain;
    FakeHttpServer google;
    QNetworkAccessManager network;
    QNetworkAccessManager visitor;
    test::RecordingBrowser browser;
    // Declared after the network and browser it points to, so it is destroyed before them.
    std::unique_ptr<GoogleAuthManager> manager;
    // Encoded as it travels in the address; once decoded the code reads "4/0Ab+c&d", with two
    // characters that would break a form if sent on raw.
    QString answer = QStringLiteral("code=4/0Ab+c%26d");
    QList<int> visitStatuses;
    QString idToken;
};

TEST(GoogleAuthPkce, ChallengeFollowsTheRfcVectorAndVerifiersAreBase64Url)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleAuthManager::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // A SHA-256 digest has 256 bits, and at 6 bits a character that takes 43 characters without
    // padding. The verifier is held to the same length and alphabet.
    const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const QString verifier = GoogleAuthManager::generateCodeVerifier();
    EXPECT_TRUE(base64Url.match(verifier).hasMatch()) << verifier.toStdString();
    EXPECT_TRUE(base64Url.match(GoogleAuthManager::codeChallenge(verifier)).hasMatch());
    EXPECT_NE(verifier, GoogleAuthManager::generateCodeVerifier());
}

TEST(GoogleAuthCallback, TheCodeOrTheErrorIsTakenFromTheCallback)
{
    // Each case sets either `code` or `error`, and the one left empty makes the wrong outcome
    // fail.
    struct Case {
        const char* url;
        std::optional<const char*> code;
        std::optional<GoogleAuthError::Case> error;
        const char* message = "";
    };
    using E = GoogleAuthError::Case;
    // The fine points are in the absences: "code=" gives an empty code, while "code" without "="
    // counts as no code at all. A query that lacks a code is noAuthorizationCode, but an address
    // with no query is invalidCallback. An error that has a value wins over a code beside it.
    const Case cases[] = {
        { "http://127.0.0.1:5/oauth2callback?code=abc&state=s", "abc", {} },
        { "http://127.0.0.1:5/oauth2callback?code=a%2Fb%2Bc", "a/b+c", {} },
        { "http://127.0.0.1:5/oauth2callback?error=access_denied&code=abc", {}, E::authorizationError,
            "access_denied" },
        // An "error" without a value says nothing.
        { "http://127.0.0.1:5/oauth2callback?error&code=abc", "abc", {} },
        { "http://127.0.0.1:5/oauth2callback?code=", "", {} },
        { "http://127.0.0.1:5/oauth2callback?code", {}, E::noAuthorizationCode },
        { "http://127.0.0.1:5/oauth2callback?state=s", {}, E::noAuthorizationCode },
        { "http://127.0.0.1:5/oauth2callback", {}, E::invalidCallback },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            const QString code = GoogleAuthManager::extractAuthorizationCode(QUrl(QString::fromUtf8(c.url)));
            // Reached only when a code came back, so a case that expected an error stops here and
            // shows that code.
            ASSERT_TRUE(c.code.has_value()) << code.toStdString();
            EXPECT_EQ(code, QString::fromUtf8(*c.code));
        } catch (const GoogleAuthError& error) {
            ASSERT_TRUE(c.error.has_value()) << error.what();
            EXPECT_EQ(error.errorCase(), *c.error);
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
    }
}

TEST_F(GoogleAuthManagerTest, ASignInOpensTheConsentPageExchangesTheCodeAndKeepsTheTokens)
{
    ASSERT_EQ(signInFailure(), nullptr);
    EXPECT_EQ(idToken, QStringLiteral("g-id-token"));

    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl authorize = browser.opened.first();
    EXPECT_EQ(authorize.toString(QUrl::RemoveQuery), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    QStringList names;
    for (const auto& item : QUrlQuery(authorize).queryItems())
        names << item.first;
    // Compared as a list, so the order matters too, and an extra or repeated parameter fails.
    EXPECT_EQ(names,
        QStringList({ "client_id", "redirect_uri", "response_type", "scope", "code_challenge", "code_challenge_method",
            "access_type", "prompt", "state" }));
    const auto item = [&](const char* name) { return *firstQueryValue(authorize, QString::fromUtf8(name)); };
    EXPECT_EQ(item("client_id"), kClientID);
    EXPECT_TRUE(item("redirect_uri").startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(item("redirect_uri").endsWith(QStringLiteral("/oauth2callback")));
    EXPECT_EQ(
        item("scope"), QStringLiteral("openid email profile https://www.googleapis.com/auth/calendar.events.readonly"));
    // Looks at the encoded address because the spaces between scopes must be written as "%20",
    // which the decoded value above cannot show.
    EXPECT_TRUE(authorize.toString(QUrl::FullyEncoded).contains(QStringLiteral("scope=openid%20email%20profile")));
    EXPECT_EQ(item("code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(item("access_type"), QStringLiteral("offline"));
    EXPECT_EQ(item("prompt"), QStringLiteral("consent"));
    EXPECT_EQ(item("state").size(), 43);
    EXPECT_EQ(visitStatuses, QList<int> { 200 });

    // The exchange form: every field encoded, so the "+" and "&" of the code
    // arrive as they were sent.
    ASSERT_EQ(google.requestCount(), 1u);
    const auto exchange = google.requests().front();
    EXPECT_EQ(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    const QUrlQuery form(QString::fromUtf8(exchange.body));
    const auto field
        = [&](const char* name) { return form.queryItemValue(QString::fromUtf8(name), QUrl::FullyDecoded); };
    EXPECT_EQ(field("client_id"), kClientID);
    EXPECT_EQ(field("code"), QStringLiteral("4/0Ab+c&d"));
    EXPECT_EQ(field("grant_type"), QStringLiteral("authorization_code"));
    // The exchange has to name the same redirect address as the consent page did, including the
    // port chosen for this sign-in.
    EXPECT_EQ(field("redirect_uri"), item("redirect_uri"));
    // Hashing the verifier from the exchange must give the challenge from the consent page, which
    // proves that both belong to one sign-in.
    EXPECT_EQ(GoogleAuthManager::codeChallenge(field("code_verifier")), item("code_challenge"));

    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(KeychainHelper::load(KeychainHelper::googleAccessTokenAccount), QStringLiteral("g-access"));
    EXPECT_EQ(KeychainHelper::load(KeychainHelper::googleRefreshTokenAccount), QStringLiteral("g-refresh"));
    const auto expiry = manager->tokenExpiration();
    ASSERT_TRUE(expiry.has_value());
    // The manager was given no fake clock, so the expiry counts from real time; 5 seconds of slack
    // cover the time the test itself takes.
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(*expiry)), 3599.0, 5.0);
    EXPECT_FALSE(manager->isWaiting());
}

TEST_F(GoogleAuthManagerTest, AnAnswerWithAnotherStateIsRefusedAndTheSignInKeepsWaiting)
{
    // Because this answer already has a "state=", the browser does not add the real one.
    answer = QStringLiteral("code=forged&state=not-ours");
    QString token;
    bool finished = false;
    // Parameters, not captures: the closure is gone once the sign-in waits.
    auto running = [](GoogleAuthManager& m, QString& out, bool& done) -> QCoro::Task<> {
        out = co_await m.signIn();
        done = true;
    }(*manager, token, finished);
    // Waits for the refused visit, not for the sign-in, which must still be open afterwards and
    // must not have sent the forged code to the server.
    ASSERT_TRUE(test::waitUntil([&] { return visitStatuses.size() == 1; }));
    EXPECT_EQ(visitStatuses.front(), 400);
    EXPECT_TRUE(manager->isWaiting());
    EXPECT_EQ(google.requestCount(), 0u);

    // The real answer still gets through.
    const QUrl authorize = browser.opened.first();
    // The same redirect address is still being listened on. With the state from the opened page,
    // this second visit completes the sign-in.
    visit(manager->pendingRedirectURI().value(),
        QStringLiteral("code=real&state=") + *firstQueryValue(authorize, QStringLiteral("state")));
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    EXPECT_EQ(token, QStringLiteral("g-id-token"));
    // The first request to the server carries the real code, so the forged one was never
    // exchanged.
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(google.requests().front().body)).queryItemValue(QStringLiteral("code")),
        QStringLiteral("real"));
}

TEST_F(GoogleAuthManagerTest, FailuresEndTheSignInAndStoreNothing)
{
    using E = GoogleAuthError::Case;
    {
        SCOPED_TRACE("the user denies access");
        answer = QStringLiteral("error=access_denied");
        const auto error = errorAs<GoogleAuthError>(signInFailure());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), E::authorizationError);
        EXPECT_EQ(error->message(), QStringLiteral("access_denied"));
        EXPECT_EQ(google.requestCount(), 0u);
    }
    // From here on the user agrees, so the failures below come from later steps than the consent
    // page.
    answer = QStringLiteral("code=abc");
    {
        SCOPED_TRACE("the exchange is refused");
        // Takes the place of the fixture's handler for this route, and stays until the next block
        // sets its own.
        google.on("POST", "/token",
            [](const auto&) { return FakeHttpServer::Response::json(400, R"({"error":"invalid_grant"})"); });
        const auto error = errorAs<GoogleAuthError>(signInFailure());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), E::tokenExchangeFailed);
        EXPECT_EQ(error->statusCode(), 400);
        EXPECT_EQ(error->message(), QStringLiteral(R"({"error":"invalid_grant"})"));
    }
    {
        SCOPED_TRACE("a reply without an ID token");
        google.on("POST", "/token", [](const auto&) { return FakeHttpServer::Response::json(200, tokenReply(false)); });
        // The reply does hold an access and a refresh token; the checks at the end show that
        // neither was kept.
        EXPECT_TRUE(errorAs<DecodingError>(signInFailure()).has_value());
    }
    {
        SCOPED_TRACE("the browser does not open");
        browser.opens = false;
        const auto error = errorAs<GoogleAuthError>(signInFailure());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), E::failedToStart);
        browser.opens = true;
    }
    // The four attempts share one manager and one keychain, so these checks cover anything that
    // any of them left behind.
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(keychain.has(KeychainHelper::googleAccessTokenAccount));
    EXPECT_FALSE(keychain.has(KeychainHelper::googleRefreshTokenAccount));
    EXPECT_FALSE(manager->tokenExpiration().has_value());
}

TEST_F(GoogleAuthManagerTest, WithoutAGoogleClientNoPageOpens)
{
    // No client ID at all, one without Google's ending, and the ending with nothing before it:
    // each is refused before the browser is asked for anything.
    for (const QString& clientID : { QString(), QStringLiteral("1234-abcd"), GoogleAuthManager::clientIDSuffix }) {
        SCOPED_TRACE(clientID.toStdString());
        manager = makeManager(clientID);
        const auto error = errorAs<GoogleAuthError>(signInFailure());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), GoogleAuthError::Case::notConfigured);
    }
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(GoogleAuthManagerTest, CancelEndsAWaitingSignIn)
{
    // The page still opens but nobody answers it, so only the cancel can end this sign-in.
    browser.onOpen = {};
    std::exception_ptr failure;
    bool finished = false;
    auto running = [](GoogleAuthManager& m, std::exception_ptr& error, bool& done) -> QCoro::Task<> {
        try {
            co_await m.signIn();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }(*manager, failure, finished);
    // No event loop has run yet: the task starts at once and is already waiting by the time the
    // call returns.
    ASSERT_TRUE(manager->isWaiting());
    manager->cancel();
    // The cancelled coroutine may resume through the event loop, so its end is waited for and not
    // expected straight after the cancel.
    ASSERT_TRUE(test::waitUntil([&] { return finished; }));
    const auto error = errorAs<GoogleAuthError>(failure);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), GoogleAuthError::Case::cancelled);
    EXPECT_FALSE(manager->isWaiting());
}

} // namespace
} // namespace corvane
