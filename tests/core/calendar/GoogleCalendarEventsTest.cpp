/*
 * Stored Google tokens are put in place as a past sign-in would leave them, and the manager is
 * then asked to refresh them or fetch events from a fake server. A test first sets the server's
 * replies, then calls signedIn, which fills the keychain and defaults before building the manager.
 * The clock stands still at a fixed moment, so expiry times and the requested time range can be
 * compared exactly. The last test feeds JSON straight to the decoder and needs neither server nor
 * manager.
 */
#include "core/calendar/CalendarEvent.h"
#include "core/calendar/GoogleAuthManager.h"

#include "core/account/KeychainHelper.h"
#include "core/json/DecodingError.h"
#include "core/telemetry/ISO8601.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using E = GoogleAuthError::Case;

const QString kCalClientID = QStringLiteral("1234-abcd.apps.googleusercontent.com");
// Stored expiries, refreshed expiries and the range of events are all counted from this moment,
// never from the real time.
const QDateTime kCalNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Gives each test its own keychain, defaults file, server and stopped clock. The manager stays
// null until signedIn builds it, so a test must call that first.
class GoogleCalendarTest : public ::testing::Test {
protected:
    GoogleCalendarTest()
        : defaults(home.configHome() + QStringLiteral("/defaults.json"))
    {
        // Unlike a sign-in's reply, this one has no refresh token; the stored one has to survive
        // it.
        google.on("POST", "/token", [](const auto&) {
            return FakeHttpServer::Response::json(
                200, R"({"access_token":"fresh-access","expires_in":3599,"token_type":"Bearer"})");
        });
        google.on("GET", GoogleAuthManager::eventsPath.toStdString(),
            [](const auto&) { return FakeHttpServer::Response::json(200, R"({"items":[]})"); });
    }
    ~GoogleCalendarTest() override { network.clearConnectionCache(); }

    // Tokens as a past sign-in left them; the manager reads them when made.
    void signedIn(bool access, bool refresh, std::optional<qint64> expiresInSeconds)
    {
        if (access)
            keychain.put(KeychainHelper::googleAccessTokenAccount, "old-access");
        if (refresh)
            keychain.put(KeychainHelper::googleRefreshTokenAccount, "the-refresh");
        // Without a value nothing is written, which gives the case of tokens whose expiry is
        // unknown. A negative value puts the expiry in the past.
        if (expiresInSeconds)
            defaults.setString(
                GoogleAuthManager::tokenExpirationKey, ISO8601::format(kCalNow.addSecs(*expiresInSeconds)));
        GoogleAuthManager::Options options;
        options.clientID = kCalClientID;
        options.tokenEndpoint = google.baseUrl().toString() + QStringLiteral("/token");
        options.calendarBase = google.baseUrl().toString();
        options.network = &network;
        options.clock = &clock;
        options.defaults = &defaults;
        // Made last, when the tokens are in place. A second call in the same test replaces the
        // earlier manager but leaves the server and its count of requests as they were.
        manager = std::make_unique<GoogleAuthManager>(options);
    }

    // signedIn only adds what it is asked for and removes nothing, so a loop calls this first;
    // otherwise a case without tokens would find those of the case before.
    void forgetTokens()
    {
        KeychainHelper::remove(KeychainHelper::googleAccessTokenAccount);
        KeychainHelper::remove(KeychainHelper::googleRefreshTokenAccount);
        defaults.remove(GoogleAuthManager::tokenExpirationKey);
    }

    // Counts by path, each match adding one, so that requests for events do not blur the number of
    // refreshes.
    size_t tokenRequests() const
    {
        size_t n = 0;
        for (const auto& request : google.requests())
            n += request.path == "/token";
        return n;
    }

    test::TestHome home;
    test::ScopedKeychain keychain;
    // Must come after `home`, whose path the constructor uses to build this one.
    UserDefaults defaults;
    FakeHttpServer google;
    QNetworkAccessManager network;
    // No test moves it, so "now" is the same at the start and end of a refresh.
    test::FakeClock clock { kCalNow };
    std::unique_ptr<GoogleAuthManager> manager;
};

