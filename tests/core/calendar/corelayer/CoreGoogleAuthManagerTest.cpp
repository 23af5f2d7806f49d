#include "core/calendar/corelayer/GoogleAuthManager.h"

#include "core/account/KeychainHelper.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/json/DecodingError.h"
#include "core/net/QueryItems.h"
#include "core/telemetry/ISO8601.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using CoreAuthCase = CoreCalendar::GoogleAuthError::Case;

// The clock starts at this instant, and expected expiries are written as offsets from it, so that
// no result depends on the real time.
const QDateTime kCoreAuthNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The order of the members matters: defaults is given a path inside home, so home has to be
// constructed before it.
class CoreGoogleAuthTest : public ::testing::Test {
protected:
    CoreGoogleAuthTest()
        : defaults(home.configHome() + QStringLiteral("/google.json"))
    {
        // One route serves both grants and tells them apart by the request's body. The answer to a
        // refresh has another access token and no refresh or id token, so a test can see from the
        // stored token which of the two requests took place.
        google.on("POST", "/token", [](const auto& request) {
            if (request.body.contains("grant_type=refresh_token"))
                return FakeHttpServer::Response::json(
                    200, R"({"access_token":"fresh-access","expires_in":3599,"token_type":"Bearer"})");
            return FakeHttpServer::Response::json(200,
                R"({"access_token":"g-access","refresh_token":"g-refresh","id_token":"g-id","expires_in":3599,)"
                R"("token_type":"Bearer"})");
        });
        serveEvents(200, R"({"items":[{"id":"a","summary":"Standup","location":"https://zoom.us/j/1"}]})");
        // The user signs in on Google's page, which sends the browser back
        // to the loopback address with a code and the state it was given.
        browser.onOpen = [this](const QUrl& authorize) {
            // Both query values are dereferenced unchecked, so the page address must contain
            // redirect_uri and state. The state goes back unchanged.
            QUrl back(*firstQueryValue(authorize, QStringLiteral("redirect_uri")));
            back.setQuery(
                QStringLiteral("code=the-code&state=") + *firstQueryValue(authorize, QStringLiteral("state")));
            // The request is started and not waited for. The client under test answers it from the
            // same event loop, so waiting here would keep the loopback side from being served. It
            // uses a network manager of its own, as a browser would be a separate visitor.
            QNetworkReply* reply = visitor.get(QNetworkRequest(back));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        };
    }
    ~CoreGoogleAuthTest() override
    {
        // The destructor's body runs before the members are destroyed, so the cached connections
        // are dropped while the server they lead to still exists.
        network.clearConnectionCache();
        visitor.clearConnectionCache();
    }

    // Can be called again within a test: the latest answer for the events path replaces the one
    // from the constructor. Status and body are captured by value because requests arrive after
    // this call has returned.
    void serveEvents(int status, QByteArray body)
    {
        google.on("GET", GoogleAuthManager::eventsPath.toStdString(),
            [status, body](const auto&) { return FakeHttpServer::Response::json(status, body); });
    }

    // The options hold plain pointers to the fixture's members, so a client made from them must
    // not outlive the fixture. An absent client id makes the core client look in the bundle.
    GoogleAuthManager::Options options(std::optional<QString> clientID = QStringLiteral("core-client"))
    {
        GoogleAuthManager::Options o;
        o.clientID = std::move(clientID);
        o.tokenEndpoint = google.baseUrl().toString() + QStringLiteral("/token");
        o.calendarBase = google.baseUrl().toString();
        o.browser = &browser;
        o.network = &network;
        o.clock = &clock;
        o.defaults = &defaults;
        return o;
    }

    std::unique_ptr<CoreCalendar::GoogleAuthManager> makeCore(
        std::optional<QString> clientID = QStringLiteral("core-client"))
    {
        return std::make_unique<CoreCalendar::GoogleAuthManager>(options(std::move(clientID)));
    }

    // The paths stand in the order in which the server recorded the requests, which lets a test
    // check that a refresh came before a fetch.
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const auto& request : google.requests())
            out.push_back(request.path);
        return out;
    }

    test::TestHome home;
    test::ScopedKeychain keychain;
    UserDefaults defaults;
    FakeHttpServer google;
    QNetworkAccessManager network;
    QNetworkAccessManager visitor;
    test::FakeClock clock { kCoreAuthNow };
    test::RecordingBrowser browser;
};

