/*
 * Drives the Apple calendar manager against a fake device calendar and a fake clock. The
 * asynchronous fetches ask for access if it is undecided, then read a time window and return it in
 * start order; the lookups for the current and the next meeting answer at once without asking. The
 * fake counts access requests and records the queried windows, so a test can tell an empty answer
 * from a store that wasn't read. The fixture's time zone matters because the window for today runs
 * between local midnights.
 */
#include "core/calendar/corelayer/AppleCalendarManager.h"

#include "core/calendar/corelayer/AppleCalendarError.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/calendar/corelayer/CoreCalendarTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::errorAs;
using CoreAppleStatus = DeviceCalendarAuthorizationStatus;

// This is 10:00 in Berlin, so local and UTC midnights fall on different moments.
const QDateTime kCoreAppleNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Offsets are seconds from kCoreAppleNow. The title doubles as the identifier, so two events with
// one title would share it.
DeviceCalendarEvent coreAppleEvent(
    const char* title, qint64 startOffset, std::optional<qint64> endOffset, std::optional<QString> location = {})
{
    DeviceCalendarEvent event;
    event.identifier = QString::fromUtf8(title);
    event.title = QString::fromUtf8(title);
    event.startDate = kCoreAppleNow.addSecs(startOffset);
    if (endOffset)
        event.endDate = kCoreAppleNow.addSecs(*endOffset);
    event.location = std::move(location);
    return event;
}

// The manager holds pointers to the fakes and is declared after them: members are destroyed in
// reverse order, so it goes first.
class CoreAppleCalendarTest : public ::testing::Test {
protected:
    CoreAppleCalendarTest()
        : manager(CoreCalendar::AppleCalendarManager::Options { &device, &clock })
    {
    }

    // Keeps the order it is given, so comparing the result also checks the sorting.
    QStringList titles(const QList<CoreCalendar::AppleCalendarEvent>& events) const
    {
        QStringList out;
        for (const auto& event : events)
            out << event.title;
        return out;
    }

    test::ScopedTimeZone zone { "Europe/Berlin" };
    test::FakeDeviceCalendar device;
    test::FakeClock clock { kCoreAppleNow };
    CoreCalendar::AppleCalendarManager manager;
};

TEST_F(CoreAppleCalendarTest, StatusesAreDescribedAndDeniedOrRestrictedCountAsRefused)
{
    struct Case {
        CoreAppleStatus status;
        const char* text;
        bool full;
        bool denied;
    };
    // Write-only access is neither full access nor a refusal, and a value outside the named
    // statuses is described as unknown instead of being counted as denied.
    const Case cases[] = {
        { CoreAppleStatus::notDetermined, "notDetermined", false, false },
        { CoreAppleStatus::restricted, "restricted", false, true },
        { CoreAppleStatus::denied, "denied", false, true },
        { CoreAppleStatus::fullAccess, "authorized", true, false },
        { CoreAppleStatus::writeOnly, "writeOnly", false, false },
        { static_cast<CoreAppleStatus>(7), "unknown", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        device.status = c.status;
        EXPECT_EQ(manager.authorizationStatusDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(manager.hasFullAccess(), c.full);
        EXPECT_EQ(manager.isAccessDenied(), c.denied);
        // Looking asks nothing.
        EXPECT_FALSE(manager.currentMeetingEvent(5).has_value());
    }
    EXPECT_EQ(device.requests, 0);
}

TEST_F(CoreAppleCalendarTest, FetchesAskForAccessAndReadOnTheCallingThread)
{
    device.stored = { coreAppleEvent("later", 7200, 9000), coreAppleEvent("sooner", 600, 1200) };
    device.status = CoreAppleStatus::notDetermined;
    {
        SCOPED_TRACE("refused");
        // A refusal ends in accessDenied before the store is read, hence no recorded window.
        device.grants = false;
        const auto error = errorAs<CoreCalendar::AppleCalendarError>(test::failureOf(manager.fetchEvents(168)));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), CoreCalendar::AppleCalendarError::Case::accessDenied);
        EXPECT_TRUE(device.windows.isEmpty());
    }
    {
        SCOPED_TRACE("the request itself fails");
        // An error raised by the request reaches the caller with its own type and isn't turned
        // into accessDenied.
        device.requestError = std::make_exception_ptr(std::runtime_error("store gone"));
        EXPECT_THROW(test::runTask(manager.fetchEvents(168)), std::runtime_error);
        device.requestError = nullptr;
    }
    {
        SCOPED_TRACE("granted");
        // Set back to undecided so that the fetch has to ask again, this time with a yes.
        device.status = CoreAppleStatus::notDetermined;
        device.grants = true;
        // "later" is stored first, so the expected order depends on sorting by start. The argument
        // is in hours: 3 gives a window of 10800 s from now.
        EXPECT_EQ(titles(test::runTask(manager.fetchEvents(3))), QStringList({ "sooner", "later" }));
        ASSERT_EQ(device.windows.size(), 1);
        EXPECT_EQ(device.windows.first(), qMakePair(kCoreAppleNow, kCoreAppleNow.addSecs(3 * 3600)));
        EXPECT_FALSE(device.offMainThread);
    }
    {
        SCOPED_TRACE("today, from local midnight to the next");
        device.windows.clear();
        test::runTask(manager.fetchTodayEvents());
        ASSERT_EQ(device.windows.size(), 1);
        // Berlin is at UTC+1 on this date, so 2 March runs from 23:00 UTC on the 1st to 23:00 UTC
        // on the 2nd.
        EXPECT_EQ(device.windows.first().first, QDateTime(QDate(2026, 3, 1), QTime(23, 0), Qt::UTC));
        EXPECT_EQ(device.windows.first().second, QDateTime(QDate(2026, 3, 2), QTime(23, 0), Qt::UTC));
    }
    // One request for each of the first three steps; with access granted, the fetch for today asks
    // for nothing more.
    EXPECT_EQ(device.requests, 3);
}