TEST_F(GoogleCalendarTest, TheAccessTokenIsRefreshedOnlyWhenMissingOrAboutToExpire)
{
    struct Case {
        const char* name;
        bool access;
        bool refresh;
        std::optional<qint64> expiresIn;
        bool refreshes;
        std::optional<E> error;
    };
    // The limit is 300 seconds: at 300 the token is refreshed, at 301 it is left alone. A missing
    // expiry does not cause a refresh, but a missing access token does, even with an hour left.
    // Without a refresh token the call fails and sends nothing, also when an access token is still
    // there.
    const Case cases[] = {
        { "expiry 300 s ahead", true, true, 300, true, {} },
        { "expiry 301 s ahead", true, true, 301, false, {} },
        { "expired long ago", true, true, -3600, true, {} },
        { "no stored expiry", true, true, std::nullopt, false, {} },
        { "no access token", false, true, 3600, true, {} },
        { "no refresh token", false, false, std::nullopt, false, E::notAuthenticated },
        { "no refresh token and an expiring access token", true, false, 10, false, E::notAuthenticated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetTokens();
        // The server remembers requests from earlier cases, so only the difference belongs to this
        // one.
        const size_t before = tokenRequests();
        signedIn(c.access, c.refresh, c.expiresIn);
        // Started after the manager is built, so the lines compared below are those of the refresh
        // alone.
        test::LogCapture log(".Calendar");
        const auto error = errorAs<GoogleAuthError>(test::failureOf(manager->refreshAccessTokenIfNeeded()));
        ASSERT_EQ(error.has_value(), c.error.has_value());
        if (error) {
            EXPECT_EQ(error->errorCase(), *c.error);
        }
        EXPECT_EQ(tokenRequests() - before, c.refreshes ? 1u : 0u);
        // What follows looks at the last request and the new token, which exist only where a
        // refresh took place.
        if (!c.refreshes)
            continue;
        const auto form = QUrlQuery(QString::fromUtf8(google.requests().back().body));
        // The whole form is compared in order, so an extra field, such as one left from the code
        // exchange, would fail.
        EXPECT_EQ(form.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>> { { "client_id", kCalClientID }, { "refresh_token", "the-refresh" },
                { "grant_type", "refresh_token" } }));
        EXPECT_EQ(google.requests().back().header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(manager->accessToken(), QStringLiteral("fresh-access"));
        EXPECT_EQ(KeychainHelper::load(KeychainHelper::googleAccessTokenAccount), QStringLiteral("fresh-access"));
        // The refresh token is kept as it was.
        EXPECT_EQ(KeychainHelper::load(KeychainHelper::googleRefreshTokenAccount), QStringLiteral("the-refresh"));
        // The reply's 3599 seconds are added to the clock's 12:00:00, which gives 12:59:59.
        EXPECT_EQ(manager->tokenExpiration(), kCalNow.addSecs(3599));
        EXPECT_EQ(log.lines(),
            QStringList({ "Refreshing Google access token...", "Google access token refreshed (expires in 3599s)" }));
    }
}

TEST_F(GoogleCalendarTest, ARefusedRefreshDisconnectsAndOtherFailuresKeepEverything)
{
    struct Case {
        int status;
        QByteArray body;
        E error;
        bool disconnects;
        const char* message;
    };
    // A 400 or 401 means the stored sign-in is no longer accepted, so it is dropped and reported
    // as notAuthenticated. A 500 or 503 may pass, so the tokens stay and the error carries the
    // status and body. The bytes 0xff and 0xfe never occur in UTF-8, so that body cannot be read
    // as text and the message becomes "no body".
    const Case cases[] = {
        { 400, R"({"error":"invalid_grant"})", E::notAuthenticated, true, "" },
        { 401, R"({"error":"unauthorized_client"})", E::notAuthenticated, true, "" },
        { 500, "backend error", E::tokenExchangeFailed, false, "backend error" },
        { 503, QByteArray("\xff\xfe broken", 9), E::tokenExchangeFailed, false, "no body" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        forgetTokens();
        // Copies the case into the handler, which the server keeps after this turn of the loop.
        google.on("POST", "/token", [c](const auto&) { return FakeHttpServer::Response::text(c.status, c.body); });
        // An expiry of zero seconds from now is within the 300 second limit, so the call has to go
        // to the server.
        signedIn(true, true, 0);
        test::LogCapture log(".Calendar");
        const auto error = errorAs<GoogleAuthError>(test::failureOf(manager->refreshAccessTokenIfNeeded()));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), c.error);
        if (c.error == E::tokenExchangeFailed) {
            EXPECT_EQ(error->statusCode(), c.status);
            EXPECT_EQ(error->message(), QString::fromUtf8(c.message));
        }
        // The manager, both keychain entries, the stored expiry and the log must agree: either
        // everything is gone or everything is still there.
        EXPECT_EQ(manager->isConnected(), !c.disconnects);
        EXPECT_EQ(keychain.has(KeychainHelper::googleAccessTokenAccount), !c.disconnects);
        EXPECT_EQ(keychain.has(KeychainHelper::googleRefreshTokenAccount), !c.disconnects);
        EXPECT_EQ(defaults.contains(GoogleAuthManager::tokenExpirationKey), !c.disconnects);
        EXPECT_EQ(log.lines().contains(QStringLiteral("🚪 Google Calendar disconnected")), c.disconnects);
    }
}