// In each of the first two blocks the reading client is constructed after the other one has stored
// its tokens, so it can have them from nowhere but the shared storage. The blocks share one
// fixture and build on each other: the third one deletes what the second one stored.
TEST_F(CoreGoogleAuthTest, TheTwoClientsFindTheTokensTheOtherStored)
{
    {
        SCOPED_TRACE("stored by the application's client");
        GoogleAuthManager application(options(QStringLiteral("1-a.apps.googleusercontent.com")));
        // The exchange is called directly, without browser or loopback. The code, verifier and
        // redirect address are mere samples, since the fake server answers any token request that
        // is not a refresh in the same way.
        EXPECT_EQ(test::runTask(application.exchangeCodeForTokens(QStringLiteral("code"), QStringLiteral("verifier"),
                      QStringLiteral("http://127.0.0.1:1/oauth2callback"))),
            QStringLiteral("g-id"));
        const auto core = makeCore();
        EXPECT_EQ(core->cachedAccessToken(), QStringLiteral("g-access"));
        EXPECT_EQ(core->cachedRefreshToken(), QStringLiteral("g-refresh"));
        // The reply's expires_in is added to the clock's time: 09:00:00 plus 3599 seconds is
        // 09:59:59.
        EXPECT_EQ(core->tokenExpiration(), kCoreAuthNow.addSecs(3599));
        EXPECT_TRUE(core->hasValidAccessToken());
    }
    {
        SCOPED_TRACE("stored by the core client");
        const auto core = makeCore();
        core->setCachedAccessToken(QStringLiteral("core-access"));
        core->setCachedRefreshToken(QStringLiteral("core-refresh"));
        core->setTokenExpiration(kCoreAuthNow.addSecs(600));
        // The core client is still alive at this point, so its setters must have written the
        // values through already.
        GoogleAuthManager application(options());
        EXPECT_EQ(application.accessToken(), QStringLiteral("core-access"));
        EXPECT_EQ(application.refreshToken(), QStringLiteral("core-refresh"));
        EXPECT_EQ(application.tokenExpiration(), kCoreAuthNow.addSecs(600));
    }
    {
        SCOPED_TRACE("writing none deletes the item");
        const auto core = makeCore();
        core->setCachedRefreshToken(std::nullopt);
        EXPECT_FALSE(core->cachedRefreshToken().has_value());
        EXPECT_FALSE(keychain.has(KeychainHelper::googleRefreshTokenAccount));
        // Deleting one token leaves the other in place.
        EXPECT_TRUE(keychain.has(KeychainHelper::googleAccessTokenAccount));
        EXPECT_FALSE(GoogleAuthManager(options()).refreshToken().has_value());
        core->setCachedAccessToken(std::nullopt);
        EXPECT_FALSE(keychain.has(KeychainHelper::googleAccessTokenAccount));
        // With the refresh token gone as well, nothing is left to connect with.
        EXPECT_FALSE(core->isConnected());
    }
}

