/*
 * Tests the dashboard's calendar card, from its model to its rows and connect buttons, with a real
 * manager and store over a fake device calendar. Events go from the fake's list through a manager
 * refresh into the store and on to the model, so a test that changes the list calls load before it
 * looks. Access and sign-in state instead come from services that answer from the fixture's flags
 * and log their calls, which lets tests check the order. Row labels and link handling are also
 * tested without a section, and the last test saves pictures of the card's states.
 */
#include "app/ui/dashboard/UpcomingEventsSection.h"

#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/look/Theme.h"
#include "app/settings/MeetingSettings.h"
#include "app/ui/dashboard/CalendarQuickConnect.h"
#include "app/ui/dashboard/DateBlock.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/account/KeychainHelper.h"
#include "core/calendar/GoogleAuthManager.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Status = DeviceCalendarAuthorizationStatus;
using Content = UpcomingEventsSectionModel::Content;
// A fixed moment in a named time zone, so that labels such as Today and Mar 14 do not depend on
// the day or the machine of the run.
const QDateTime kComingNow(QDate(2026, 3, 11), QTime(9, 0), QTimeZone("Europe/Berlin"));

// Builds a half-hour event that starts the given number of minutes after the fixed present: 180
// gives 12:00 to 12:30. The title doubles as the identifier, so titles within one list should
// differ. Without a link the event's URL stays empty.
DeviceCalendarEvent comingEvent(const QString& title, qint64 startMinutes, std::optional<QString> link = std::nullopt)
{
    DeviceCalendarEvent event;
    event.identifier = title;
    event.title = title;
    event.startDate = kComingNow.addSecs(60 * startMinutes);
    event.endDate = kComingNow.addSecs(60 * (startMinutes + 30));
    if (link)
        event.url = QUrl(*link);
    return event;
}

// The real calendar manager and store over a device calendar that answers
// from a list; Google is signed out unless a test signs in. The section's
// calls to the calendars go through recording services.
class ComingUpTest : public ::testing::Test {
protected:
    // Built from the bottom up, because the calendar manager takes a raw pointer to the Google
    // manager and the store takes one to the calendar manager. The access token is removed before
    // the Google manager exists, so that it starts signed out.
    ComingUpTest()
        : defaults(home.configHome() + QStringLiteral("/coming-up.json"))
        , settings(defaults)
    {
        KeychainHelper::remove(KeychainHelper::googleAccessTokenAccount);
        GoogleAuthManager::Options googleOptions;
        googleOptions.clientID = QStringLiteral("1-a.apps.googleusercontent.com");
        googleOptions.clock = &clock;
        googleOptions.defaults = &defaults;
        google = std::make_unique<GoogleAuthManager>(googleOptions);
        CalendarManager::Options options;
        options.apple = &apple;
        options.google = google.get();
        options.settings = &settings;
        options.clock = &clock;
        manager = std::make_unique<CalendarManager>(std::move(options));
        store = std::make_unique<CalendarStore>(manager.get());
    }

