/*
 * Runs a NotificationManager against a fake notification server on a private D-Bus session bus and
 * checks what is posted, when reminders fall due and which answers reach the callbacks. Manager
 * and server are separate clients of that bus, so notices and answers travel as messages and tests
 * have to wait for them, or call settle before they claim that nothing came. Reminders follow the
 * fake clock: advance moves time and timers together, setNow moves the wall clock alone, as during
 * sleep. Nothing is posted until permission has been requested with a server running, which grant
 * does. Answers are tested directly through handleResponse and also as signals from the server.
 */
#include "app/meetings/NotificationManager.h"

#include "platform/power/SleepWatcher.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeNotificationService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {
namespace {

// The identifier of a reminder is this prefix and its key: the key "early" gives
// "meeting-reminder-early".
const QString kReminderPrefix = QStringLiteral("meeting-reminder-");

// The manager on a private session bus with a fake clock; the desktop's
// notification server comes and goes as each test needs.
class NotificationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at this point and the test body does not run, but TearDown does.
        // It must therefore cope with an empty manager, desktop and connection name.
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
        // Qt keeps connections by name for the whole process, so each test needs a name of its own
        // to get a new connection and not an earlier one.
        connectionName = QStringLiteral("notify-client-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        client = QDBusConnection::connectToBus(bus.address(), connectionName);
        ASSERT_TRUE(client.isConnected());
        NotificationManager::Options options;
        // Asked through a lambda so that a test can move the application between foreground and
        // background by setting active.
        options.isApplicationActive = [this] { return active; };
        options.clock = &clock;
        options.sleepWatcher = &sleep;
        manager = std::make_unique<NotificationManager>(client, options);
        manager->onTakeNotesPressed = [this] { taken << QStringLiteral("take"); };
        manager->onPrepareNotesPressed = [this](const QString& title, const QDateTime& start) {
            // Written in UTC with milliseconds, so the expected strings do not depend on the time
            // zone of the machine.
            prepared << title + QStringLiteral(" @ ") + start.toUTC().toString(Qt::ISODateWithMs);
        };
        // The manager is sender and context at once, so the connection ends with it. Failed
        // deliveries are recorded too, marked with " (failed)".
        QObject::connect(manager.get(), &NotificationManager::notificationSent, manager.get(),
            [this](const QString& identifier, bool ok) { sent << identifier + (ok ? "" : " (failed)"); });
    }
    void TearDown() override
    {
        // The manager goes first, as it uses the connection, the clock and the sleep watcher. The
        // client handle is then replaced by an unconnected one, so that no copy of it is held here
        // when the named connection is closed.
        manager.reset();
        desktop.reset();
        client = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName);
    }

    void startDesktop(
        QStringList capabilities = { QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound") })
    {
        // The new server is built before the pointer lets go of an earlier one. A test that
        // restarts the server has to stop the old one first, so that the service name is free.
        desktop = std::make_unique<FakeNotificationService>(bus.address(), std::move(capabilities));
        ASSERT_TRUE(desktop->isRegistered());
    }
    void grant(QStringList capabilities = { QStringLiteral("actions"), QStringLiteral("body") })
    {
        startDesktop(std::move(capabilities));
        // Permission depends on the server, so the server must be up before the request; runTask
        // sees the request through to its end.
        runTask(manager->requestPermission());
        ASSERT_TRUE(manager->hasNotificationPermission());
    }
    // Shown by the server, and its answers handled here: the server keeps a
    // notice before its reply reaches the manager.
    bool waitForShown(int count)
    {
        // The count is a total and not a number of new notices. The desktop's list begins anew
        // with each server, while sent runs on for the whole test and includes failures.
        return waitUntil([&] { return desktop->notifications.size() >= count && sent.size() >= count; });
    }
    // Schedules a reminder and lets it fall due; returns the server's id.
    uint deliverReminder(const QString& key, const QString& title, qint64 minutes = 5)
    {
        // Delivery comes 30 s after the nominal reminder time. With 5 minutes the start is 310 s
        // away, and 310 - 300 + 30 = 40, so the 40'000 ms below land exactly on the delivery. The
        // number of minutes cancels out, so this holds for other values too.
        const QDateTime start = clock.now().addSecs(minutes * 60 + 10);
        const qsizetype before = desktop->notifications.size();
        manager->scheduleMeetingReminder(key, title, start, minutes);
        clock.advance(40'000);
        // A return of 0 means that the notice never came; callers that go on to use the id check
        // for it first.
        if (!waitForShown(int(before) + 1))
            return 0;
        return desktop->notifications.back().id;
    }
    // Every message sent so far from `from` has reached the bus and been
    // passed on before this returns.
    static void roundTrip(QDBusConnection from)
    {
        // A blocking call to the bus itself. The bus takes the messages of one connection in
        // order, so its reply shows that the earlier ones are through.
        from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    }
    // What the server and the bus sent so far has been handled here.
    void settle()
    {
        // The server comes first, so that its signals are on the bus before the client's round
        // trip. The other way round, a late signal could arrive after the events have been
        // processed.
        if (desktop)
            desktop->flush();
        roundTrip(client);
        QCoreApplication::processEvents();
        // A second pass for work that the first one may have queued.
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the clients that talk over it.
    PrivateBus bus;
    QString connectionName;
    QDBusConnection client { QString() };
    FakeClock clock;
    // A connection name that was never opened: no real sleep signal can come in, and tests emit
    // woke themselves.
    SleepWatcher sleep { QDBusConnection(QStringLiteral("corvane-no-system-bus")) };
    bool active = false;
    std::unique_ptr<NotificationManager> manager;
    std::unique_ptr<FakeNotificationService> desktop;
    QStringList taken;
    QStringList prepared;
    QStringList sent;
};

// ---- Permission and posting

TEST_F(NotificationManagerTest, WithoutAServerNothingIsGrantedOrPosted)
{
    LogCapture log(".App");
    QSignalSpy changes(manager.get(), &NotificationManager::hasNotificationPermissionChanged);
    runTask(manager->requestPermission());
    EXPECT_FALSE(manager->hasNotificationPermission());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Notification permission: denied")));
    // The permission was false before and stays false, so a refusal is logged but signals no
    // change.
    EXPECT_EQ(changes.count(), 0);

    // A server that comes later changes nothing until permission is asked again.
    startDesktop();
    manager->postTranscriptionReady(QStringLiteral("Standup"), 3);
    manager->postTranscriptionFailed(QStringLiteral("Standup"), QStringLiteral("x"));
    manager->scheduleMeetingReminder(QStringLiteral("a"), QStringLiteral("Standup"), clock.now().addSecs(600), 5);
    // A reminder asked for without permission is not even remembered, so a later grant cannot
    // bring it back.
    EXPECT_TRUE(manager->pendingReminderKeys().isEmpty());
    clock.advance(600'000);
    // Looking for the absence of notices makes sense only after messages under way have arrived.
    settle();
    EXPECT_TRUE(desktop->notifications.isEmpty());
    EXPECT_TRUE(sent.isEmpty());

    runTask(manager->requestPermission());
    EXPECT_TRUE(manager->hasNotificationPermission());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Notification permission: granted")));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
}

TEST(NotificationManagerPermission, AFailedRequestIsLoggedAsAnError)
{
    LogCapture log(".App");
    FakeClock clock;
    SleepWatcher sleep { QDBusConnection(QStringLiteral("corvane-no-system-bus")) };
    // Here the connection itself is dead, unlike a live bus without a server. That is reported as
    // an error and not as a denied permission. The options are given by position, so their order
    // matters: activity, clock, sleep watcher.
    NotificationManager manager(
        QDBusConnection(QStringLiteral("corvane-no-session-bus")), { [] { return false; }, &clock, &sleep });
    runTask(manager.requestPermission());
    EXPECT_FALSE(manager.hasNotificationPermission());
    const QStringList lines = log.lines();
    // A single line, so no "denied" message is logged beside the error.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Failed to request notification permission: ")));
    EXPECT_EQ(log.levelOf(lines.front()), QtCriticalMsg);
    // Has no permission to post and no bus to post to; the call just has to return.
    manager.postTranscriptionReady(QStringLiteral("Standup"), 3);
}

TEST_F(NotificationManagerTest, TranscriptionNoticesOnlyWhileTheAppIsInTheBackground)
{
    grant();
    active = true;
    manager->postTranscriptionReady(QStringLiteral("Ignored While Active"), 1);
    active = false;
    // The identifier is built from the title: letters become lower case, spaces become dashes and
    // other characters stay. "Weekly Team Sync" ends in "weekly-team-sync", while the brackets and
    // the ampersand of the next title are kept.
    manager->postTranscriptionReady(QStringLiteral("Weekly Team Sync"), 42);
    manager->postTranscriptionFailed(QStringLiteral("Design <Review> & Notes"), QStringLiteral("Network down"));
    ASSERT_TRUE(waitForShown(2));
    // Requests go out in order: the active one would have come first.
    EXPECT_EQ(sent,
        (QStringList { QStringLiteral("transcription-complete-weekly-team-sync"),
            QStringLiteral("transcription-failed-design-<review>-&-notes") }));

    const auto& ready = desktop->notifications.at(0);
    EXPECT_EQ(ready.appName, QStringLiteral("Corvane"));
    // Zero asks the server for a new notice; another value would replace the notice with that id.
    EXPECT_EQ(ready.replacesId, 0u);
    EXPECT_EQ(ready.summary, QStringLiteral("Transcription Ready"));
    EXPECT_EQ(ready.body, QStringLiteral("\"Weekly Team Sync\" — 42 words transcribed"));
    // This server does offer buttons, so the list is empty because a transcription notice has
    // none.
    EXPECT_TRUE(ready.actions.isEmpty());
    // 1 is normal urgency, and the failure notice below uses it as well; the two differ in their
    // sound.
    EXPECT_EQ(ready.hints.value(QStringLiteral("urgency")).toInt(), 1);
    // The sound hint is sent although this server did not list sound among its capabilities.
    EXPECT_EQ(ready.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    // -1 leaves it to the server how long the notice stays.
    EXPECT_EQ(ready.expireTimeout, -1);

    const auto& failed = desktop->notifications.at(1);
    EXPECT_EQ(failed.summary, QStringLiteral("Transcription Failed"));
    // This server shows no markup, so the title stays as it is.
    EXPECT_EQ(failed.body, QStringLiteral("\"Design <Review> & Notes\" — Network down"));
    EXPECT_EQ(failed.hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(failed.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("dialog-warning"));
}

TEST_F(NotificationManagerTest, TheSameIdentifierReplacesTheEarlierNotice)
{
    grant({ QStringLiteral("body"), QStringLiteral("body-markup") });
    // Titles that differ only in case, or in spaces against dashes, meet.
    manager->postTranscriptionReady(QStringLiteral("Team Sync"), 1);
    // Posted without waiting for the notice before it. The second can name the id of the first
    // only because the manager holds it back until the server has answered the first.
    manager->postTranscriptionReady(QStringLiteral("team-sync"), 2);
    manager->postTranscriptionReady(QStringLiteral("Other"), 3);
    ASSERT_TRUE(waitForShown(3));
    const auto& shown = desktop->notifications;
    EXPECT_EQ(shown.at(0).replacesId, 0u);
    EXPECT_EQ(shown.at(1).replacesId, shown.at(0).id);
    EXPECT_EQ(shown.at(2).replacesId, 0u);
    EXPECT_NE(shown.at(2).id, shown.at(0).id);

    // A server that reads markup gets the title escaped.
    manager->postTranscriptionFailed(QStringLiteral("<b>Q&A</b>"), QStringLiteral("x"));
    ASSERT_TRUE(waitForShown(4));
    // The quotation marks that the manager puts around the title are escaped along with it, so
    // they arrive as entities too.
    EXPECT_EQ(shown.at(3).body, QStringLiteral("&quot;&lt;b&gt;Q&amp;A&lt;/b&gt;&quot; — x"));

    // Once the server has closed it, the identifier starts afresh.
    desktop->closeNotification(shown.at(0).id, 2);
    // The closing has to be handled before the next post, or the manager would still try to
    // replace the closed notice.
    settle();
    manager->postTranscriptionReady(QStringLiteral("Team Sync"), 4);
    ASSERT_TRUE(waitForShown(5));
    EXPECT_EQ(shown.at(4).replacesId, 0u);
}

// ---- Reminders

TEST_F(NotificationManagerTest, ReminderDeliveryTimesAndTitles)
{
    grant();
    struct Case {
        const char* name;
        qint64 startInSeconds;
        qint64 minutesBefore;
        // Empty when the reminder must not be scheduled at all.
        std::optional<qint64> dueInMs;
        QString title;
    };
    // Delivery is the start less the minutes plus 30 s, and it is planned only if that lies ahead.
    // 310 s and 5 minutes give 310 - 300 + 30 = 40 s, and 271 s leave 1 s. 270 s leave 0, so
    // nothing is planned. With 0 minutes, a start 20 s away gives 50 s.
    const Case cases[] = {
        { "five minutes ahead of a start 5 min 10 s away", 310, 5, 40'000, QStringLiteral("Meeting in 5 minutes") },
        { "reminder time 29 s past", 271, 5, 1'000, QStringLiteral("Meeting in 5 minutes") },
        { "reminder time 30 s past", 270, 5, std::nullopt, {} },
        { "reminder time long past", -3600, 5, std::nullopt, {} },
        { "starting now", 20, 0, 50'000, QStringLiteral("Meeting Starting Now") },
        { "one minute", 60, 1, 30'000, QStringLiteral("Meeting in 1 minute") },
        { "two minutes", 150, 2, 60'000, QStringLiteral("Meeting in 2 minutes") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted from the present time of the fake clock, which the rows before this one have
        // already moved on.
        const QDateTime start = clock.now().addSecs(c.startInSeconds);
        const qsizetype shownBefore = desktop->notifications.size();
        // The rows can share one key, because each ends with its reminder either delivered or
        // never planned.
        manager->scheduleMeetingReminder(QStringLiteral("k"), QStringLiteral("Planning"), start, c.minutesBefore);
        const std::optional<QDateTime> due = manager->reminderDeliveryTime(QStringLiteral("k"));
        if (!c.dueInMs) {
            EXPECT_FALSE(due);
            continue;
        }
        ASSERT_TRUE(due);
        EXPECT_EQ(clock.now().msecsTo(*due), *c.dueInMs);

        // Stops one millisecond short: the reminder must still be pending there and be gone with
        // the next step.
        clock.advance(*c.dueInMs - 1);
        EXPECT_EQ(manager->pendingReminderKeys(), QStringList { QStringLiteral("k") });
        clock.advance(1);
        ASSERT_TRUE(waitForShown(int(shownBefore) + 1));
        const auto& shown = desktop->notifications.back();
        EXPECT_EQ(shown.summary, c.title);
        EXPECT_EQ(shown.body, QStringLiteral("Planning"));
        // Actions are a flat list of keys and labels in turn. "default" stands for a click on the
        // notice itself and has an empty label because it is not a button.
        EXPECT_EQ(shown.actions,
            (QStringList { QStringLiteral("default"), QString(), QStringLiteral("PREPARE_NOTES"),
                QStringLiteral("Prepare Notes"), QStringLiteral("DISMISS"), QStringLiteral("Dismiss") }));
        EXPECT_TRUE(manager->pendingReminderKeys().isEmpty());
    }
}

TEST_F(NotificationManagerTest, CancelDropsOnlyThePendingReminder)
{
    grant();
    // Delivered before the others are planned, so that cancelling it later meets a notice already
    // on the screen.
    const uint delivered = deliverReminder(QStringLiteral("early"), QStringLiteral("Early"));
    ASSERT_NE(delivered, 0u);

    const QDateTime start = clock.now().addSecs(600);
    manager->scheduleMeetingReminder(QStringLiteral("late"), QStringLiteral("Late"), start, 5);
    manager->scheduleMeetingReminder(QStringLiteral("kept"), QStringLiteral("First plan"), start, 5);
    // The same key again: the newer plan replaces the pending one.
    manager->scheduleMeetingReminder(QStringLiteral("kept"), QStringLiteral("Second plan"), start.addSecs(60), 5);
    // The keys do not come in the order of scheduling: "late" was planned before "kept". Using
    // "kept" twice still gives one entry.
    EXPECT_EQ(manager->pendingReminderKeys(), (QStringList { QStringLiteral("kept"), QStringLiteral("late") }));

    manager->cancelMeetingReminders(QStringLiteral("late"));
    manager->cancelMeetingReminders(QStringLiteral("early")); // delivered: stays on screen
    manager->cancelMeetingReminders(QStringLiteral("never-scheduled"));
    EXPECT_EQ(manager->pendingReminderKeys(), QStringList { QStringLiteral("kept") });

    // An hour is well past all the plans, so a cancelled or replaced reminder that was still alive
    // would show up here.
    clock.advance(3600'000);
    ASSERT_TRUE(waitForShown(2));
    settle();
    ASSERT_EQ(desktop->notifications.size(), 2);
    EXPECT_EQ(desktop->notifications.back().body, QStringLiteral("Second plan"));
    // Cancelling the delivered reminder did not ask the server to close its notice.
    EXPECT_TRUE(desktop->closed.isEmpty());
    EXPECT_EQ(
        sent, (QStringList { kReminderPrefix + QStringLiteral("early"), kReminderPrefix + QStringLiteral("kept") }));
}

TEST_F(NotificationManagerTest, RemindersKeepTheirWallClockTimeAcrossSleep)
{
    grant();
    // Delivery is due after 310 - 300 + 30 = 40 s. 10 s awake and 20 s asleep leave 10 s, which
    // the steps of 9'999 ms and 1 ms below use up exactly.
    const QDateTime start = clock.now().addSecs(310);
    manager->scheduleMeetingReminder(QStringLiteral("a"), QStringLiteral("After a nap"), start, 5);
    clock.advance(10'000);
    // Asleep for 20 s: the wall clock moves on, the timers do not.
    clock.setNow(clock.now().addSecs(20));
    // On waking, the manager sets its timers by the wall clock again. Without that, the reminder
    // would come late by the 20 s of sleep.
    Q_EMIT sleep.woke();
    clock.advance(9'999);
    EXPECT_EQ(manager->pendingReminderKeys(), QStringList { QStringLiteral("a") });
    clock.advance(1);
    EXPECT_TRUE(manager->pendingReminderKeys().isEmpty());
    ASSERT_TRUE(waitForShown(1));
    EXPECT_EQ(desktop->notifications.back().body, QStringLiteral("After a nap"));

    // Asleep past the delivery time: delivered on waking.
    manager->scheduleMeetingReminder(QStringLiteral("b"), QStringLiteral("Missed"), clock.now().addSecs(310), 5);
    clock.setNow(clock.now().addSecs(3600));
    Q_EMIT sleep.woke();
    // Moves no time but lets timers that are already due fire, which shows that the overdue
    // reminder needs no further waiting.
    clock.advance(0);
    ASSERT_TRUE(waitForShown(2));
    EXPECT_EQ(desktop->notifications.back().body, QStringLiteral("Missed"));
}

TEST_F(NotificationManagerTest, AFailedReminderDeliveryIsLogged)
{
    grant();
    LogCapture log(".App");
    desktop->failNotifyWith = QStringLiteral("server is busy");
    manager->scheduleMeetingReminder(QStringLiteral("a"), QStringLiteral("Planning"), clock.now().addSecs(310), 5);
    clock.advance(40'000);
    // Waits for the result of the sending and not with waitForShown, which would look for a notice
    // on a server that refuses it.
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    EXPECT_EQ(sent, QStringList { kReminderPrefix + QStringLiteral("a (failed)") });
    // The text of the server's error ends up in the log line, so the whole line is known in
    // advance.
    const QString line = QStringLiteral("Failed to schedule reminder fallback: server is busy");
    EXPECT_EQ(log.levelOf(line), QtCriticalMsg);
}

// ---- Responses

TEST_F(NotificationManagerTest, ResponsesInTheirOrder)
{
    const QDateTime start(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
    // The start travels as seconds since the epoch in a double; a row below shows that a whole
    // number is taken as well.
    const double seconds = double(start.toSecsSinceEpoch());
    const QVariantMap valid { { QStringLiteral("eventTitle"), QStringLiteral("Roadmap") },
        { QStringLiteral("startDate"), seconds } };
    const QString reminder = NotificationManager::meetingReminderCategory;
    const QString detected = NotificationManager::meetingDetectedCategory;
    const QString prepared1 = QStringLiteral("Roadmap @ 2026-03-04T09:30:00.000Z");
    struct Case {
        const char* name;
        QString action;
        QString category;
        QVariantMap userInfo;
        QStringList taken;
        QStringList prepared;
    };
    // A button names its own deed, while a click on the notice, "default", is read by its
    // category. Preparing notes needs a title that is text and a start that is a number; otherwise
    // nothing is called. The start given as text is the same moment as the valid one, so it is
    // refused for its type and not for its value.
    const Case cases[] = {
        { "take notes button", QStringLiteral("TAKE_NOTES"), detected, {}, { QStringLiteral("take") }, {} },
        { "detected notification clicked", QStringLiteral("default"), detected, {}, { QStringLiteral("take") }, {} },
        { "prepare notes button", QStringLiteral("PREPARE_NOTES"), reminder, valid, {}, { prepared1 } },
        { "reminder clicked", QStringLiteral("default"), reminder, valid, {}, { prepared1 } },
        { "start as a whole number", QStringLiteral("PREPARE_NOTES"), reminder,
            { { QStringLiteral("eventTitle"), QStringLiteral("Roadmap") },
                { QStringLiteral("startDate"), qint64(start.toSecsSinceEpoch()) } },
            {}, { prepared1 } },
        { "title missing", QStringLiteral("PREPARE_NOTES"), reminder, { { QStringLiteral("startDate"), seconds } }, {},
            {} },
        { "start as text", QStringLiteral("default"), reminder,
            { { QStringLiteral("eventTitle"), QStringLiteral("Roadmap") },
                { QStringLiteral("startDate"), QStringLiteral("1772616600") } },
            {}, {} },
        { "title as a number", QStringLiteral("PREPARE_NOTES"), reminder,
            { { QStringLiteral("eventTitle"), 7 }, { QStringLiteral("startDate"), seconds } }, {}, {} },
        { "dismiss", QStringLiteral("DISMISS"), reminder, valid, {}, {} },
        { "plain notice clicked", QStringLiteral("default"), QString(), valid, {}, {} },
        { "unknown action", QStringLiteral("OPEN"), reminder, valid, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        taken.clear();
        prepared.clear();
        // Called directly, so neither a server nor permission is needed here.
        manager->handleResponse(c.action, c.category, c.userInfo);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(prepared, c.prepared);
    }

    // Captured only after the table has run, so the log holds just the three answers below.
    LogCapture log(".App");
    manager->handleResponse(QStringLiteral("DISMISS"), reminder, {});
    manager->handleResponse(QStringLiteral("PREPARE_NOTES"), reminder, valid);
    // Taking notes works with an empty category too, as the button's action alone decides.
    manager->handleResponse(QStringLiteral("TAKE_NOTES"), QString(), {});
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("👋 User dismissed notification"),
            QStringLiteral("Preparing notes for 'Roadmap' starting at 2026-03-04 09:30:00 +0000"),
            QStringLiteral("User wants to take notes!") }));

    // Unset callbacks are skipped.
    manager->onTakeNotesPressed = {};
    // With both callbacks empty, the two calls below must return without calling anything;
    // invoking an empty std::function would throw.
    manager->onPrepareNotesPressed = {};
    manager->handleResponse(QStringLiteral("TAKE_NOTES"), QString(), {});
    manager->handleResponse(QStringLiteral("PREPARE_NOTES"), reminder, valid);
}

TEST_F(NotificationManagerTest, ClicksOnTheDesktopReachTheCallbacks)
{
    grant();
    const QDateTime start = clock.now().addSecs(310);
    manager->scheduleMeetingReminder(QStringLiteral("r"), QStringLiteral("Roadmap"), start, 5);
    clock.advance(40'000);
    ASSERT_TRUE(waitForShown(1));
    const uint id = desktop->notifications.back().id;
    // The callback converts to UTC and this line does not, so the two agree only while the fake
    // clock runs in UTC.
    const QString expected = QStringLiteral("Roadmap @ ") + start.toString(Qt::ISODateWithMs);

    desktop->invokeAction(id, QStringLiteral("PREPARE_NOTES"));
    ASSERT_TRUE(waitUntil([&] { return prepared.size() == 1; }));
    // An answer does not use up the notice: a second click on the same id prepares notes again.
    // What ends it is the closing further down.
    desktop->invokeAction(id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return prepared.size() == 2; }));
    EXPECT_EQ(prepared, (QStringList { expected, expected }));

    // Dismiss only logs; closing it calls nothing and forgets the id.
    LogCapture log(".App");
    desktop->invokeAction(id, QStringLiteral("DISMISS"));
    desktop->closeNotification(id, 2);
    // The id was forgotten at the closing, so this click must not raise the count above two.
    desktop->invokeAction(id, QStringLiteral("PREPARE_NOTES"));
    // The server answers this after sending the signals above.
    manager->postTranscriptionReady(QStringLiteral("Marker"), 1);
    ASSERT_TRUE(waitUntil([&] { return sent.contains(QStringLiteral("transcription-complete-marker")); }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("👋 User dismissed notification")));
    EXPECT_EQ(prepared.size(), 2);
    EXPECT_TRUE(taken.isEmpty());
}

TEST_F(NotificationManagerTest, SignalsFromAnyoneButTheServerAreIgnored)
{
    grant();
    const uint id = deliverReminder(QStringLiteral("r"), QStringLiteral("Roadmap"));
    ASSERT_NE(id, 0u);

    // Another client of the session bus forges a click on our notification,
    // and the server itself names an id it never gave us.
    const QString forgerName = QStringLiteral("notify-forger-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QDBusConnection forger = QDBusConnection::connectToBus(bus.address(), forgerName);
        ASSERT_TRUE(forger.isConnected());
        // The forged signals carry a real id and a valid action, so the sender is what tells them
        // from the server's own.
        FakeNotificationService::sendActionInvoked(forger, id, QStringLiteral("PREPARE_NOTES"));
        FakeNotificationService::sendActionInvoked(forger, id, QStringLiteral("TAKE_NOTES"));
        // If this closing were believed, the manager would forget the id and the real click below
        // would be lost. The one prepared note therefore proves that the forged closing was
        // ignored too.
        FakeNotificationService::sendNotificationClosed(forger, id, 2);
        // Makes sure that the bus has passed the forged signals on before the server sends its
        // own. Otherwise they might arrive after the checks.
        roundTrip(forger);
    }
    QDBusConnection::disconnectFromBus(forgerName);
    desktop->invokeAction(id + 100, QStringLiteral("TAKE_NOTES"));
    // The real click comes after all of them, on the same road.
    desktop->invokeAction(id, QStringLiteral("PREPARE_NOTES"));
    ASSERT_TRUE(waitUntil([&] { return !prepared.isEmpty(); }));
    EXPECT_EQ(prepared.size(), 1);
    EXPECT_TRUE(taken.isEmpty());

    // The server restarts: the old one's signals no longer count, and the new
    // one's ids are its own even where the numbers meet.
    std::unique_ptr<FakeNotificationService> old = std::move(desktop);
    // The old server gives up its name but is kept alive, so that it can still send signals as a
    // stranger.
    old->stop();
    startDesktop();
    // The manager has to learn of the new server before it posts, or it could still treat the old
    // ids as valid.
    settle();
    manager->scheduleMeetingReminder(QStringLiteral("r"), QStringLiteral("Roadmap"), clock.now().addSecs(310), 5);
    clock.advance(40'000);
    ASSERT_TRUE(waitForShown(1));
    // The same key as before the restart, yet nothing is replaced: the earlier id belonged to the
    // old server.
    EXPECT_EQ(desktop->notifications.back().replacesId, 0u);
    const uint fresh = desktop->notifications.back().id;
    // The new server counts from the start again, so both use the same number. Only then does the
    // next step show that the sender is checked and not just the id.
    ASSERT_EQ(fresh, id);
    old->invokeAction(id, QStringLiteral("TAKE_NOTES"));
    // Sent off before the real click, so the stray signal has had its chance by the time the click
    // is handled.
    old->flush();
    desktop->invokeAction(fresh, QStringLiteral("PREPARE_NOTES"));
    ASSERT_TRUE(waitUntil([&] { return prepared.size() == 2; }));
    EXPECT_TRUE(taken.isEmpty());
}

TEST_F(NotificationManagerTest, ButtonsOnlyWhereTheServerHasActions)
{
    grant({ QStringLiteral("body") });
    deliverReminder(QStringLiteral("r"), QStringLiteral("Roadmap"), 1);
    ASSERT_EQ(desktop->notifications.size(), 1);
    // Even the "default" entry is left out, so the list is wholly empty. The reminder itself still
    // appears, with its usual title.
    EXPECT_TRUE(desktop->notifications.back().actions.isEmpty());
    EXPECT_EQ(desktop->notifications.back().summary, QStringLiteral("Meeting in 1 minute"));

    // The category table the buttons come from.
    const QList<NotificationManager::Category>& categories = manager->categories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(0).identifier, QStringLiteral("MEETING_DETECTED"));
    ASSERT_EQ(categories.at(0).actions.size(), 2);
    EXPECT_EQ(categories.at(0).actions.at(0).identifier, QStringLiteral("TAKE_NOTES"));
    EXPECT_EQ(categories.at(0).actions.at(0).title, QStringLiteral("Take Notes"));
    EXPECT_EQ(categories.at(0).actions.at(1).identifier, QStringLiteral("DISMISS"));
    EXPECT_EQ(categories.at(1).identifier, QStringLiteral("MEETING_REMINDER"));
    EXPECT_EQ(categories.at(1).actions.at(0).identifier, QStringLiteral("PREPARE_NOTES"));
}

} // namespace
} // namespace corvane::test