TEST_F(CoreAppleCalendarTest, TheCurrentMeetingCountsTheLookbackAndPrefersALink)
{
    struct Case {
        const char* name;
        QList<DeviceCalendarEvent> events;
        // Minutes by which a start may still lie ahead of now.
        int lookback;
        std::optional<const char*> found;
    };
    // Both limits are inclusive: with 5, a start 300 s ahead counts and one 301 s ahead doesn't,
    // while an end at 0 s counts and one at -1 s doesn't. A link outranks an earlier start, so
    // "call" at +120 s beats "plain" at -600 s.
    const Case cases[] = {
        { "starts in exactly five minutes", { coreAppleEvent("soon", 300, 1800) }, 5, "soon" },
        { "starts in five minutes and a second", { coreAppleEvent("soon", 301, 1800) }, 5, std::nullopt },
        { "ends exactly now", { coreAppleEvent("ending", -1800, 0) }, 5, "ending" },
        { "ended a second ago", { coreAppleEvent("ended", -1800, -1) }, 5, std::nullopt },
        { "no lookback: only a running one", { coreAppleEvent("soon", 60, 1800), coreAppleEvent("running", -60, 600) },
            0, "running" },
        { "the one with a link wins though later",
            { coreAppleEvent("plain", -600, 600),
                coreAppleEvent("call", 120, 1800, QStringLiteral("https://zoom.us/j/1")) },
            5, "call" },
        { "without links the first", { coreAppleEvent("first", -600, 600), coreAppleEvent("second", -60, 600) }, 5,
            "first" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.stored = c.events;
        const auto found = manager.currentMeetingEvent(c.lookback);
        EXPECT_EQ(found ? std::optional<QString>(found->title) : std::nullopt,
            c.found ? std::optional<QString>(QString::fromUtf8(*c.found)) : std::nullopt);
    }
}

TEST_F(CoreAppleCalendarTest, TheNextMeetingStartsAfterNowAndMayHaveItsLinkInTheStructuredLocation)
{
    DeviceCalendarEvent room = coreAppleEvent("room", 1800, 3600);
    room.structuredLocationTitle = QStringLiteral("Huddle https://meet.google.com/abc-defg-hij");
    // The soonest start after now, so it would compete for the answer if all-day events weren't
    // skipped.
    DeviceCalendarEvent allDay = coreAppleEvent("holiday", 60, 86400);
    allDay.isAllDay = true;
    // "now" starts at 0 s and so isn't next. Of the others, "room" at 1800 s beats "plain" at 600
    // s because its structured location holds a link.
    device.stored = { coreAppleEvent("now", 0, 1800), allDay, coreAppleEvent("plain", 600, 1200), room };
    const auto next = manager.nextMeetingEvent(2);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->title, QStringLiteral("room"));
    EXPECT_EQ(next->meetingLink(), QStringLiteral("https://meet.google.com/abc-defg-hij"));

    device.stored = { coreAppleEvent("now", 0, 1800), coreAppleEvent("plain", 600, 1200) };
    EXPECT_EQ(manager.nextMeetingEvent(2)->title, QStringLiteral("plain"));
    device.stored = { coreAppleEvent("now", 0, 1800) };
    EXPECT_FALSE(manager.nextMeetingEvent(2).has_value());
    // The store still holds a fitting event, so the empty answer comes from the status alone.
    device.status = CoreAppleStatus::denied;
    device.stored = { coreAppleEvent("plain", 600, 1200) };
    EXPECT_FALSE(manager.nextMeetingEvent(2).has_value());
    EXPECT_EQ(device.requests, 0);
}

TEST_F(CoreAppleCalendarTest, RequestAndOpenSettingsOnlyAsks)
{
    device.status = CoreAppleStatus::notDetermined;
    device.requestError = std::make_exception_ptr(std::runtime_error("no store"));
    manager.requestAccessAndOpenSettings();
    // Gives the event loop a turn, so that queued work can run and an escaping error can surface
    // before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(device.requests, 1);
}

} // namespace
} // namespace corvane
