/*
 * Checks the coming-up part of the menu bar: which of today's meetings it lists, when it copies
 * them, what stands in place of rows and where a link is sent. Events from a device list pass
 * through the real calendar manager into the store; the model keeps a short copy of them, and the
 * section draws that copy as rows. The fixture owns this chain and gives the model lambdas that
 * read its flags when called and log what was asked. A test sets the device list first, then
 * refreshes, and only then looks at the model.
 */
#include "app/ui/menubar/MenuBarComingUpModel.h"

#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/settings/MeetingSettings.h"
#include "app/ui/menubar/MenuBarComingUpSection.h"
#include "app/ui/menubar/MenuBarEventRow.h"
#include "core/account/KeychainHelper.h"
#include "core/calendar/GoogleAuthManager.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MenuBarStatus = DeviceCalendarAuthorizationStatus;
using MenuBarContent = MenuBarComingUpModel::Content;
// A fixed zone, so that which meetings count as today's does not depend on the machine running the
// test.
const QTimeZone kMenuBarZone("Europe/Berlin");
// At 13:00 an offset of 180 minutes is still the same day (16:00), while 1440 minutes is the next
// one.
const QDateTime kMenuBarComingNow(QDate(2026, 3, 11), QTime(13, 0), kMenuBarZone);
const QString kMenuBarMeet = QStringLiteral("https://meet.google.com/abc-defg-hij");

// The title doubles as the identifier, so titles within one list must differ. Each meeting lasts
// 30 minutes: an offset of -20 runs from 12:40 to 13:10. Passing nullopt leaves the event without
// a URL.
DeviceCalendarEvent menuBarMeeting(
    const QString& title, qint64 startMinutes, std::optional<QString> link = kMenuBarMeet)
{
    DeviceCalendarEvent event;
    event.identifier = title;
    event.title = title;
    event.startDate = kMenuBarComingNow.addSecs(60 * startMinutes);
    event.endDate = kMenuBarComingNow.addSecs(60 * (startMinutes + 30));
    if (link)
        event.url = QUrl(*link);
    return event;
}

// The real calendar manager and store over a device calendar that answers
// from a list; the section's calls to the calendars are recorded, links go
// to a fake opener and browser.
class MenuBarComingUpTest : public ::testing::Test {
protected:
    MenuBarComingUpTest()
        : defaults(home.configHome() + QStringLiteral("/menubar-coming-up.json"))
        , settings(defaults)
    {
        // Starts each test without a stored Google access token, before the manager that could use
        // one is built.
        KeychainHelper::remove(KeychainHelper::googleAccessTokenAccount);
        GoogleAuthManager::Options googleOptions;
        googleOptions.clientID = QStringLiteral("1-a.apps.googleusercontent.com");
        googleOptions.clock = &clock;
        googleOptions.defaults = &defaults;
        // Built in order of need: the calendar manager takes the Google manager's pointer, and the
        // store takes the calendar manager's.
        google = std::make_unique<GoogleAuthManager>(googleOptions);
        CalendarManager::Options options;
        options.apple = &apple;
        options.google = google.get();
        options.settings = &settings;
        options.clock = &clock;
        manager = std::make_unique<CalendarManager>(std::move(options));
        store = std::make_unique<CalendarStore>(manager.get());
    }

