// The desktop calendar source against the installed Evolution Data Server,
// on a private session bus in a temporary home, and against a bus with no
// calendar store at all.
#include "platform/calendar/EdsCalendarSource.h"

#include "tests/support/PrivateEds.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Status = DeviceCalendarAuthorizationStatus;

// Generous: the store's first start under a loaded machine; a passing run
// takes a fraction of it.
constexpr int storeWaitMs = 30000;

// Rounds down to the minute: second 1000 becomes 1000 - 40 = 960. The result can therefore lie up
// to 59 seconds before the requested time, and it carries no milliseconds, which calendar text
// could not hold and the equality checks would trip over.
QDateTime wholeMinute(qint64 secsFromNow)
{
    const qint64 at = QDateTime::currentSecsSinceEpoch() + secsFromNow;
    return QDateTime::fromSecsSinceEpoch(at - at % 60);
}

// Matches the whole title and keeps the source's order, which the checks on recurring events
// depend on.
QList<DeviceCalendarEvent> titled(const QList<DeviceCalendarEvent>& events, const QString& title)
{
    QList<DeviceCalendarEvent> out;
    for (const DeviceCalendarEvent& event : events)
        if (event.title == title)
            out << event;
    return out;
}

// A failed assertion returns from this helper alone; the calling test is marked as failed but
// continues.
void put(test::PrivateEds& store, const QString& vevent)
{
    QString error;
    ASSERT_TRUE(store.put(vevent, &error)) << error.toStdString();
}