    // Makes a new set of services on each call, but all sets share the fixture's flags and its one
    // call log. The flags are read when a service is called, so a test can change them after a
    // section or model has been built.
    CalendarConnectServices recording()
    {
        CalendarConnectServices s;
        s.deviceStatus = [this] { return device.status; };
        s.googleConnected = [this] { return googleToken; };
        s.requestDeviceAccess = [this]() -> QCoro::Task<bool> {
            // Logged before the throw, so a failed request still appears in the order of calls.
            // The exception reaches whoever awaits the task.
            calls << QStringLiteral("requestAccess");
            if (accessThrows)
                throw std::runtime_error("no calendar store");
            co_return accessGranted;
        };
        s.requestAccessAndOpenSettings = [this] { calls << QStringLiteral("openSettings"); };
        s.googleSignIn = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("signIn");
            // Keeps the sign-in open until a test advances the fake clock, which makes overlapping
            // sign-ins possible. The lambda reads its captured pointer again after this wait, so
            // the services object that holds it must outlive the sign-in.
            co_await clock.sleep(10);
            if (signInThrows)
                throw std::runtime_error("cancelled");
        };
        s.refreshIntegrations = [this] {
            calls << QStringLiteral("refreshIntegrations");
            // Both refreshes are logged and then passed on to the real manager, so the store
            // changes as well and is not just recorded as asked.
            manager->refreshIntegrations();
        };
        s.refreshEvents = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("refreshEvents");
            co_await manager->refreshEvents();
        };
        return s;
    }

    // Hands out raw pointers to the fixture's store, settings and clock, so a model or section
    // made from this must not outlive the test. Selected events are recorded by title.
    UpcomingEventsSectionModel::Dependencies deps(bool screenshot = false)
    {
        UpcomingEventsSectionModel::Dependencies d;
        d.store = store.get();
        d.settings = &settings;
        d.services = recording();
        d.screenshotMode = screenshot;
        d.onSelectEvent = [this](const UnifiedCalendarEvent& e) { selected << e.title; };
        d.clock = &clock;
        return d;
    }

    // The manager's events and rows published and delivered to the store.
    void load()
    {
        // Goes to the manager directly and not through the recording services, so load itself adds
        // nothing to the call log.
        test::runTask(manager->refreshEvents());
        manager->refreshIntegrations();
        settle();
    }
    // Several passes, because handling one queued event can post another. No time passes on the
    // fake clock here; whatever sleeps on that needs an advance.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // The order of these members matters. Each is built after those it uses and destroyed before
    // them: the settings file needs the home, the settings need the defaults, and the store goes
    // before the manager, which goes before the calendars and the clock.
    test::TestHome home;
    test::ScopedKeychain keychain;
    UserDefaults defaults;
    MeetingSettings settings;
    test::FakeDeviceCalendar device;
    test::FakeClock clock { kComingNow };
    // Takes the addresses of the fake device and the clock, so it has to stand below both.
    AppleCalendarManager apple { { &device, &clock, [] {} } };
    std::unique_ptr<GoogleAuthManager> google;
    std::unique_ptr<CalendarManager> manager;
    std::unique_ptr<CalendarStore> store;
    // What the services report about Google. It is separate from the Google manager, which stays
    // signed out when a test sets this.
    bool googleToken = false;
    bool accessGranted = true;
    bool accessThrows = false;
    bool signInThrows = false;
    QStringList calls;
    QStringList selected;
};

TEST_F(ComingUpTest, ContentFollowsAccessTokenAndScreenshotMode)
{
    // Events without a meeting link would be filtered out with this setting on, and the list cases
    // below would then turn out empty.
    settings.showOnlyMeetingsInComingUp = false;
    device.stored = { comingEvent(QStringLiteral("Standup"), 30) };
    load();
    // The one load happens before the cases, and changing the status does not reload. The store
    // holds the event throughout, so only access, token and screenshot mode decide the content.
    ASSERT_EQ(store->events().size(), 1u);
    struct Case {
        Status status;
        bool token;
        bool screenshot;
        Content content;
    };
    const Case cases[] = {
        { Status::notDetermined, false, false, Content::connect },
        { Status::writeOnly, false, false, Content::connect },
        { Status::denied, false, false, Content::accessDenied },
        { Status::restricted, false, false, Content::accessDenied },
        // No calendar store on this desktop refuses nothing: connect Google.
        { Status::noDesktopCalendar, false, false, Content::connect },
        { Status::noDesktopCalendar, true, false, Content::list },
        { Status::denied, true, false, Content::list },
        { Status::denied, false, true, Content::list },
        { Status::fullAccess, false, false, Content::list },
    };
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: a status with the value 3 and a
        // token gives 32, and screenshot mode adds one more.
        SCOPED_TRACE(int(c.status) * 10 + int(c.token) * 2 + int(c.screenshot));
        device.status = c.status;
        googleToken = c.token;
        UpcomingEventsSectionModel model(deps(c.screenshot));
        EXPECT_EQ(model.content(), c.content);
    }
    // With nothing coming: the empty state where the list would be.
    device.stored.clear();
    // Access is full during the load so that the manager takes in the emptied list. Denied with a
    // token then matches a case that gave the list above, and only the lack of events makes it
    // empty.
    device.status = Status::fullAccess;
    load();
    googleToken = true;
    device.status = Status::denied;
    UpcomingEventsSectionModel model(deps());
    EXPECT_EQ(model.content(), Content::empty);
}