TEST_F(GoogleCalendarTest, DisconnectForgetsEverythingAndSendsNothing)
{
    signedIn(true, true, 3600);
    ASSERT_TRUE(manager->isConnected());
    manager->disconnect();
    EXPECT_FALSE(manager->isConnected());
    EXPECT_FALSE(manager->refreshToken().has_value());
    EXPECT_FALSE(keychain.has(KeychainHelper::googleAccessTokenAccount));
    EXPECT_FALSE(keychain.has(KeychainHelper::googleRefreshTokenAccount));
    EXPECT_FALSE(defaults.contains(GoogleAuthManager::tokenExpirationKey));
    // Forgetting is purely local: no request tells the server about it.
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(GoogleCalendarTest, EventsOfTheComingDayAreAskedForWithTheTokenAndDecoded)
{
    // One event has a meeting link and UTC time, the other has no link and an offset, so both
    // forms go through the whole fetch.
    google.on("GET", GoogleAuthManager::eventsPath.toStdString(), [](const auto&) {
        return FakeHttpServer::Response::json(200, R"({"kind":"calendar#events","items":[
            {"id":"e1","summary":"Standup","start":{"dateTime":"2026-01-01T13:00:00Z"},
             "hangoutLink":"https://meet.google.com/abc-defg-hij"},
            {"id":"e2","summary":"Review","start":{"dateTime":"2026-01-01T14:00:00+01:00"}}]})");
    });
    // An expiring token is refreshed before the events are asked for.
    signedIn(true, true, 60);
    const QList<CalendarEvent> events = test::runTask(manager->fetchEvents(15));

    const auto requests = google.requests();
    // Exactly two requests in this order: the refresh first, then the list. The list must carry
    // "fresh-access"; "old-access" would mean the token was read before the refresh had ended.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/token");
    const auto& list = requests[1];
    EXPECT_EQ(list.method, "GET");
    EXPECT_EQ(list.path, GoogleAuthManager::eventsPath.toStdString());
    EXPECT_EQ(list.header("Authorization"), "Bearer fresh-access");
    const QUrl target(QString::fromStdString(list.target));
    // The range starts at the clock's now and ends 24 hours later, both written in UTC, and 15 is
    // the number passed to fetchEvents.
    EXPECT_EQ(QUrlQuery(target).queryItems(QUrl::FullyDecoded),
        (QList<QPair<QString, QString>> { { "timeMin", "2026-01-01T12:00:00Z" }, { "timeMax", "2026-01-02T12:00:00Z" },
            { "maxResults", "15" }, { "singleEvents", "true" }, { "orderBy", "startTime" },
            { "conferenceDataVersion", "1" } }));

    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, QStringLiteral("e1"));
    EXPECT_EQ(events[0].summary, QStringLiteral("Standup"));
    EXPECT_EQ(events[0].meetingLink(), QStringLiteral("https://meet.google.com/abc-defg-hij"));
    // 14:00 at an offset of +01:00 is 13:00 in UTC; the two are compared as moments, not as
    // written.
    EXPECT_EQ(events[1].startDate(), QDateTime(QDate(2026, 1, 1), QTime(13, 0), Qt::UTC));
    EXPECT_FALSE(events[1].meetingLink().has_value());
}

TEST_F(GoogleCalendarTest, FailedFetchesSayWhyAndARefusedTokenIsNotRetried)
{
    {
        SCOPED_TRACE("not signed in");
        signedIn(false, false, std::nullopt);
        const auto error = errorAs<GoogleAuthError>(test::failureOf(manager->fetchEvents(15)));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), E::notAuthenticated);
        // Counted from the start of the test, so this holds only while this block comes first.
        EXPECT_EQ(google.requestCount(), 0u);
    }
    {
        SCOPED_TRACE("the token is refused");
        google.on("GET", GoogleAuthManager::eventsPath.toStdString(),
            [](const auto&) { return FakeHttpServer::Response::json(401, R"({"error":{"code":401}})"); });
        // An hour is left on the token, so no refresh comes before the fetch and the 401 is the
        // answer to the stored token itself.
        signedIn(true, true, 3600);
        const auto error = errorAs<GoogleAuthError>(test::failureOf(manager->fetchEvents(15)));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), E::calendarError);
        EXPECT_EQ(error->statusCode(), 401);
        EXPECT_EQ(error->message(), QStringLiteral(R"({"error":{"code":401}})"));
        // The one request is the refused fetch: a 401 here leads to neither a refresh nor a second
        // try. The tokens stay, in contrast to a refused refresh.
        EXPECT_EQ(google.requestCount(), 1u);
        EXPECT_TRUE(keychain.has(KeychainHelper::googleAccessTokenAccount));
        EXPECT_TRUE(keychain.has(KeychainHelper::googleRefreshTokenAccount));
        EXPECT_TRUE(manager->isConnected());
    }
    {
        SCOPED_TRACE("a reply that breaks the records");
        google.on("GET", GoogleAuthManager::eventsPath.toStdString(),
            [](const auto&) { return FakeHttpServer::Response::json(200, R"({"items":[{"summary":"no id"}]})"); });
        // Uses the manager from the block before, still signed in, so the broken reply is the only
        // thing that can fail.
        EXPECT_TRUE(errorAs<DecodingError>(test::failureOf(manager->fetchEvents(15))).has_value());
    }
}