TEST(EdsCalendarSource, ReadsTheDesktopCalendarsWithRecurrencesExpanded)
{
    CORVANE_REQUIRE_EMPTY_PRIVATE_EDS(store);
    // Ten minutes ahead, so the meeting still lies in the future when the query window opens at
    // the current time.
    const QDateTime meeting = wholeMinute(10 * 60);
    put(*store,
        test::PrivateEds::vevent(QStringLiteral("meeting-1"), QStringLiteral("Design review"), meeting, 30,
            QStringLiteral("LOCATION:Room 4\nDESCRIPTION:Agenda: the new dashboard\n"
                           "URL:https://meet.google.com/abc-defg-hij\n"
                           "ATTENDEE;CN=Dana Reyes:mailto:dana@example.com\n"
                           "ATTENDEE:mailto:noname@example.com")));
    // Daily at this time from yesterday, five times: yesterday's, today's
    // (later this hour) and three more.
    const QDateTime daily = wholeMinute(-24 * 3600 + 20 * 60);
    put(*store,
        test::PrivateEds::vevent(QStringLiteral("standup-1"), QStringLiteral("Standup"), daily, 15,
            QStringLiteral("RRULE:FREQ=DAILY;COUNT=5")));
    // An all-day event carries dates without times, and its end date is exclusive: tomorrow to the
    // day after is a single day.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    put(*store,
        QStringLiteral("BEGIN:VEVENT\r\nUID:holiday-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:%1\r\n"
                       "DTEND;VALUE=DATE:%2\r\nSUMMARY:Company holiday\r\nEND:VEVENT\r\n")
            .arg(tomorrow.toString(QStringLiteral("yyyyMMdd")),
                tomorrow.addDays(1).toString(QStringLiteral("yyyyMMdd"))));

    EdsCalendarSource source;
    // qWaitFor keeps the event loop running while it polls, so notices posted to this thread can
    // arrive. The query further down does not wait again, so the events must be readable as soon
    // as full access is reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.authorizationStatus() == Status::fullAccess; }, storeWaitMs))
        << "status " << int(source.authorizationStatus());
    EXPECT_TRUE(source.hasDeviceCalendars());
    EXPECT_TRUE(test::runTask(source.requestFullAccess())) << "granted without a prompt";

    const QDateTime now = QDateTime::currentDateTime();
    const QList<DeviceCalendarEvent> week = source.events(now, now.addSecs(168 * 3600));
    const QList<DeviceCalendarEvent> meetings = titled(week, QStringLiteral("Design review"));
    // Asserted, not just expected, because front() on an empty list is undefined.
    ASSERT_EQ(meetings.size(), 1);
    const DeviceCalendarEvent& review = meetings.front();
    EXPECT_EQ(review.identifier, QStringLiteral("meeting-1"));
    EXPECT_EQ(review.startDate, meeting);
    EXPECT_EQ(review.endDate, meeting.addSecs(30 * 60));
    EXPECT_FALSE(review.isAllDay);
    EXPECT_EQ(review.location, QStringLiteral("Room 4"));
    EXPECT_EQ(review.notes, QStringLiteral("Agenda: the new dashboard"));
    EXPECT_EQ(review.url, QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")));
    EXPECT_TRUE(review.hasCalendar);
    EXPECT_EQ(review.calendarTitle, test::PrivateEds::calendarTitle());
    ASSERT_TRUE(review.attendees.has_value());
    ASSERT_EQ(review.attendees->size(), 2);
    EXPECT_EQ(review.attendees->at(0).name, QStringLiteral("Dana Reyes"));
    // An attendee without a CN has no name; the mail address is not put in its place.
    EXPECT_FALSE(review.attendees->at(1).name.has_value());

    // The past one is outside the window; four are still to come.
    const QList<DeviceCalendarEvent> standups = titled(week, QStringLiteral("Standup"));
    ASSERT_EQ(standups.size(), 4);
    // The first occurrence began 23 hours 40 minutes ago and is left out, so index 0 holds the
    // second one, one day after `daily`, and index 3 holds the fifth, four days after it.
    for (int day = 0; day < 4; ++day) {
        ASSERT_TRUE(standups[day].startDate.has_value());
        EXPECT_EQ(standups[day].startDate->toSecsSinceEpoch(), daily.toSecsSinceEpoch() + 86400 * (day + 1));
    }

    const QList<DeviceCalendarEvent> holidays = titled(week, QStringLiteral("Company holiday"));
    ASSERT_EQ(holidays.size(), 1);
    EXPECT_TRUE(holidays.front().isAllDay);
    // An all-day event starts at midnight in local time, whatever the zone of the machine.
    EXPECT_EQ(holidays.front().startDate, QDateTime(tomorrow, QTime(0, 0)));

    // A window that ends before a meeting starts leaves it out.
    EXPECT_TRUE(titled(source.events(now, meeting.addSecs(-60)), QStringLiteral("Design review")).isEmpty());
}

TEST(EdsCalendarSource, AChangeInTheStoreIsToldAndRead)
{
    CORVANE_REQUIRE_EMPTY_PRIVATE_EDS(store);
    const QDateTime start = wholeMinute(2 * 3600);
    put(*store, test::PrivateEds::vevent(QStringLiteral("edit-1"), QStringLiteral("Planning"), start, 60));

    EdsCalendarSource source;
    const QDateTime now = QDateTime::currentDateTime();
    // Queries the source anew on each call, while the window stays fixed because `now` was taken
    // once.
    const auto read = [&](const QString& title) { return titled(source.events(now, now.addDays(7)), title); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !read(QStringLiteral("Planning")).isEmpty(); }, storeWaitMs));

    // Attached after the first version could be read, so notices delivered before then are not
    // counted.
    QSignalSpy told(&source, &DeviceCalendarSource::changed);
    // The same UID makes this an edit of the stored event, not a second one, which is why the old
    // title must be gone below.
    put(*store,
        test::PrivateEds::vevent(
            QStringLiteral("edit-1"), QStringLiteral("Planning (moved)"), start.addSecs(1800), 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !read(QStringLiteral("Planning (moved)")).isEmpty(); }, storeWaitMs));
    // The worker keeps the new events before its notice reaches this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.count() >= 1; }, storeWaitMs));
    EXPECT_TRUE(read(QStringLiteral("Planning")).isEmpty());
    EXPECT_EQ(read(QStringLiteral("Planning (moved)")).front().startDate, start.addSecs(1800));

    // A fresh UID covers the other kind of change: an event added while the source is already
    // watching.
    put(*store, test::PrivateEds::vevent(QStringLiteral("new-1"), QStringLiteral("Added later"), start, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !read(QStringLiteral("Added later")).isEmpty(); }, storeWaitMs));
}