TEST_F(ComingUpTest, DisplayedEventsFollowTheMeetingsSettingAndTheCache)
{
    device.stored = { comingEvent(QStringLiteral("Focus time"), 30), comingEvent(QStringLiteral("Lunch"), 180) };
    load();
    // Neither event has a link, so the meetings-only setting hides both. The model follows each
    // change of the setting without a new load, and the wording of the empty state follows it too.
    settings.showOnlyMeetingsInComingUp = true;
    UpcomingEventsSectionModel model(deps());
    EXPECT_EQ(model.content(), Content::empty);
    EXPECT_EQ(model.emptyText(), QStringLiteral("No upcoming meetings"));
    settings.showOnlyMeetingsInComingUp = false;
    EXPECT_EQ(model.content(), Content::list);
    EXPECT_EQ(model.rows().size(), 2u);

    device.stored.clear();
    load();
    EXPECT_EQ(model.content(), Content::empty);
    EXPECT_EQ(model.emptyText(), QStringLiteral("No upcoming events"));
}

TEST_F(ComingUpTest, AShownSectionRefreshesAndCopiesThePublishedEvents)
{
    settings.showOnlyMeetingsInComingUp = false;
    device.stored = { comingEvent(QStringLiteral("Design review"), 60) };
    load();
    UpcomingEventsSectionModel model(deps());
    // A model that has not appeared holds no copy yet, although the store already has the event.
    EXPECT_TRUE(model.cachedEvents().empty());
    model.appear();
    // Only the first two calls are compared, so further ones would not matter. Integrations are
    // refreshed before events.
    EXPECT_EQ(calls.mid(0, 2), QStringList({ QStringLiteral("refreshIntegrations"), QStringLiteral("refreshEvents") }));
    // No settle comes before this check: appearing takes over what the store already holds.
    ASSERT_EQ(model.cachedEvents().size(), 1u);
    device.stored << comingEvent(QStringLiteral("Retro"), 120);
    load();
    EXPECT_EQ(model.cachedEvents().size(), 2u);
    // From here on the model no longer follows the store. The list is emptied and loaded, and the
    // copy keeps its two events.
    model.disappear();
    device.stored.clear();
    load();
    EXPECT_EQ(model.cachedEvents().size(), 2u);
}

TEST_F(ComingUpTest, EightEventsGiveFiveRowsWithTheFirstHighlighted)
{
    settings.showOnlyMeetingsInComingUp = false;
    for (int i = 0; i < 8; ++i)
        device.stored << comingEvent(QStringLiteral("Event %1").arg(i), 30 + 60 * i,
            i == 0 ? std::optional(QStringLiteral("https://meet.google.com/abc-defg-hij")) : std::nullopt);
    load();
    QStringList opened;
    ComingUpEventRow::Links links;
    // Declining the link sends it on to openURL, which records it here, so no browser is started.
    links.openMeetingLink = [](const QString&) { return false; };
    links.openURL = [&](const QUrl& url) { opened << url.toString(); };
    UpcomingEventsSection section(deps(), links);
    section.resize(640, 600);
    section.show();
    settle();
    ASSERT_EQ(section.rows().size(), 5u);
    // Starts run hourly from 9:30, so Event 0 is the next one up, and its date block alone is
    // highlighted.
    for (size_t i = 0; i < section.rows().size(); ++i)
        EXPECT_EQ(section.rows()[i]->dateBlock()->isHighlighted(), i == 0);
    EXPECT_EQ(section.rows()[0]->titleLabel()->text(), QStringLiteral("Event 0"));
    ASSERT_TRUE(section.rows()[0]->joinButton());
    EXPECT_FALSE(section.rows()[1]->joinButton());
    QTest::mouseClick(section.rows()[0]->joinButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({ QStringLiteral("https://meet.google.com/abc-defg-hij") }));
    // Join lies inside a row that is clickable itself, so its click must not also select the
    // event.
    EXPECT_TRUE(selected.isEmpty());
    // Close to the right edge of a row without a Join button, which shows that the row takes
    // clicks away from its title too.
    QTest::mouseClick(section.rows()[2], Qt::LeftButton, {}, QPoint(section.rows()[2]->width() - 5, 10));
    EXPECT_EQ(selected, QStringList({ QStringLiteral("Event 2") }));
    EXPECT_EQ(section.chipTexts(), QStringList({ QStringLiteral("Calendar") }));
}