TEST_F(CoreGoogleAuthTest, ARefreshTokenAloneConnectsAndTheFetchRefreshesFirst)
{
    // No access token and no expiry are stored, so the fetch has to obtain an access token before
    // it can ask for events.
    keychain.put(KeychainHelper::googleRefreshTokenAccount, "the-refresh");
    const auto core = makeCore();
    GoogleAuthManager application(options());
    // The two clients judge the same storage differently: a refresh token is enough for the core
    // client, but not for the application's.
    EXPECT_TRUE(core->isConnected());
    EXPECT_FALSE(application.isConnected());
    EXPECT_FALSE(core->hasValidAccessToken());

    const QList<CoreCalendar::GoogleCalendarEvent> events = test::runTask(core->fetchEvents(15));
    // Exactly two requests, the refresh first. The events request then carries the token from that
    // refresh, as the header check below shows.
    EXPECT_EQ(paths(), (std::vector<std::string> { "/token", GoogleAuthManager::eventsPath.toStdString() }));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().location, QStringLiteral("https://zoom.us/j/1"));
    const auto get = google.requests().back();
    EXPECT_EQ(get.header("Authorization"), "Bearer fresh-access");
    // A missing parameter yields an empty string, so the comparison fails with a readable message
    // and the end iterator is not dereferenced.
    const auto item = [&](const std::string& name) {
        const auto found = get.query.find(name);
        return found == get.query.end() ? std::string() : found->second;
    };
    // The lower bound for events is the fake clock's time, and maxResults is the argument of
    // fetchEvents.
    EXPECT_EQ(item("timeMin"), ISO8601::format(kCoreAuthNow).toStdString());
    EXPECT_EQ(item("maxResults"), "15");
    // The new token and its expiry are kept, so the client counts as valid again after the fetch.
    EXPECT_EQ(core->cachedAccessToken(), QStringLiteral("fresh-access"));
    EXPECT_TRUE(core->hasValidAccessToken());
}

TEST_F(CoreGoogleAuthTest, AnAccessTokenIsValidUntilFiveMinutesBeforeItsExpiry)
{
    struct Case {
        const char* name;
        bool access;
        std::optional<QString> expiry;
        bool valid;
    };
    // The margin is 300 seconds and the comparison is strict: 301 seconds ahead is valid, exactly
    // 300 is not. A missing or unreadable expiry does not make a token invalid, while a good
    // expiry without a token is worth nothing.
    const Case cases[] = {
        { "301 s ahead", true, ISO8601::format(kCoreAuthNow.addSecs(301)), true },
        { "300 s ahead", true, ISO8601::format(kCoreAuthNow.addSecs(300)), false },
        { "expired", true, ISO8601::format(kCoreAuthNow.addSecs(-60)), false },
        { "no stored expiry", true, std::nullopt, true },
        { "an expiry that does not parse", true, QStringLiteral("next tuesday"), true },
        { "no access token", false, ISO8601::format(kCoreAuthNow.addSecs(3600)), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stores are emptied in each round. Otherwise the case without a stored expiry would
        // find the one from the round before, and the last case would find an access token.
        KeychainHelper::remove(KeychainHelper::googleAccessTokenAccount);
        defaults.remove(CoreCalendar::GoogleAuthManager::tokenExpirationKey);
        if (c.access)
            keychain.put(KeychainHelper::googleAccessTokenAccount, "access");
        if (c.expiry)
            defaults.setString(CoreCalendar::GoogleAuthManager::tokenExpirationKey, *c.expiry);
        // A new client per case, so that nothing it may hold in memory carries over.
        EXPECT_EQ(makeCore()->hasValidAccessToken(), c.valid);
    }
}

TEST_F(CoreGoogleAuthTest, APlaceholderOrMissingClientIdIsNotConfiguredAndOpensNoPage)
{
    // A bundle without the key, as a build without Google's client has.
    Bundle::setMainForTesting(
        Bundle(home.path(), QVariantMap { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("x") } }));
    // The upper-case word counts anywhere in the id, not just as the whole of it. An empty id is
    // refused as well, and nullopt falls back to the bundle set above, which has no client id to
    // offer.
    const std::optional<QString> ids[] = { QStringLiteral("PLACEHOLDER"),
        QStringLiteral("123-PLACEHOLDER.apps.googleusercontent.com"), QString(), std::nullopt };
    for (const auto& id : ids) {
        SCOPED_TRACE(id.value_or(QStringLiteral("<from the bundle>")).toStdString());
        const auto core = makeCore(id);
        const auto error = errorAs<CoreCalendar::GoogleAuthError>(test::failureOf(core->signIn()));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), CoreAuthCase::notConfigured);
    }
    // Takes back the bundle that was set for this test, so that later tests do not see it.
    Bundle::setMainForTesting(std::nullopt);
    // Checked after all four attempts: each must fail before a page is opened or a request is
    // sent.
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(google.requestCount(), 0u);
    // Lower case is no placeholder.
    EXPECT_TRUE(CoreCalendar::GoogleAuthManager::isConfigured(QStringLiteral("placeholder")));
}