TEST(EdsCalendarSource, WithoutACalendarStoreThereIsNoDesktopCalendar)
{
    test::EmptySessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.error().toStdString();
    EdsCalendarSource::Options options;
    // Set explicitly because the elapsed time is compared with it below. Five seconds is wide
    // enough to tell an answer from the bus apart from a wait that ran out.
    options.accessWaitMs = 5000;
    EdsCalendarSource source(options);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return source.authorizationStatus() == Status::noDesktopCalendar; }, storeWaitMs));
    EXPECT_FALSE(source.hasDeviceCalendars());
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(source.events(now, now.addDays(7)).isEmpty());
    // Asking tries the bus again and hears the same answer, without waiting out its bound.
    QElapsedTimer asked;
    asked.start();
    EXPECT_FALSE(test::runTask(source.requestFullAccess()));
    EXPECT_LT(asked.elapsed(), options.accessWaitMs);
    EXPECT_EQ(source.authorizationStatus(), Status::noDesktopCalendar);
}

// Takes every call and never answers, as a hung service would.
class SilentService final : public QDBusVirtualObject {
public:
    // Returning true tells Qt the call was handled, so no error reply goes out and the caller is
    // left waiting. Qt runs this in the thread the object lives in, so the count rises only while
    // that thread's event loop runs.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    int calls = 0;
};

TEST(EdsCalendarSource, AHungCalendarServiceNeverHoldsTheCaller)
{
    test::EmptySessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.error().toStdString();
    // Names this connection within Qt; the disconnect at the end must use the same name.
    const QString name = QStringLiteral("corvane-hung-registry");
    // Declared outside the block so that it outlives its registration on the connection.
    SilentService silent;
    {
        QDBusConnection hung = QDBusConnection::connectToBus(bus.address(), name);
        ASSERT_TRUE(hung.isConnected());
        // Owning the registry's well-known name steers the source's lookup to the silent object.
        ASSERT_TRUE(hung.registerService(QStringLiteral("org.gnome.evolution.dataserver.Sources5")));
        // SubPath covers the whole tree below the root, so a call arrives whichever object path it
        // names.
        ASSERT_TRUE(hung.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath));

        EdsCalendarSource::Options options;
        options.accessWaitMs = 300;
        QElapsedTimer held;
        held.start();
        {
            // Held by pointer in its own block so that its destruction can be timed on its own.
            auto source = std::make_unique<EdsCalendarSource>(options);
            // Waits until a call is really pending; before that, the checks below would say
            // nothing about a hung service.
            ASSERT_TRUE(QTest::qWaitFor([&] { return silent.calls > 0; }, storeWaitMs)) << "the registry was asked";
            // Leaves startup out of the measurement. The 2000 ms limit then covers the status, the
            // event query and one access request bounded at 300 ms.
            held.restart();
            EXPECT_EQ(source->authorizationStatus(), Status::notDetermined);
            const QDateTime now = QDateTime::currentDateTime();
            EXPECT_TRUE(source->events(now, now.addDays(7)).isEmpty());
            EXPECT_FALSE(test::runTask(source->requestFullAccess())) << "the bounded wait ends it";
            EXPECT_LT(held.elapsed(), 2000);
            // Last statement before the block closes, so the time read after the brace is that of
            // destroying the source with its call still unanswered.
            held.restart();
        }
        // Stopping cancels the call that waits on the service.
        EXPECT_LT(held.elapsed(), 2500);
        hung.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    // The handle has gone out of scope by now, so the named connection can be dropped.
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace corvane