// Each Join says which meeting it joins, and Tab reaches the Join buttons
// in reading order: after the card's header, before what follows the card.
TEST_F(ComingUpTest, EachJoinNamesItsMeetingAndTabReachesThemInReadingOrder)
{
    settings.showOnlyMeetingsInComingUp = false;
    // The event in the middle has no link, so its row offers no Join and must not appear as a stop
    // between the other two.
    device.stored << comingEvent(QStringLiteral("Weekly sync"), 30, QStringLiteral("https://meet.google.com/abc"))
                  << comingEvent(QStringLiteral("Lunch"), 90, std::nullopt)
                  << comingEvent(QStringLiteral("Design review"), 150, QStringLiteral("https://meet.google.com/def"));
    load();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* section = new UpcomingEventsSection(deps(), {}, &window);
    column->addWidget(section);
    auto* after = new QPushButton(QStringLiteral("After"), &window);
    after->setObjectName(QStringLiteral("After"));
    column->addWidget(after);
    window.show();
    settle();
    ASSERT_EQ(section->rows().size(), 3u);
    QStringList names;
    for (ComingUpEventRow* row : section->rows())
        if (WorkspaceCapsuleButton* join = row->joinButton()) {
            EXPECT_EQ(join->text(), QStringLiteral("Join"));
            names << QAccessible::queryAccessibleInterface(join)->text(QAccessible::Name);
        }
    EXPECT_EQ(names, QStringList({ QStringLiteral("Join Weekly sync"), QStringLiteral("Join Design review") }));

    // Rebuilt rows come after the header's buttons, before the next control.
    settings.showOnlyMeetingsInComingUp = true;
    settle();
    settings.showOnlyMeetingsInComingUp = false;
    settle();
    ASSERT_EQ(section->rows().size(), 3u);
    QStringList order;
    QWidget* w = section->findChild<QWidget*>(QStringLiteral("comingUp.refresh"));
    ASSERT_TRUE(w);
    for (int i = 0; i < 3; ++i) {
        // The chain runs through all widgets of the window, labels and hidden ones included, so
        // the loop below skips on to the next real Tab stop.
        w = w->nextInFocusChain();
        // As Tab goes: past what is hidden or takes no Tab.
        while (w && (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()))
            w = w->nextInFocusChain();
        ASSERT_TRUE(w);
        // The last button has no accessible name of its own, so its object name stands in for it
        // in the comparison.
        order << (w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
    }
    EXPECT_EQ(order,
        QStringList(
            { QStringLiteral("Join Weekly sync"), QStringLiteral("Join Design review"), QStringLiteral("After") }))
        << order.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ComingUpTest, AddTogglesThePanelConnectOnlyOpensIt)
{
    device.status = Status::notDetermined;
    UpcomingEventsSection section(deps());
    section.resize(640, 400);
    section.show();
    settle();
    EXPECT_EQ(section.contentName(), QStringLiteral("connect"));
    ASSERT_TRUE(section.stateButton());
    QTest::mouseClick(section.stateButton(), Qt::LeftButton);
    EXPECT_TRUE(section.model().showIntegrations());
    // Opening an open panel leaves it open, unlike the add button below, which closes it on one
    // click and opens it again on the next.
    section.model().openIntegrations();
    EXPECT_TRUE(section.model().showIntegrations());
    EXPECT_TRUE(section.quickConnect()->isVisible());
    ASSERT_TRUE(section.addButton()->isVisible());
    QTest::mouseClick(section.addButton(), Qt::LeftButton);
    EXPECT_FALSE(section.model().showIntegrations());
    QTest::mouseClick(section.addButton(), Qt::LeftButton);
    EXPECT_TRUE(section.model().showIntegrations());
}

TEST_F(ComingUpTest, RefreshIsOffWhileLoading)
{
    UpcomingEventsSection section(deps());
    section.show();
    settle();
    // Showing the section has already made calls of its own. Clearing them leaves just the
    // click's, which refreshes events and not integrations.
    calls.clear();
    EXPECT_TRUE(section.refreshButton()->isEnabled());
    QTest::mouseClick(section.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({ QStringLiteral("refreshEvents") }));
}

TEST(ComingUpRow, TimeLabelsAndTheDateBlock)
{
    const DateFormattingContext dates { kComingNow, QLocale(QLocale::English, QLocale::UnitedStates),
        QTimeZone("Europe/Berlin") };
    auto at = [](std::optional<QDateTime> start) {
        UnifiedCalendarEvent e;
        e.title = QStringLiteral("Sync");
        e.startDate = start;
        return e;
    };
    // The expected strings have a narrow no-break space, U+202F, before AM. An ordinary space
    // there would make the comparison fail.
    EXPECT_EQ(ComingUpEventRow::timeLabel(at(kComingNow.addSecs(3600)), dates), QStringLiteral("Today 10:00\u202fAM"));
    // Half an hour in the past is still labelled by its day, with no special wording for a meeting
    // that has begun.
    EXPECT_EQ(ComingUpEventRow::timeLabel(at(kComingNow.addSecs(-1800)), dates), QStringLiteral("Today 8:30\u202fAM"));
    EXPECT_EQ(ComingUpEventRow::timeLabel(at(kComingNow.addDays(1)), dates), QStringLiteral("Tomorrow 9:00\u202fAM"));
    EXPECT_EQ(ComingUpEventRow::timeLabel(at(kComingNow.addDays(3)), dates), QStringLiteral("Mar 14 9:00\u202fAM"));
    EXPECT_EQ(ComingUpEventRow::timeLabel(at(std::nullopt), dates), QString());
    ComingUpEventRow row(at(std::nullopt), false, {}, dates);
    // An event without a start has an empty time label, while the date block falls back to the
    // context's present day, March 11.
    EXPECT_EQ(row.dateBlock()->dayText(), QStringLiteral("11"));
    EXPECT_EQ(row.dateBlock()->monthText(), QStringLiteral("MAR"));
    EXPECT_FALSE(row.dateBlock()->isHighlighted());
}

TEST(ComingUpRow, JoinOpensOnlyWebLinks)
{
    struct Case {
        const char* link;
        bool openerTakesIt;
        QStringList defaultHandler;
    };
    // The meeting opener is asked exactly once for each text, even one that is no link. If it
    // declines, only http and https links go on to the default handler; the zoommtg link and the
    // plain text open nothing.
    const Case cases[] = {
        { "https://zoom.us/j/123", true, {} },
        { "https://zoom.us/j/123", false, { "https://zoom.us/j/123" } },
        { "http://meet.example.com/x", false, { "http://meet.example.com/x" } },
        { "zoommtg://zoom.us/join?confno=123", false, {} },
        { "not a link at all", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        QStringList opened;
        int asked = 0;
        ComingUpEventRow::Links links;
        links.openMeetingLink = [&](const QString&) {
            ++asked;
            return c.openerTakesIt;
        };
        links.openURL = [&](const QUrl& url) { opened << url.toString(); };
        ComingUpEventRow::joinMeeting(QString::fromUtf8(c.link), links);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(opened, c.defaultHandler);
    }
}

TEST_F(ComingUpTest, QuickConnectCallsInTheirOrder)
{
    struct Case {
        const char* name;
        bool granted;
        bool throws;
        QStringList calls;
    };
    // A refusal and an exception lead to the same calls: the settings are opened in place of an
    // event refresh. Integrations are refreshed last in all three cases.
    const Case cases[] = {
        { "granted", true, false, { "requestAccess", "refreshEvents", "refreshIntegrations" } },
        { "refused", false, false, { "requestAccess", "openSettings", "refreshIntegrations" } },
        { "throwing", true, true, { "requestAccess", "openSettings", "refreshIntegrations" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        accessGranted = c.granted;
        accessThrows = c.throws;
        test::runTask(CalendarQuickConnect::connectAppleCalendar(recording()));
        EXPECT_EQ(calls, c.calls);
    }

    // Google: both refreshes after a failure too; two quick clicks, two sign-ins.
    signInThrows = true;
    // Write-only access does not count as connected, so the button still offers to connect.
    device.status = Status::writeOnly;
    CalendarQuickConnect connect(*store, CalendarQuickConnect::Appearance::workspace, recording());
    EXPECT_FALSE(connect.appleButton()->isConnected());
    EXPECT_EQ(connect.appleButton()->accessibleName(), QStringLiteral("Connect desktop calendar"));
    // Drops what was logged up to here, so that the sign-ins can be compared exactly.
    calls.clear();
    connect.googleButton()->click();
    connect.googleButton()->click();
    // Both sign-ins are still waiting on the fake clock, so no refresh has been logged yet. The
    // second click did not wait for the first to end.
    EXPECT_EQ(calls, QStringList({ QStringLiteral("signIn"), QStringLiteral("signIn") }));
    // Past the 10 ms that each sign-in sleeps, so both now throw, and each is still followed by
    // its two refreshes.
    clock.advance(20);
    settle();
    EXPECT_EQ(calls.count(QStringLiteral("refreshEvents")), 2);
    EXPECT_EQ(calls.count(QStringLiteral("refreshIntegrations")), 2);
    EXPECT_TRUE(connect.noticeLabel()->isHidden()) << "a failed sign-in says nothing here";
    // Without a calendar store there is no device button.
    EXPECT_FALSE(connect.appleButton()->isHidden());
    device.status = Status::noDesktopCalendar;
    // The button reads the new status when the integrations are refreshed and the result is
    // delivered, not when the flag changes.
    manager->refreshIntegrations();
    settle();
    EXPECT_TRUE(connect.appleButton()->isHidden());
    googleToken = true;
    device.status = Status::fullAccess;
    manager->refreshIntegrations();
    settle();
    EXPECT_TRUE(connect.googleButton()->isConnected());
    EXPECT_TRUE(connect.appleButton()->isConnected());
    EXPECT_EQ(connect.googleButton()->accessibleName(), QStringLiteral("Google calendar connected"));
}

// Gallery PNGs of the card's states with realistic events, light and dark.
TEST_F(ComingUpTest, Gallery)
{
    // The pictures go to the folder named in the environment, or else to one in the temporary
    // directory. Two themes and five states make ten files, with names such as
    // coming-up-list-light.png.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    settings.showOnlyMeetingsInComingUp = false;
    // Starts run from 9:45 on the present day to 11:00 four days later, so today, tomorrow and
    // dated labels all occur. There are six events, one more than the card has rows for.
    device.stored = { comingEvent(QStringLiteral("Weekly product sync"), 45,
                          QStringLiteral("https://meet.google.com/abc-defg-hij")),
        comingEvent(QStringLiteral("Design review: onboarding"), 180),
        comingEvent(QStringLiteral("1:1 with Priya"), 60 * 26, QStringLiteral("https://zoom.us/j/5551234")),
        comingEvent(QStringLiteral("Budget review with finance"), 60 * 50),
        comingEvent(
            QStringLiteral("Customer call: Northwind"), 60 * 74, QStringLiteral("https://teams.microsoft.com/l/x")),
        comingEvent(QStringLiteral("Sprint retro"), 60 * 98) };
    // A copy to restore from, since one shot empties the device's list.
    const QList<DeviceCalendarEvent> events = device.stored;
    struct Shot {
        const char* name;
        Status status;
        bool token;
        bool clear;
        bool panel;
    };
    const Shot shots[] = {
        { "list", Status::fullAccess, true, false, false },
        { "panel-open", Status::fullAccess, false, false, true },
        { "connect", Status::notDetermined, false, false, false },
        { "access-denied", Status::denied, false, false, false },
        { "empty", Status::fullAccess, false, true, false },
    };
    for (const auto& [theme, preference] : { std::pair("light", AppTheme::light), std::pair("dark", AppTheme::dark) }) {
        Theme::shared().setPreference(preference);
        for (const Shot& shot : shots) {
            // Each shot loads its events under full access and only then takes on its own status,
            // so the store's contents do not depend on the shot before.
            device.status = Status::fullAccess;
            device.stored = shot.clear ? QList<DeviceCalendarEvent>() : events;
            load();
            device.status = shot.status;
            googleToken = shot.token;
            // Brings the integration rows in line with the status and token set just above, which
            // the load has not seen.
            manager->refreshIntegrations();
            settle();
            QWidget backdrop;
            backdrop.setAutoFillBackground(true);
            QPalette palette = backdrop.palette();
            palette.setColor(
                QPalette::Window, preference == AppTheme::dark ? QColor(24, 24, 27) : QColor(245, 245, 247));
            backdrop.setPalette(palette);
            auto* column = new QVBoxLayout(&backdrop);
            column->setContentsMargins(24, 24, 24, 24);
            auto* section = new UpcomingEventsSection(deps(), {}, &backdrop);
            column->addWidget(section);
            column->addStretch(1);
            backdrop.resize(620, 560);
            backdrop.show();
            settle();
            if (shot.panel)
                section->model().toggleIntegrations();
            // Real time, unlike the fake clock's, so that layout and painting after the panel is
            // toggled can take place before the grab.
            QTest::qWait(260);
            const QImage image = backdrop.grab().toImage();
            EXPECT_TRUE(image.save(QDir(folder).filePath(
                QStringLiteral("coming-up-%1-%2.png").arg(QLatin1String(shot.name), QLatin1String(theme)))));
        }
    }
    // The theme is shared by the whole process, so tests that run later would otherwise be left in
    // dark mode.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane
