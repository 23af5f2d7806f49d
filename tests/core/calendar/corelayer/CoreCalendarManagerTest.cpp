/*
 * Tests how the calendar manager joins device events and Google events into one list, using a fake
 * device calendar, a local HTTP server in place of Google's token and event endpoints, and a fixed
 * clock. A refresh reads the connected sources, drops events long past, orders the rest by start
 * and merges duplicates; the filtered views then narrow that list. Each test sets up its fakes
 * first, then calls make(), which stores tokens before it builds the managers, and only then
 * refreshes. Request counts show which sources were contacted.
 */
#include "core/calendar/corelayer/CalendarManager.h"

#include "core/account/KeychainHelper.h"
#include "core/calendar/corelayer/AppleCalendarManager.h"
#include "core/calendar/corelayer/GoogleAuthManager.h"
#include "core/telemetry/ISO8601.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/core/calendar/corelayer/CoreCalendarTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
namespace CC = CoreCalendar;

// Event offsets and the token expiry count from this moment, which is also where the fake clock
// starts.
const QDateTime kCoreMergeNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

DeviceCalendarEvent coreMergeDevice(
    const char* title, qint64 startOffset, std::optional<qint64> endOffset, std::optional<QString> location = {})
{
    DeviceCalendarEvent event;
    event.identifier = QString::fromUtf8(title);
    event.title = QString::fromUtf8(title);
    event.startDate = kCoreMergeNow.addSecs(startOffset);
    if (endOffset)
        event.endDate = kCoreMergeNow.addSecs(*endOffset);
    event.location = std::move(location);
    // The event belongs to a calendar but is given no colour here; the merge test checks the
    // colour value such an event ends up with.
    event.hasCalendar = true;
    return event;
}

// Builds one item as JSON text. Both strings are pasted in unescaped, so a quote in summary would
// break the item, and extra has to begin with a comma because it follows the start object. The
// offset doubles as the ID: 600 gives the id "600" and a start at 09:10 UTC. No end is written, so
// these events fall under the rule for open-ended ones.
QByteArray coreMergeGoogle(const char* summary, qint64 startOffset, const char* extra = "")
{
    return R"({"id":")" + QByteArray::number(startOffset) + R"(","summary":")" + summary + R"(","start":{"dateTime":")"
        + ISO8601::format(kCoreMergeNow.addSecs(startOffset)).toUtf8() + "\"}" + extra + "}";
}

class CoreCalendarManagerTest : public ::testing::Test {
protected:
    CoreCalendarManagerTest()
        : defaults(home.configHome() + QStringLiteral("/core-calendar.json"))
    {
        // Trades a refresh token for an access token that lasts an hour.
        google.on("POST", "/token", [](const auto&) {
            return FakeHttpServer::Response::json(
                200, R"({"access_token":"fresh","expires_in":3600,"token_type":"Bearer"})");
        });
        // An empty list by default, so a test that serves no items still has a valid reply to
        // give.
        serveGoogle({});
    }
    // The body runs before the members are destroyed, so kept-alive connections are dropped while
    // the fake server still exists.
    ~CoreCalendarManagerTest() override { network.clearConnectionCache(); }

    // A later call takes the place of the earlier reply, as when a test overrides the
    // constructor's empty list. The body is captured by value because the handler runs after this
    // function has returned.
    void serveGoogle(const QList<QByteArray>& items)
    {
        const QByteArray body = R"({"items":[)" + items.join(',') + "]}";
        google.on("GET", GoogleAuthManager::eventsPath.toStdString(),
            [body](const auto&) { return FakeHttpServer::Response::json(200, body); });
    }

    // Google tokens as a past sign-in left them, then a fresh manager.
    void make(bool access, bool refresh)
    {
        // The access token needs an expiry beside it; an hour past the clock's time makes it
        // usable without a visit to /token.
        if (access) {
            keychain.put(KeychainHelper::googleAccessTokenAccount, "access");
            defaults.setString(CC::GoogleAuthManager::tokenExpirationKey, ISO8601::format(kCoreMergeNow.addSecs(3600)));
        }
        // With this token alone, an access token has to be fetched before the events can be.
        if (refresh)
            keychain.put(KeychainHelper::googleRefreshTokenAccount, "refresh");
        GoogleAuthManager::Options googleOptions;
        googleOptions.clientID = QStringLiteral("core-client");
        // Both addresses lead to the fake server, so its request count covers token and event
        // requests alike.
        googleOptions.tokenEndpoint = google.baseUrl().toString() + QStringLiteral("/token");
        googleOptions.calendarBase = google.baseUrl().toString();
        googleOptions.network = &network;
        googleOptions.clock = &clock;
        googleOptions.defaults = &defaults;
        googleAuth = std::make_unique<CC::GoogleAuthManager>(googleOptions);
        // The manager is given raw pointers, so the fakes and googleAuth have to outlive it; it is
        // declared last and therefore destroyed first.
        manager = std::make_unique<CC::CalendarManager>(
            CC::CalendarManager::Options { &apple, googleAuth.get(), &defaults, &clock });
    }