TEST_F(CoreGoogleAuthTest, AnyOtherClientIdSignsInThroughTheLoopback)
{
    // The id need not have the form Google gives its clients; without the placeholder word it is
    // accepted.
    const auto core = makeCore(QStringLiteral("my-own-client"));
    EXPECT_EQ(test::runTask(core->signIn()), QStringLiteral("g-id"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(firstQueryValue(browser.opened.first(), QStringLiteral("client_id")), QStringLiteral("my-own-client"));
    EXPECT_TRUE(firstQueryValue(browser.opened.first(), QStringLiteral("state")).has_value());
    EXPECT_EQ(core->cachedAccessToken(), QStringLiteral("g-access"));
    // Read through KeychainHelper and not through the client, to show that the token really
    // reached the keychain.
    EXPECT_EQ(KeychainHelper::load(KeychainHelper::googleRefreshTokenAccount), QStringLiteral("g-refresh"));
    EXPECT_EQ(core->tokenExpiration(), kCoreAuthNow.addSecs(3599));
    EXPECT_FALSE(core->isWaiting());
}

TEST_F(CoreGoogleAuthTest, FailuresComeAsTheCoreClientsErrors)
{
    // With an hour left on the expiry, the first two blocks go straight to the events request and
    // need no refresh.
    keychain.put(KeychainHelper::googleAccessTokenAccount, "access");
    keychain.put(KeychainHelper::googleRefreshTokenAccount, "refresh");
    defaults.setString(
        CoreCalendar::GoogleAuthManager::tokenExpirationKey, ISO8601::format(kCoreAuthNow.addSecs(3600)));
    {
        SCOPED_TRACE("Google refuses the token");
        // The body is empty, hence nothing after the colon in the expected text. The refusal does
        // not remove the stored tokens: the next block still fetches with them.
        serveEvents(403, "");
        const auto error = errorAs<CoreCalendar::GoogleAuthError>(test::failureOf(makeCore()->fetchEvents(15)));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), CoreAuthCase::calendarError);
        EXPECT_EQ(error->errorDescription(), QStringLiteral("Calendar API error (403): "));
    }
    {
        SCOPED_TRACE("a location that is no text");
        serveEvents(200, R"({"items":[{"id":"a","location":5}]})");
        // The decoding failure reaches the caller in its own type and is not wrapped in a
        // GoogleAuthError.
        EXPECT_TRUE(errorAs<DecodingError>(test::failureOf(makeCore()->fetchEvents(15))).has_value());
    }
    {
        SCOPED_TRACE("a refused refresh disconnects");
        // An expiry equal to the current time makes the access token invalid, which forces the
        // refresh that the new route below refuses with 400.
        defaults.setString(CoreCalendar::GoogleAuthManager::tokenExpirationKey, ISO8601::format(kCoreAuthNow));
        google.on("POST", "/token",
            [](const auto&) { return FakeHttpServer::Response::json(400, R"({"error":"invalid_grant"})"); });
        const auto core = makeCore();
        const auto error = errorAs<CoreCalendar::GoogleAuthError>(test::failureOf(core->fetchEvents(15)));
        ASSERT_TRUE(error.has_value());
        // The caller is told to sign in again; the failed token request does not come through as
        // an error of its own.
        EXPECT_EQ(error->errorCase(), CoreAuthCase::notAuthenticated);
        EXPECT_FALSE(core->isConnected());
        // The access token goes too, along with the refresh token and the expiry, so a new client
        // would not find half of a connection.
        EXPECT_FALSE(keychain.has(KeychainHelper::googleAccessTokenAccount));
        EXPECT_FALSE(keychain.has(KeychainHelper::googleRefreshTokenAccount));
        EXPECT_FALSE(core->tokenExpiration().has_value());
        // A second fetch starts from the emptied storage and must report the same case.
        const auto again = errorAs<CoreCalendar::GoogleAuthError>(test::failureOf(core->fetchEvents(15)));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->errorCase(), CoreAuthCase::notAuthenticated);
    }
}

} // namespace
} // namespace corvane