    // The lambdas capture the fixture rather than copies of its flags, so a test can change the
    // calendar status or the token after the model exists and see the next call answer
    // differently.
    MenuBarComingUpModel::Dependencies deps(bool screenshot = false)
    {
        MenuBarComingUpModel::Dependencies d;
        d.store = store.get();
        d.services.deviceStatus = [this] { return device.status; };
        d.services.googleConnected = [this] { return googleToken; };
        d.services.refreshIntegrations = [this] {
            calls << QStringLiteral("refreshIntegrations");
            manager->refreshIntegrations();
        };
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
        // function object must outlive the task it returns.
        d.services.refreshEvents = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("refreshEvents");
            co_await manager->refreshEvents();
        };
        d.screenshotMode = screenshot;
        d.clock = &clock;
        d.timeZone = kMenuBarZone;
        // The prefix tells who was asked. The returned flag decides whether the model goes on to
        // the browser: false means the app opener did not take the link.
        d.links.openMeetingLink = [this](const QString& link) {
            opened << QStringLiteral("app ") + link;
            return openerOpens;
        };
        d.links.openURL = [this](const QUrl& url) { opened << QStringLiteral("browser ") + url.toString(); };
        return d;
    }

    // Goes to the manager directly and not through the model's lambdas, so nothing is added to
    // `calls` and the model is not told to copy.
    void load()
    {
        runTask(manager->refreshEvents());
        manager->refreshIntegrations();
        settle();
    }
    // Handling one event can post another, so a single pass is not enough; the fixed ten passes
    // keep the wait bounded.
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    static QStringList titles(const std::vector<UnifiedCalendarEvent>& events)
    {
        QStringList out;
        for (const auto& e : events)
            out << e.title;
        return out;
    }

    // Declaration order matters: the defaults file lies in the test home, and the Apple manager
    // takes the addresses of the device and clock. Destruction runs backwards, so the store goes
    // before the managers beneath it.
    TestHome home;
    ScopedKeychain keychain;
    UserDefaults defaults;
    MeetingSettings settings;
    FakeDeviceCalendar device;
    FakeClock clock { kMenuBarComingNow };
    AppleCalendarManager apple { { &device, &clock, [] {} } };
    std::unique_ptr<GoogleAuthManager> google;
    std::unique_ptr<CalendarManager> manager;
    std::unique_ptr<CalendarStore> store;
    bool googleToken = false;
    bool openerOpens = false;
    QStringList calls;
    QStringList opened;
};

TEST_F(MenuBarComingUpTest, ListsTheFirstThreeOfTodaysMeetingsInTheStoresOrder)
{
    // With the clock at 13:00 these start at 12:40, 13:30, 14:00, 13:00 the next day, 15:00 and
    // 16:00.
    device.stored = {
        menuBarMeeting(QStringLiteral("Ended"), -20),
        menuBarMeeting(QStringLiteral("No link"), 30, std::nullopt),
        menuBarMeeting(QStringLiteral("Standup"), 60),
        menuBarMeeting(QStringLiteral("Tomorrow"), 24 * 60),
        menuBarMeeting(QStringLiteral("Design review"), 120),
        menuBarMeeting(QStringLiteral("Retro"), 180),
    };
    load();
    ASSERT_EQ(store->events().size(), 6u);
    // An hour after the first meeting ended, the store still holds it.
    clock.setNow(kMenuBarComingNow.addSecs(70 * 60));
    MenuBarComingUpModel model(deps());
    // Building the model loads nothing; the copy is made by the explicit reload below.
    EXPECT_FALSE(model.didInitialLoad());
    model.reloadCachedEvents();
    // "No link" has no link, "Tomorrow" is another day, and "Retro" would be the fourth row.
    // "Ended" stays although it is 14:10 by now: the day decides, not the end time.
    EXPECT_EQ(titles(model.cachedEvents()), QStringList({ "Ended", "Standup", "Design review" }));
    EXPECT_EQ(model.content(), MenuBarContent::rows);

    // Fewer events in the store: the copy follows at once.
    device.stored = { menuBarMeeting(QStringLiteral("Retro"), 180), menuBarMeeting(QStringLiteral("Tomorrow"), 1440) };
    load();
    // No reload is called here. The store going from six events to two is enough to make the model
    // copy again.
    EXPECT_EQ(titles(model.cachedEvents()), QStringList({ "Retro" }));
}