    QStringList titles(const std::vector<CC::UnifiedCalendarEvent>& events) const
    {
        QStringList out;
        for (const auto& event : events)
            out << event.title;
        return out;
    }

    test::ScopedTimeZone zone { "Europe/Berlin" };
    // Has to come before defaults, whose path the constructor builds from home.configHome().
    test::TestHome home;
    test::ScopedKeychain keychain;
    UserDefaults defaults;
    FakeHttpServer google;
    QNetworkAccessManager network;
    test::FakeClock clock { kCoreMergeNow };
    test::FakeDeviceCalendar device;
    CC::AppleCalendarManager apple { CC::AppleCalendarManager::Options { &device, &clock } };
    std::unique_ptr<CC::GoogleAuthManager> googleAuth;
    std::unique_ptr<CC::CalendarManager> manager;
};

TEST_F(CoreCalendarManagerTest, WithoutAccessOrTokensARefreshAsksNothingAndListsNothing)
{
    for (const auto status :
        { DeviceCalendarAuthorizationStatus::notDetermined, DeviceCalendarAuthorizationStatus::restricted,
            DeviceCalendarAuthorizationStatus::denied, DeviceCalendarAuthorizationStatus::writeOnly }) {
        SCOPED_TRACE(int(status));
        device.status = status;
        // Would turn up in the list if the store were read under one of these statuses.
        device.stored = { coreMergeDevice("hidden", 600, 1200) };
        make(false, false);
        test::runTask(manager->refreshEvents());
        EXPECT_TRUE(manager->events().empty());
        ASSERT_EQ(manager->integrations().size(), 2u);
        EXPECT_FALSE(manager->integrations()[0].isConnected);
        EXPECT_FALSE(manager->integrations()[1].isConnected);
        EXPECT_FALSE(manager->hasConnectedCalendar());
    }
    EXPECT_EQ(device.requests, 0);
    EXPECT_TRUE(device.windows.isEmpty());
    // Without tokens not even /token is contacted.
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(CoreCalendarManagerTest, ARefreshMergesBothSourcesAndARefreshTokenIsEnoughForGoogle)
{
    device.stored = {
        coreMergeDevice("Standup", 3600, 5400),
        coreMergeDevice("Design", 7200, 9000, QStringLiteral("https://zoom.us/j/5")),
    };
    // Starts in seconds from now are 3600 and 7200 on the device, and 3899, 7500, -5400, -7260 and
    // 1800 from Google. -7260 is beyond the 7200 s limit and 3899 merges into 3600, which leaves
    // five events.
    serveGoogle({
        coreMergeGoogle("Standup", 3600 + 299),
        coreMergeGoogle("Design", 7200 + 300),
        coreMergeGoogle("Started 90 min ago", -90 * 60),
        coreMergeGoogle("Started 121 min ago", -121 * 60),
        coreMergeGoogle("Offsite", 1800, R"(,"location":"Building 2, https://meet.google.com/off-site")"),
    });
    make(false, true);
    // Attached before the refresh so that it sees both changes, to loading and back.
    QSignalSpy loading(manager.get(), &CC::CalendarManager::isLoadingChanged);
    test::runTask(manager->refreshEvents());

    // Google's events have no end: one is kept until two hours past its start.
    EXPECT_EQ(
        titles(manager->events()), QStringList({ "Started 90 min ago", "Offsite", "Standup", "Design", "Design" }));
    // The Apple "Standup" starts first and stays; Google's 299 s later is the
    // same meeting, the "Design" 300 s later another.
    EXPECT_EQ(manager->events()[2].source, CalendarSource::apple);
    EXPECT_EQ(manager->events()[2].calendarColor, 0xff808080u);
    EXPECT_EQ(manager->events()[4].source, CalendarSource::google);
    EXPECT_EQ(manager->events()[1].location, QStringLiteral("Building 2, https://meet.google.com/off-site"));
    // The link is picked out of the location text, which itself stays whole.
    EXPECT_EQ(manager->events()[1].meetingLink, QStringLiteral("https://meet.google.com/off-site"));
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(loading.count(), 2);
    // First the refresh token is traded at /token, then the events are fetched with the result.
    ASSERT_EQ(google.requestCount(), 2u);
    EXPECT_EQ(google.requests().front().path, "/token");

    const std::vector<CalendarIntegration> rows {
        { QStringLiteral("apple"), CalendarSource::apple, true, QStringLiteral("System Calendar") },
        { QStringLiteral("google"), CalendarSource::google, true, QStringLiteral("Google Calendar") },
    };
    EXPECT_EQ(manager->integrations(), rows);
    EXPECT_TRUE(manager->hasConnectedCalendar());
}

TEST_F(CoreCalendarManagerTest, AFailingSourceIsLoggedAndTheOtherStillListed)
{
    // One source's error is logged with its own text and doesn't end the refresh, so Google's
    // event still arrives.
    device.queryFailure = QStringLiteral("store locked");
    serveGoogle({ coreMergeGoogle("Review", 600) });
    make(true, false);
    test::LogCapture log(".Calendar");
    test::runTask(manager->refreshEvents());
    EXPECT_EQ(titles(manager->events()), QStringList({ "Review" }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Apple Calendar error: store locked")))
        << log.lines().join('\n').toStdString();
    // The stored access token hasn't expired, so the event request is the only one.
    EXPECT_EQ(google.requestCount(), 1u);

    device.queryFailure.clear();
    device.stored = { coreMergeDevice("Local", 600, 1200) };
    google.on("GET", GoogleAuthManager::eventsPath.toStdString(),
        [](const auto&) { return FakeHttpServer::Response::json(500, "down"); });
    test::runTask(manager->refreshEvents());
    // "Review" came from the first refresh and is gone: a source that fails now doesn't keep its
    // earlier events in the list.
    EXPECT_EQ(titles(manager->events()), QStringList({ "Local" }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Google Calendar error: Calendar API error (500): down")))
        << log.lines().join('\n').toStdString();
    // A server error leaves the account connected; the tokens aren't given up for it.
    EXPECT_TRUE(googleAuth->isConnected());
}

TEST_F(CoreCalendarManagerTest, FilteredEventsFollowTheArgumentElseTheSetting)
{
    device.stored = {
        coreMergeDevice("Call", 600, 1200, QStringLiteral("https://zoom.us/j/1")),
        coreMergeDevice("Lunch", 1800, 3600),
    };
    // No Google tokens, so the list holds just the two device events, of which only "Call" has a
    // link.
    make(false, false);
    test::runTask(manager->refreshEvents());
    ASSERT_EQ(manager->events().size(), 2u);

    struct Case {
        const char* name;
        std::optional<bool> stored;
        bool storedAsText;
        std::optional<bool> argument;
        QStringList shown;
    };
    // The argument wins over the setting, and the setting over a default of true. The text "false"
    // is no Bool and falls back to that default, so "Lunch" stays hidden; read as false, it would
    // be shown.
    const Case cases[] = {
        { "no setting, no argument", std::nullopt, false, std::nullopt, { "Call" } },
        { "the setting false", false, false, std::nullopt, { "Call", "Lunch" } },
        { "the setting true", true, false, std::nullopt, { "Call" } },
        { "the setting not a Bool", std::nullopt, true, std::nullopt, { "Call" } },
        { "the argument false whatever the setting", true, false, false, { "Call", "Lunch" } },
        { "the argument true whatever the setting", false, false, true, { "Call" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's value, which would otherwise carry over into a row that stores
        // nothing.
        defaults.remove(CC::CalendarManager::showOnlyMeetingsKey);
        if (c.stored)
            defaults.setBool(CC::CalendarManager::showOnlyMeetingsKey, *c.stored);
        if (c.storedAsText)
            defaults.setString(CC::CalendarManager::showOnlyMeetingsKey, QStringLiteral("false"));
        // The events aren't refreshed between rows, so a changed setting has to take effect on the
        // next call by itself. The count must agree with the list for the same argument.
        EXPECT_EQ(titles(manager->filteredEvents(c.argument)), c.shown);
        EXPECT_EQ(manager->filteredEventCount(c.argument), c.shown.size());
    }
}

} // namespace
} // namespace corvane