TEST(GoogleCalendarRecords, RepliesDecodeStrictlyAndGiveStartAndLink)
{
    // `start` and `link` describe the first event only. They are not looked at when decoding
    // should fail or when no event is expected.
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
        int count = 0;
        std::optional<QDateTime> start = {};
        std::optional<QString> link = {};
    };
    // An all-day event has a date but no zone, so it is expected to start at midnight wherever the
    // test runs.
    const QDateTime localMidnight(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime);
    // Some odd replies decode and merely give less. A dateTime with fractions of a second yields
    // no start. An empty hangoutLink still wins over a video entry, so the link is empty but
    // present. Only the first video entry counts: if it has no uri there is no link, even though a
    // second one has it. A missing id or a value of the wrong type fails the whole reply.
    const Case cases[] = {
        { "no items", R"({})", true, 0 },
        { "empty items", R"({"items":[]})", true, 0 },
        { "missing id", R"({"items":[{"summary":"x"}]})", false },
        { "mistyped summary", R"({"items":[{"id":"a","summary":5}]})", false },
        { "entry point without type", R"({"items":[{"id":"a","conferenceData":{"entryPoints":[{"uri":"u"}]}}]})",
            false },
        { "fractional dateTime", R"({"items":[{"id":"a","start":{"dateTime":"2025-03-01T10:00:00.5Z"}}]})", true, 1,
            std::nullopt },
        { "offset dateTime", R"({"items":[{"id":"a","start":{"dateTime":"2025-03-01T10:00:00+01:00"}}]})", true, 1,
            QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC) },
        { "dateTime wins over date",
            R"({"items":[{"id":"a","start":{"dateTime":"2025-03-01T10:00:00Z","date":"2025-02-01"}}]})", true, 1,
            QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC) },
        { "all-day date", R"({"items":[{"id":"a","start":{"date":"2025-03-01"}}]})", true, 1, localMidnight },
        { "empty hangoutLink over video",
            R"({"items":[{"id":"a","hangoutLink":"","conferenceData":{"entryPoints":[{"entryPointType":"video","uri":"v"}]}}]})",
            true, 1, std::nullopt, QString() },
        { "first video entry",
            R"({"items":[{"id":"a","conferenceData":{"entryPoints":[{"entryPointType":"phone","uri":"tel:1"},{"entryPointType":"video","uri":"https://zoom.us/j/1"}]}}]})",
            true, 1, std::nullopt, QStringLiteral("https://zoom.us/j/1") },
        { "first video entry without uri",
            R"({"items":[{"id":"a","conferenceData":{"entryPoints":[{"entryPointType":"video"},{"entryPointType":"video","uri":"https://zoom.us/j/1"}]}}]})",
            true, 1, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const CalendarEventsResponse response = CalendarEventsResponse::decode(c.json);
            // Stops a case whose reply should have been refused; the catch below handles the
            // opposite, a refusal that was not expected.
            ASSERT_TRUE(c.decodes);
            // A reply without "items" is valid and is treated here like an empty list.
            const QList<CalendarEvent> items = response.items.value_or(QList<CalendarEvent>());
            ASSERT_EQ(items.size(), c.count);
            if (items.isEmpty())
                continue;
            // Both are optionals, so a case without a start or link also checks that none was made
            // up.
            EXPECT_EQ(items[0].startDate(), c.start);
            EXPECT_EQ(items[0].meetingLink(), c.link);
        } catch (const DecodingError& error) {
            EXPECT_FALSE(c.decodes) << error.what();
        }
    }
    // Checks the expected value, not the decoder: the all-day case means something only if this
    // really is midnight in the local zone.
    EXPECT_EQ(localMidnight.toLocalTime().time(), QTime(0, 0));
}

} // namespace
} // namespace corvane