TEST_F(MenuBarComingUpTest, EachShowingFillsRefreshesAndCopiesWhatTheRefreshBrought)
{
    device.stored = { menuBarMeeting(QStringLiteral("Standup"), 60) };
    load();
    MenuBarComingUpModel model(deps());
    // Changes only the device; the store still holds the single meeting loaded before.
    device.stored = { menuBarMeeting(QStringLiteral("Standup"), 60), menuBarMeeting(QStringLiteral("Retro"), 90) };
    // The task runs at once up to its first suspension, which is why the checks before runTask
    // already see a filled copy.
    QCoro::Task<> showing = model.appear();
    // The store's copy at once, before anything is fetched.
    EXPECT_TRUE(model.didInitialLoad());
    EXPECT_EQ(titles(model.cachedEvents()), QStringList({ "Standup" }));
    runTask(std::move(showing));
    settle();
    // One call each, with the integrations refreshed before the events.
    EXPECT_EQ(calls, QStringList({ "refreshIntegrations", "refreshEvents" }));
    EXPECT_EQ(titles(model.cachedEvents()), QStringList({ "Standup", "Retro" }));

    // A renamed meeting keeps the count: the next showing picks it up.
    device.stored
        = { menuBarMeeting(QStringLiteral("Standup (moved)"), 60), menuBarMeeting(QStringLiteral("Retro"), 90) };
    load();
    // The store has the new title, but two events are still two events, so the model keeps its old
    // copy until it is shown again.
    EXPECT_EQ(titles(model.cachedEvents()), QStringList({ "Standup", "Retro" }));
    runTask(model.appear());
    settle();
    EXPECT_EQ(titles(model.cachedEvents()), QStringList({ "Standup (moved)", "Retro" }));
}

// With neither full device access nor a Google token, the prompt to connect wins even over cached
// rows, unless in screenshot mode. Write-only access counts as not connected.
TEST_F(MenuBarComingUpTest, ConnectWinsOverRowsOutsideScreenshotModeThenLoadingRowsOrNothing)
{
    device.stored = { menuBarMeeting(QStringLiteral("Standup"), 60) };
    load();
    const struct {
        MenuBarStatus status;
        bool token;
        bool screenshot;
        // Whether the model copies the store before it is asked; without that its copy is empty
        // although the store has a meeting.
        bool rows;
        MenuBarContent content;
    } cases[] = {
        { MenuBarStatus::notDetermined, false, false, true, MenuBarContent::connect },
        { MenuBarStatus::denied, false, false, false, MenuBarContent::connect },
        { MenuBarStatus::writeOnly, false, false, true, MenuBarContent::connect },
        { MenuBarStatus::denied, false, true, true, MenuBarContent::rows },
        { MenuBarStatus::denied, true, false, true, MenuBarContent::rows },
        { MenuBarStatus::fullAccess, false, false, true, MenuBarContent::rows },
        { MenuBarStatus::denied, true, false, false, MenuBarContent::empty },
    };
    for (const auto& c : cases) {
        // The last digits tell the flags apart: 10 for the token, 2 for screenshot mode, 1 for
        // rows, so an ending of 03 is screenshot mode with rows.
        SCOPED_TRACE(int(c.status) * 100 + int(c.token) * 10 + int(c.screenshot) * 2 + int(c.rows));
        device.status = c.status;
        googleToken = c.token;
        MenuBarComingUpModel model(deps(c.screenshot));
        if (c.rows)
            model.reloadCachedEvents();
        EXPECT_EQ(model.content(), c.content);
    }
    device.status = MenuBarStatus::fullAccess;
    googleToken = false;
    MenuBarComingUpModel model(deps());
    EXPECT_EQ(model.contentText(), QStringLiteral("No meetings today"));
    // The same model gives the other text without a reload, because the status is asked for each
    // time.
    device.status = MenuBarStatus::notDetermined;
    EXPECT_EQ(model.contentText(), QStringLiteral("Connect a calendar in Settings"));
}

TEST_F(MenuBarComingUpTest, AFirstShowingOverAnEmptyStoreLoadsThenShowsTheRows)
{
    device.stored = { menuBarMeeting(QStringLiteral("Standup"), 60) };
    MenuBarComingUpModel model(deps());
    // The section exists before the showing starts, so its rows must come from following the
    // model's changes.
    MenuBarComingUpSection section(model);
    section.resize(256, 200);
    QCoro::Task<> showing = model.appear();
    settle();
    // The load may already be over after settling, so the loading state is checked only while the
    // manager reports it.
    if (manager->isLoading()) {
        EXPECT_EQ(model.content(), MenuBarContent::loading);
        EXPECT_EQ(model.contentText(), QStringLiteral("Loading events..."));
    }
    runTask(std::move(showing));
    settle();
    ASSERT_EQ(section.rows().size(), 1);
    MenuBarEventRow* row = section.rows()[0];
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("Standup"));
    EXPECT_EQ(row->linkLabel()->text(), QStringLiteral("Google Meet"));
    EXPECT_FALSE(row->startsSoon());
    EXPECT_EQ(section.messageLabel(), nullptr);
}

TEST_F(MenuBarComingUpTest, RowsNameTheServiceColourSoonStartsAndOpenOnlyWebLinks)
{
    const struct {
        const char* link;
        const char* label;
    } labels[] = {
        { "https://us02web.zoom.us/j/123", "Zoom" },
        { "https://teams.microsoft.com/l/meetup-join/x", "Teams" },
        { "https://www.whereby.com/team", "whereby.com" },
        { "meeting room 4", "Meeting" },
    };
    for (const auto& l : labels)
        EXPECT_EQ(MenuBarComingUpModel::meetingLinkLabel(QString::fromUtf8(l.link)), QString::fromUtf8(l.label))
            << l.link;

    MenuBarComingUpModel model(deps());
    UnifiedCalendarEvent event;
    event.title = QStringLiteral("Standup");
    // Soon means strictly more than 0 and less than 900 seconds ahead, so both a meeting starting
    // now and one exactly 15 minutes away are not soon.
    for (const auto& [seconds, soon] : std::vector<std::pair<qint64, bool>> {
             { 899, true }, { 900, false }, { 1, true }, { 0, false }, { -60, false } }) {
        event.startDate = kMenuBarComingNow.addSecs(seconds);
        EXPECT_EQ(model.startsSoon(event), soon) << seconds;
    }

    // The app opener gets every link first, even plain text. The browser is tried only when the
    // opener declines and the link is a web one; without a link neither is called.
    const struct {
        std::optional<QString> link;
        bool openerOpens;
        QStringList opened;
    } opens[] = {
        { kMenuBarMeet, true, { "app " + kMenuBarMeet } },
        { kMenuBarMeet, false, { "app " + kMenuBarMeet, "browser " + kMenuBarMeet } },
        { QStringLiteral("ftp://files.example.com/room"), false, { "app ftp://files.example.com/room" } },
        { QStringLiteral("join at room 4"), false, { "app join at room 4" } },
        { std::nullopt, false, {} },
    };
    for (const auto& o : opens) {
        SCOPED_TRACE(o.link.value_or(QStringLiteral("none")).toStdString());
        opened.clear();
        openerOpens = o.openerOpens;
        event.meetingLink = o.link;
        model.openMeetingLink(event);
        EXPECT_EQ(opened, o.opened);
    }
}

TEST_F(MenuBarComingUpTest, ARowShowsJoinWhileHoveredAndOpensItsLinkOnAClick)
{
    // The markup in the title must show as typed, hence the check for plain text. Ten minutes
    // ahead also puts the row within the soon range.
    device.stored = { menuBarMeeting(QStringLiteral("<b>Standup</b>"), 10) };
    load();
    MenuBarComingUpModel model(deps());
    model.reloadCachedEvents();
    MenuBarComingUpSection section(model);
    section.resize(256, 200);
    section.show();
    settle();
    ASSERT_EQ(section.rows().size(), 1);
    MenuBarEventRow* row = section.rows()[0];
    EXPECT_EQ(row->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row->startsSoon());
    // Visibility is asked relative to the row, so the answer concerns the badge's own state and
    // not that of the windows above it.
    EXPECT_FALSE(row->joinBadge()->isVisibleTo(row));
    // The hover events are sent by hand, which keeps the result independent of where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->joinBadge()->isVisibleTo(row));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->joinBadge()->isVisibleTo(row));
    opened.clear();
    QTest::mouseClick(row, Qt::LeftButton);
    // `openerOpens` is false by default, so a click runs the whole path: app first, then browser.
    EXPECT_EQ(opened, QStringList({ "app " + kMenuBarMeet, "browser " + kMenuBarMeet }));
}

} // namespace
} // namespace corvane::test
