/*
 * Checks the panel that opens from the tray icon, from the model's status and rows, through real
 * clicks on the widgets, to a screen reader and keyboard on a desktop session. The fixture gives
 * the view model real recording and transcription models but stub actions that append words to one
 * shared list, so the order of those words shows what ran and when. State held in plain flags,
 * such as dictation and sign-in, reaches the panel only through refresh(). The last test starts
 * this binary's DesktopChild test as a separate process and talks to it line by line.
 */
#include "app/ui/menubar/MenuBarView.h"

#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/RecordingModel.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/settings/MeetingSettings.h"
#include "app/transcription/TranscriptionModel.h"
#include "app/ui/menubar/MenuBarActionRow.h"
#include "app/ui/menubar/MenuBarComingUpModel.h"
#include "app/ui/menubar/MenuBarComingUpSection.h"
#include "app/ui/menubar/MenuBarEventRow.h"
#include "app/ui/menubar/MenuBarIcon.h"
#include "app/ui/menubar/MenuBarViewModel.h"
#include "app/ui/menubar/PulseEffectModifier.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/RunTask.h"
#include "tests/support/TabWalk.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace corvane::test {
namespace {

using MenuBarPhase = ScreenAreaRecordingCoordinator::Phase;

// The idle coordinator that can be put in any phase; its wind-down for a
// quit takes half a second on the test clock.
class MenuBarScreenRecording final : public ScreenAreaRecordingCoordinator {
public:
    // Keeps references to the fixture's clock and event list, so both must be declared before this
    // object and outlive it.
    explicit MenuBarScreenRecording(FakeClock& clock, QStringList& events)
        : m_clock(clock)
        , m_events(events)
    {
    }
    // Sets the phase directly, so a test can look at any of them without a real recording.
    void enter(Phase phase) { setPhase(phase); }
    // Only notes the call and leaves the phase alone, which lets the phase table below toggle
    // without disturbing its own state.
    void toggle() override { m_events << QStringLiteral("toggle"); }
    // Stays suspended after "prepare" until a test advances the clock by 500 ms. The two entries
    // mark the start and end of the wind-down, so a quit that does not wait would show up between
    // them.
    QCoro::Task<> prepareForTermination() override
    {
        m_events << QStringLiteral("prepare");
        co_await m_clock.sleep(500);
        m_events << QStringLiteral("prepared");
    }

private:
    FakeClock& m_clock;
    QStringList& m_events;
};

// The real shortcut manager with its setter opened up, so a test can change the shortcut without
// going through settings.
class MenuBarShortcuts final : public ScreenRecordingShortcutManager {
public:
    explicit MenuBarShortcuts(UserDefaults& defaults)
        : ScreenRecordingShortcutManager(dependencies(defaults))
    {
    }
    // Static because the base class is constructed from its result before this object exists.
    static Dependencies dependencies(UserDefaults& defaults)
    {
        Dependencies d;
        d.defaults = &defaults;
        d.displayName = ":9999"; // no display: nothing is grabbed
        d.hostedByTestRunner = true;
        return d;
    }
    void use(const HotkeyConfig& shortcut) { setShortcut(shortcut); }
};

// Stands in for the desktop's reduced-motion setting. The flag can be changed during a test, and
// objects given this one see the new answer the next time they ask.
class MenuBarStillDesktop final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

// A desktop calendar with three meetings of today, each with a link, read
// into a calendar store.
struct ThreeMeetings {
    ThreeMeetings(FakeClock& clock, UserDefaults& defaults, MeetingSettings& settings, const QDateTime& now)
        : apple({ &device, &clock, [] {} })
        , google([&] {
            // The managers are direct members and need their options at construction, so each set
            // of options is filled in a lambda that is called on the spot.
            GoogleAuthManager::Options options;
            options.clientID = QStringLiteral("1-a.apps.googleusercontent.com");
            options.clock = &clock;
            options.defaults = &defaults;
            return options;
        }())
        , manager([&] {
            CalendarManager::Options options;
            // Pointing at `apple` and `google` is possible here because both are declared above
            // `manager` and are therefore already built.
            options.apple = &apple;
            options.google = &google;
            options.settings = &settings;
            options.clock = &clock;
            return options;
        }())
    {
        // The minutes count from `now`: with 10:18 the three meetings start at 10:30, 11:33 and
        // 13:28, all on the same day, and last 30 minutes each.
        auto meeting = [&](const char* title, int minutes, const char* link) {
            DeviceCalendarEvent event;
            event.identifier = QString::fromUtf8(title);
            event.title = QString::fromUtf8(title);
            event.startDate = now.addSecs(60 * minutes);
            event.endDate = now.addSecs(60 * (minutes + 30));
            event.url = QUrl(QString::fromUtf8(link));
            return event;
        };
        device.stored = { meeting("Design review", 12, "https://meet.google.com/abc-defg-hij"),
            meeting("1:1 with Priya", 75, "https://us02web.zoom.us/j/8812345"),
            meeting("Customer onboarding call", 190, "https://www.whereby.com/northwind") };
        // The manager is filled before the store is created over it, so users of this struct need
        // no refresh of their own.
        runTask(manager.refreshEvents());
        store = std::make_unique<CalendarStore>(&manager);
    }

    // Members are built in this order, whatever the initializer list mentions: the device before
    // the Apple manager that reads it, and the keychain scope before the Google manager.
    FakeDeviceCalendar device;
    AppleCalendarManager apple;
    ScopedKeychain keychain;
    GoogleAuthManager google;
    CalendarManager manager;
    std::unique_ptr<CalendarStore> store;
};

// Owns everything the view model depends on. Tests change these objects and then look at the model
// or panel, or call an action and read `events`.
class MenuBarPanelTest : public ::testing::Test {
protected:
    MenuBarPanelTest()
    {
        // The store lives in memory, so no test leaves recordings on disk or sees those of
        // another.
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
        // This combination is displayed as "Ctrl+Shift+Super+R", the text that the row tests
        // expect.
        shortcuts.use({ 15, HotkeyConfig::control | HotkeyConfig::shift | HotkeyConfig::command });
    }

    MenuBarViewModel::Dependencies deps()
    {
        MenuBarViewModel::Dependencies d;
        d.recording = &recording;
        d.liveAudio = &liveAudio;
        d.transcription = &transcription;
        d.screenRecording = &screen;
        d.shortcuts = &shortcuts;
        d.context = &container->mainContext();
        // Read each time it is called, but changing a plain bool sends no signal, so a panel that
        // is already built needs refresh() to notice.
        d.isMicrophoneRecording = [this] { return dictating; };
        d.dictationHotkey = [] { return QStringLiteral("Alt+Space"); };
        d.youTubeShortcut = [] { return QStringLiteral("Ctrl+Shift+V"); };
        d.defaultLanguage = [this] { return language; };
        d.startOrStopRecordingNote = [this](ModelContext& context, QString lang) -> QCoro::Task<> {
            // Notes whether the fixture's main context was passed on, since a note recorded into
            // another context would otherwise look the same in the log.
            const bool main = &context == &container->mainContext();
            events << QStringLiteral("record ") + lang + (main ? QStringLiteral(" main") : QStringLiteral(" other"));
            co_return;
        };
        d.toggleDictation = [this](QString trigger) -> QCoro::Task<> {
            events << QStringLiteral("dictate ") + trigger;
            co_return;
        };
        // Runs the follow-up after logging "open", so an action that needs the window first shows
        // as two entries in that order, such as "open", "youtube".
        d.openMainWindow = [this](std::function<void()> followUp) {
            events << QStringLiteral("open");
            if (followUp)
                followUp();
        };
        d.presentYouTubeFromClipboard = [this] { events << QStringLiteral("youtube"); };
        d.requestSettings = [this] { events << QStringLiteral("settings"); };
        d.quit = [this] { events << QStringLiteral("quit"); };
        return d;
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Coming up over `store`, with the desktop's calendar connected or not.
    MenuBarComingUpModel::Dependencies comingUpOf(CalendarStore& store, bool connected = true)
    {
        // The services answer at once and fetch nothing; whatever the section shows must already
        // be in `store`.
        MenuBarComingUpModel::Dependencies comingUp;
        comingUp.store = &store;
        comingUp.screenshotMode = false;
        comingUp.clock = &clock;
        // Must be the zone in which the test builds its `now`, or the meetings could fall on
        // another day than the model's today.
        comingUp.timeZone = QTimeZone::systemTimeZone();
        // Captures `connected` by value, because the lambda is called after this function has
        // returned.
        comingUp.services.deviceStatus = [connected] {
            return connected ? DeviceCalendarAuthorizationStatus::fullAccess
                             : DeviceCalendarAuthorizationStatus::notDetermined;
        };
        comingUp.services.googleConnected = [] { return false; };
        comingUp.services.refreshIntegrations = [] {};
        comingUp.services.refreshEvents = []() -> QCoro::Task<> { co_return; };
        return comingUp;
    }

    TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("menubar-panel.json")) };
    MeetingSettings meetingSettings { defaults };
    FakeClock clock;
    QStringList events;
    std::unique_ptr<ModelContainer> container;
    RecordingModel recording;
    LiveAudioModel liveAudio { clock };
    TranscriptionModel transcription;
    MenuBarScreenRecording screen { clock, events };
    MenuBarShortcuts shortcuts { defaults };
    bool dictating = false;
    QString language = QStringLiteral("de");
};

// A screen recording and a note recording give the same text and tone, so the badge is what tells
// them apart: it shows the note's time and is there only while a note is recorded. An upload shows
// only when neither is running.
TEST_F(MenuBarPanelTest, TheStatusNamesTheScreenRecordingFirstThenTheNoteRecordingThenAnUpload)
{
    // One model serves all the cases, so each answer must come from the present state and not from
    // one remembered at construction.
    MenuBarViewModel model(deps());
    using Tone = MenuBarViewModel::StatusTone;
    const struct {
        bool screenRecording;
        bool recording;
        bool uploading;
        const char* text;
        Tone tone;
        bool badge;
    } cases[] = {
        { true, true, true, "Recording", Tone::recording, true },
        { true, false, false, "Recording", Tone::recording, false },
        { false, true, true, "Recording", Tone::recording, true },
        { false, false, true, "Processing", Tone::processing, false },
        { false, false, false, "Ready", Tone::ready, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.screenRecording) * 4 + int(c.recording) * 2 + int(c.uploading));
        screen.enter(c.screenRecording ? MenuBarPhase::recording : MenuBarPhase::idle);
        recording.setIsRecording(c.recording);
        transcription.setIsUploading(c.uploading);
        EXPECT_EQ(model.statusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(model.statusTone(), c.tone);
        EXPECT_EQ(model.elapsedBadge().has_value(), c.badge);
    }
    // The last case turned recording off, and without it there is no badge to check.
    recording.setIsRecording(true);
    // Seconds are cut, not rounded (59.9 gives "0:59"), and minutes do not roll over into hours:
    // 75 * 60 + 3 = 4503 seconds gives "75:03".
    for (const auto& [seconds, text] :
        std::vector<std::pair<double, const char*>> { { 0, "0:00" }, { 59.9, "0:59" }, { 75 * 60 + 3, "75:03" } }) {
        liveAudio.setRecordingDuration(seconds);
        EXPECT_EQ(model.elapsedBadge(), QString::fromUtf8(text)) << seconds;
    }
}

TEST_F(MenuBarPanelTest, TheRowsFollowTheRecordingsTheMicrophoneAndTheShortcut)
{
    MenuBarViewModel model(deps());
    using Tint = MenuBarViewModel::Tint;
    using Row = MenuBarViewModel::Row;
    // Whole rows are compared, so the symbol, tint, title, shortcut and flags are all checked at
    // once.
    EXPECT_EQ(
        model.recordRow(), (Row { "record.circle", Tint::primary, "Start Recording", std::nullopt, true, false }));
    // Between the press and the real start the row is disabled, so a second press cannot start
    // another recording.
    recording.setIsStartingRecording(true);
    EXPECT_FALSE(model.recordRow().enabled);
    recording.setIsStartingRecording(false);
    recording.setIsRecording(true);
    EXPECT_EQ(model.recordRow(), (Row { "stop.circle.fill", Tint::red, "Stop Recording", std::nullopt, true, true }));

    EXPECT_EQ(model.dictationRow(), (Row { "mic.fill", Tint::secondary, "Quick Dictation", "Alt+Space", true, false }));
    dictating = true;
    // The shortcut chip goes away while dictating, along with the change of title, symbol and
    // tint.
    EXPECT_EQ(model.dictationRow(), (Row { "stop.fill", Tint::red, "Stop Dictation", std::nullopt, true, false }));

    const QString shortcut = QStringLiteral("Ctrl+Shift+Super+R");
    // Only `recording` turns the row into a stop button. `preparing` and `finishing` disable it,
    // as there is nothing to start or stop; the phases after a recording allow a new one.
    const struct {
        MenuBarPhase phase;
        const char* symbol;
        const char* title;
        bool enabled;
    } phases[] = {
        { MenuBarPhase::idle, "rectangle.dashed", "Record Screen Area", true },
        { MenuBarPhase::selecting, "rectangle.dashed", "Record Screen Area", true },
        { MenuBarPhase::preparing, "rectangle.dashed", "Record Screen Area", false },
        { MenuBarPhase::recording, "stop.fill", "Stop & Review", true },
        { MenuBarPhase::finishing, "rectangle.dashed", "Record Screen Area", false },
        { MenuBarPhase::reviewing, "rectangle.dashed", "Record Screen Area", true },
        { MenuBarPhase::copied, "rectangle.dashed", "Record Screen Area", true },
        { MenuBarPhase::failed, "rectangle.dashed", "Record Screen Area", true },
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(int(p.phase));
        screen.enter(p.phase);
        const Row row = model.screenRecordingRow();
        EXPECT_EQ(row.symbol, QString::fromUtf8(p.symbol));
        EXPECT_EQ(row.title, QString::fromUtf8(p.title));
        EXPECT_EQ(row.enabled, p.enabled);
        EXPECT_EQ(row.chip, shortcut);
        // Emptied for each phase, so the list shows only what this toggle did.
        events.clear();
        // Calling the model directly shows that a disabled row is refused in the model as well,
        // not just by the widget.
        model.toggleScreenRecording();
        EXPECT_EQ(events, p.enabled ? QStringList { "toggle" } : QStringList {});
    }
    // A new shortcut shows at once.
    QSignalSpy changes(&model, &MenuBarViewModel::changed);
    shortcuts.use({ 15, HotkeyConfig::control | HotkeyConfig::option });
    // At least one signal: how many are sent for one change is left open.
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(model.screenRecordingRow().chip, QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(model.youTubeRow(),
        (Row { "play.rectangle.fill", Tint::secondary, "YouTube Transcript", "Ctrl+Shift+V", true, false }));
}

// The log shows each action's path. An empty default language is passed on as "auto", and the
// third record() is dropped because a recording is already starting. Importing and opening the
// settings both bring up the main window first.
TEST_F(MenuBarPanelTest, EachControlCallsItsActionAndQuitWaitsForTheScreenRecording)
{
    MenuBarViewModel model(deps());
    model.record();
    // An empty language stands for no choice made, which the second call has to turn into "auto".
    language.clear();
    model.record();
    recording.setIsStartingRecording(true);
    model.record();
    model.dictate();
    model.importYouTube();
    model.openApp();
    model.openSettings();
    EXPECT_EQ(events,
        QStringList(
            { "record de main", "record auto main", "dictate hotkey", "open", "youtube", "open", "open", "settings" }));

    events.clear();
    // Two quits in a row must give one wind-down, hence the single "prepare" below.
    model.quit();
    model.quit();
    EXPECT_EQ(events, QStringList({ "prepare" }));
    // One millisecond short of the 500 the wind-down takes, so nothing may have moved on yet.
    clock.advance(499);
    EXPECT_EQ(events, QStringList({ "prepare" }));
    clock.advance(1);
    // The clock wakes the wind-down; the passes let the code waiting for it go on to the actual
    // quit.
    settle();
    EXPECT_EQ(events, QStringList({ "prepare", "prepared", "quit" }));
}

TEST_F(MenuBarPanelTest, ThePanelShowsTheStateAndAClickRunsTheActionAndCloses)
{
    MenuBarStillDesktop desktop;
    CalendarManager::Options calendars;
    // In screenshot mode the manager is given no calendar sources at all.
    calendars.screenshotMode = true;
    calendars.settings = &meetingSettings;
    calendars.clock = &clock;
    CalendarManager manager(calendars);
    CalendarStore store(&manager);
    MenuBarComingUpModel::Dependencies comingUp;
    comingUp.store = &store;
    // Keeps the section from asking to connect a calendar, although no calendar status is supplied
    // here.
    comingUp.screenshotMode = true;
    comingUp.clock = &clock;
    comingUp.services.refreshIntegrations = [] {};
    comingUp.services.refreshEvents = []() -> QCoro::Task<> { co_return; };
    MenuBarComingUpModel upcoming(comingUp);
    MenuBarViewModel model(deps());
    // Declared after both models and the desktop it refers to, so it is destroyed before them.
    MenuBarView panel(model, upcoming, &desktop);
    // The rectangle is the place of the tray icon, 22 pixels square at the top of the screen.
    panel.popup(QRect(200, 0, 22, 22));
    // Widths, heights and visibility are checked below, and they hold only once the window is
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The panel's own width, unless a row's title and its shortcut need more
    // to stand on one line.
    EXPECT_GE(panel.width(), MenuBarView::panelWidth);
    // A row narrower than its natural width would cut its title or its shortcut.
    for (MenuBarActionRow* row : panel.findChildren<MenuBarActionRow*>())
        EXPECT_LE(row->naturalWidth(), row->width()) << row->text().toStdString();
    // One line each: the rows of one look are of one height.
    EXPECT_EQ(panel.screenRecordingRow()->height(), panel.dictationRow()->height());
    EXPECT_EQ(panel.youTubeRow()->height(), panel.dictationRow()->height());
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Ready"));
    EXPECT_EQ(panel.statusColor(), systemGreen(currentColorScheme()));
    EXPECT_FALSE(panel.badgeLabel()->isVisible());
    EXPECT_EQ(panel.screenRecordingRow()->objectName(), QStringLiteral("screenRecording.menuBarAction"));
    EXPECT_EQ(panel.screenRecordingRow()->chipLabel()->text(), QStringLiteral("Ctrl+Shift+Super+R"));
    EXPECT_FALSE(panel.recordRow()->pulse()->isPulsing());

    recording.setIsRecording(true);
    liveAudio.setRecordingDuration(75 * 60 + 3);
    // Lets the changed recording state reach the labels before they are read.
    settle();
    EXPECT_EQ(panel.statusColor(), systemRed(currentColorScheme()));
    EXPECT_EQ(panel.badgeLabel()->text(), QStringLiteral("75:03"));
    EXPECT_TRUE(panel.badgeLabel()->isVisible());
    EXPECT_EQ(panel.recordRow()->titleLabel()->text(), QStringLiteral("Stop Recording"));
    EXPECT_TRUE(panel.recordRow()->pulse()->isPulsing());
    EXPECT_EQ(panel.quitButton()->accessibleName(), QStringLiteral("Quit Corvane"));
    EXPECT_EQ(panel.settingsButton()->accessibleName(), QStringLiteral("Settings"));

    dictating = true;
    // The flag was changed without a signal, so the panel has to be told; the chip is checked
    // straight afterwards, without settling.
    model.refresh();
    EXPECT_FALSE(panel.dictationRow()->chipLabel()->isVisible());

    // A real click on the widget, which covers the button's wiring, the model's action and the
    // closing of the panel together.
    QTest::mouseClick(panel.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(events, QStringList({ "open", "settings" }));
    EXPECT_FALSE(panel.isVisible());
}

// Signed out, the rows that would capture show disabled and a click on them
// does nothing; what stops a capture under way, and the other rows, still act.
TEST_F(MenuBarPanelTest, SignedOutTheRowsThatWouldCaptureDoNothing)
{
    MenuBarStillDesktop desktop;
    CalendarManager::Options calendars;
    calendars.screenshotMode = true;
    calendars.settings = &meetingSettings;
    calendars.clock = &clock;
    CalendarManager manager(calendars);
    CalendarStore store(&manager);
    MenuBarComingUpModel::Dependencies comingUp;
    comingUp.store = &store;
    comingUp.screenshotMode = true;
    comingUp.clock = &clock;
    comingUp.services.refreshIntegrations = [] {};
    comingUp.services.refreshEvents = []() -> QCoro::Task<> { co_return; };
    MenuBarComingUpModel upcoming(comingUp);
    bool signedIn = false;
    MenuBarViewModel::Dependencies d = deps();
    // Captured by reference so that signing in later takes effect; the variable is declared before
    // the model and so outlives it.
    d.isSignedIn = [&signedIn] { return signedIn; };
    MenuBarViewModel model(std::move(d));
    MenuBarView panel(model, upcoming, &desktop);
    for (MenuBarActionRow* row : { panel.recordRow(), panel.dictationRow(), panel.screenRecordingRow() }) {
        // Shown again for each row, so every click lands on an open panel whatever the one before
        // did.
        panel.popup(QRect(200, 0, 22, 22));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        EXPECT_FALSE(row->isEnabled()) << row->text().toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        settle();
    }
    // The same three actions without the widgets: the model itself must refuse them while signed
    // out.
    model.record();
    model.dictate();
    model.toggleScreenRecording();
    settle();
    EXPECT_EQ(events, QStringList());
    // Fetching a transcript captures nothing, so it does not depend on being signed in.
    EXPECT_TRUE(panel.youTubeRow()->isEnabled());

    // What runs can be stopped.
    recording.setIsRecording(true);
    // With all three running, the same calls now mean stop, and stopping must work without an
    // account.
    dictating = true;
    screen.enter(MenuBarPhase::recording);
    settle();
    model.refresh();
    EXPECT_TRUE(panel.recordRow()->isEnabled());
    EXPECT_TRUE(panel.dictationRow()->isEnabled());
    EXPECT_TRUE(panel.screenRecordingRow()->isEnabled());
    model.record();
    model.dictate();
    model.toggleScreenRecording();
    settle();
    // Exactly one entry for each action: the refused calls from before were not kept for later.
    EXPECT_EQ(events, QStringList({ "record de main", "dictate hotkey", "toggle" }));

    // Signing in enables them again.
    recording.setIsRecording(false);
    dictating = false;
    screen.enter(MenuBarPhase::idle);
    signedIn = true;
    // Signing in is a plain flag here as well, so the rows stay disabled until this call.
    model.refresh();
    EXPECT_TRUE(panel.recordRow()->isEnabled());
    EXPECT_TRUE(panel.dictationRow()->isEnabled());
    EXPECT_TRUE(panel.screenRecordingRow()->isEnabled());
}

// Runs the pulse on a bare widget: on, hidden, shown again, off, and finally with reduced motion,
// where switching it on must change nothing.
TEST_F(MenuBarPanelTest, ThePulseNeverRunsWithReducedMotion)
{
    MenuBarStillDesktop desktop;
    QWidget symbol;
    symbol.resize(20, 20);
    PulseEffectModifier pulse(&symbol, &desktop);
    symbol.show();
    pulse.setActive(true);
    EXPECT_TRUE(pulse.isPulsing());
    clock.advance(0);
    // Waits in real time for half a period and a little more, by which point the opacity must have
    // left its full value.
    QTest::qWait(PulseEffectModifier::periodMs / 2 + 50);
    EXPECT_LT(pulse.opacity(), 1.0);
    // Off while hidden, back when shown.
    symbol.hide();
    // Hiding pauses the pulse without clearing its active state, so showing the widget starts it
    // again with no second setActive().
    EXPECT_FALSE(pulse.isPulsing());
    symbol.show();
    EXPECT_TRUE(pulse.isPulsing());
    pulse.setActive(false);
    EXPECT_FALSE(pulse.isPulsing());
    // The effect is taken off the widget again, not left there at full opacity.
    EXPECT_EQ(symbol.graphicsEffect(), nullptr);

    desktop.reduce = true;
    // A second modifier on the same widget, which is possible because the first one has removed
    // its effect.
    PulseEffectModifier still(&symbol, &desktop);
    still.setActive(true);
    EXPECT_FALSE(still.isPulsing());
    EXPECT_EQ(symbol.graphicsEffect(), nullptr);
    // The symbol stays fully opaque, so it is drawn plainly and not stuck in the middle of a fade.
    EXPECT_EQ(still.opacity(), 1.0);
}

// With CORVANE_MENUBAR_SHOTS naming a folder, the panel idle with three of
// today's meetings (one in 12 minutes), recording, and without a calendar,
// and the tray icons, light and dark, are saved there as PNGs.
TEST_F(MenuBarPanelTest, GalleryOfThePanelAndTheIcon)
{
    // Without the variable the test still builds and checks every state; only the saving is left
    // out.
    const QString folder = qEnvironmentVariable("CORVANE_MENUBAR_SHOTS");
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 18), zone);
    clock.setNow(now);
    ThreeMeetings meetings(clock, defaults, meetingSettings, now);
    CalendarStore& store = *meetings.store;
    settle();
    ASSERT_EQ(store.events().size(), 3u);

    // The theme is shared by the whole process, so the preference is remembered here and put back
    // at the end for later tests.
    const AppTheme before = Theme::shared().preference();
    for (const auto& [scheme, name] : std::vector<std::pair<AppTheme, QString>> {
             { AppTheme::light, QStringLiteral("light") }, { AppTheme::dark, QStringLiteral("dark") } }) {
        Theme::shared().setPreference(scheme);
        // Three states in two themes give six panel pictures.
        for (const auto& [state, connected] : std::vector<std::pair<QString, bool>> { { QStringLiteral("idle"), true },
                 { QStringLiteral("recording"), true }, { QStringLiteral("not-connected"), false } }) {
            SCOPED_TRACE((name + u' ' + state).toStdString());
            const bool recordingNow = state == QStringLiteral("recording");
            recording.setIsRecording(recordingNow);
            // 754 seconds shows as 12:34 in the badge.
            liveAudio.setRecordingDuration(recordingNow ? 754 : 0);
            // Everything is built anew for each state, after the theme and the recording flags are
            // set, so no picture carries over something from the one before.
            MenuBarComingUpModel upcoming(comingUpOf(store, connected));
            MenuBarViewModel model(deps());
            MenuBarStillDesktop desktop;
            // A pulse would make the picture depend on the moment it is taken.
            desktop.reduce = true;
            MenuBarView panel(model, upcoming, &desktop);
            panel.popup(QRect(600, 0, 22, 22));
            settle();
            EXPECT_GE(panel.width(), MenuBarView::panelWidth);
            // The store holds three meetings in every state; without a connection the section must
            // hide them and show no rows.
            EXPECT_EQ(panel.comingUpSection()->rows().size(), connected ? 3 : 0);
            if (connected) {
                // The meeting in 12 minutes has its time in orange.
                const MenuBarEventRow* first = panel.comingUpSection()->rows().value(0);
                ASSERT_NE(first, nullptr);
                EXPECT_TRUE(first->startsSoon());
                EXPECT_EQ(first->timeLabel()->palette().color(QPalette::WindowText),
                    systemOrange(scheme == AppTheme::dark ? ColorScheme::dark : ColorScheme::light));
            }
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                // The state comes first and the theme second, as in menubar-idle-light.png.
                panel.grab().save(folder + QStringLiteral("/menubar-%1-%2.png").arg(state, name));
            }
            panel.close();
        }
        const ColorScheme colors = scheme == AppTheme::dark ? ColorScheme::dark : ColorScheme::light;
        if (!folder.isEmpty())
            for (bool recordingIcon : { false, true }) {
                // On a panel-like strip, so the glyph reads as it would in a tray.
                QImage strip(96, 48, QImage::Format_ARGB32_Premultiplied);
                // The background follows the theme, since an icon with transparent parts cannot be
                // judged by itself.
                strip.fill(colors == ColorScheme::dark ? QColor(30, 30, 32) : QColor(236, 236, 238));
                QPainter painter(&strip);
                // The small icon starts at y 12 to sit about mid-height in the 48 pixel strip; the
                // large one takes the full height.
                painter.drawImage(4, 12, MenuBarIcon::image(recordingIcon, colors, 22));
                painter.drawImage(44, 0, MenuBarIcon::image(recordingIcon, colors, 48));
                painter.end();
                strip.save(folder
                    + QStringLiteral("/menubar-icon-%1-%2.png")
                          .arg(recordingIcon ? QStringLiteral("recording") : QStringLiteral("idle"), name));
            }
    }
    Theme::shared().setPreference(before);
}

// The parent test hands this name to the child process, and DesktopChild looks for it, so both
// sides must use the same constant.
const char* trayChildVariable = "CORVANE_TRAY_PANEL_CHILD";

// The child: the tray panel with three meetings of today, opened as the tray
// icon opens it, beside a meeting reminder card in a window of its own; then
// one command per line ("open", "state", "theme dark", "quit"), each
// answered with the panel's state and what was pressed.
TEST_F(MenuBarPanelTest, DesktopChild)
{
    // In an ordinary run of the suite the variable is not set, and without this the test would sit
    // waiting for commands.
    if (qEnvironmentVariable(trayChildVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 18), QTimeZone::systemTimeZone());
    clock.setNow(now);
    ThreeMeetings meetings(clock, defaults, meetingSettings, now);
    settle();
    MenuBarComingUpModel upcoming(comingUpOf(*meetings.store));
    MenuBarViewModel model(deps());
    MenuBarStillDesktop desktop;
    desktop.reduce = true;
    // The card's callbacks write to the same list as the panel's actions, with a "reminder"
    // prefix, so a single answer reports both windows.
    MeetingReminderOverlayView reminder(
        QStringLiteral("Weekly sync"), 5, QStringLiteral("https://meet.google.com/abc-defg-hij"),
        [this] { events << QStringLiteral("reminder start"); }, [this] { events << QStringLiteral("reminder join"); },
        [this] { events << QStringLiteral("reminder join only"); },
        [this] { events << QStringLiteral("reminder close"); });
    reminder.setWindowTitle(QStringLiteral("Reminder"));
    // Placed at the lower left, away from the panel, which is anchored at x 600 on the top edge.
    reminder.move(40, 400);
    reminder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reminder));
    MenuBarView panel(model, upcoming, &desktop);
    const QRect anchor(600, 0, 22, 22);
    panel.popup(anchor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    serveCommands([&](const QByteArray& line) {
        // Ignored while the panel is open, so the parent may repeat the command while it waits.
        if (line == "open" && !panel.isVisible())
            panel.popup(anchor);
        if (line.startsWith("theme ")) {
            Theme::shared().setPreference(line.mid(6) == "dark" ? AppTheme::dark : AppTheme::light);
            settle();
        }
        // Lets pending input and layout finish first, so the answer describes the state after the
        // command.
        settle();
        // The event list is never emptied, so each answer carries everything pressed since the
        // start and the parent has to compare with an earlier count.
        printJsonLine({ { "state",
            QJsonObject { { "open", panel.isVisible() }, { "active", panel.isActiveWindow() },
                { "events", QJsonArray::fromStringList(events) } } } });
    });
}

// The parent's side: asks the child process for its state and searches its accessibility tree. It
// sees only what a screen reader would, plus the child's own report.
class TrayPanelDesktop : public ::testing::Test {
protected:
    // Sends a command and returns the reply to it. The default "state" changes nothing, so it
    // suits polling.
    static QJsonObject state(DesktopChild& child, const QByteArray& command = "state")
    {
        return child.ask(command, QStringLiteral("state"));
    }
    static QStringList pressed(const QJsonObject& state)
    {
        QStringList out;
        for (const QJsonValue& v : state.value("events").toArray())
            out << v.toString();
        return out;
    }
    // The panel: the window named "Corvane" that holds the quit button.
    static AtspiNode panelOf(const AtspiNode& app)
    {
        // Polls because windows appear in the tree some time after they are shown. If the wait
        // runs out, the result is a null node, which the caller must check.
        AtspiNode found;
        waitUntil([&] {
            found = app.find([](const AtspiNode& n) {
                // The name alone may fit other nodes of the application, so the quit button inside
                // decides; nodes without children are ruled out before that deeper search.
                return n.name() == QStringLiteral("Corvane") && n.childCount() > 0
                    && !n.find([](const AtspiNode& c) { return c.name() == QStringLiteral("Quit Corvane"); }).isNull();
            });
            return !found.isNull();
        });
        return found;
    }
    // Collects every push button below `root`: given the panel it leaves the reminder card out,
    // given the application it covers all windows.
    static QStringList buttonNames(const AtspiNode& root)
    {
        QStringList out;
        for (const AtspiNode& n :
            root.findAll([](const AtspiNode& c) { return c.roleName() == QStringLiteral("push button"); }))
            out << n.name();
        return out;
    }
};

// The tray panel opened in-process (no tray host: the panel is what the
// icon opens) and a meeting reminder card, as a screen reader and the
// keyboard meet them.
TEST_F(TrayPanelDesktop, ThePanelAndTheReminderCardOverAtspiAndTheKeyboard)
{
    DesktopSession session("1280x800x24");
    // Where no desktop session can be had the test is skipped, not failed.
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    // Starts the named test of this suite as its own process, with the variable set that lets it
    // run.
    DesktopChild child(session, trayChildVariable, QStringLiteral("MenuBarPanelTest.DesktopChild"));
    ASSERT_GT(child.pid, 0);
    const AtspiNode app = child.app;
    ASSERT_FALSE(app.isNull());

    // The panel is in the tree: its quick actions, today's meetings and the
    // footer are buttons with names that press.
    const AtspiNode panel = panelOf(app);
    ASSERT_FALSE(panel.isNull());
    const QStringList names = buttonNames(panel);
    for (const char* name : { "Open Corvane", "Settings", "Quit Corvane" })
        EXPECT_TRUE(names.contains(QLatin1String(name))) << names.join(QStringLiteral(" | ")).toStdString();
    // A meeting's button name begins with its title and a comma, with more after it. The pattern
    // is anchored and the title escaped, and exactly one match rules out missing and doubled rows.
    for (const char* meeting : { "Design review, ", "1:1 with Priya, ", "Customer onboarding call, " })
        EXPECT_EQ(
            names.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QLatin1String(meeting))))
                .size(),
            1)
            << meeting << " in " << names.join(QStringLiteral(" | ")).toStdString();
    // Four quick actions, three meetings and three footer buttons; more are allowed, fewer are
    // not.
    EXPECT_GE(names.size(), 4 + 3 + 3);
    for (const AtspiNode& button :
        panel.findAll([](const AtspiNode& n) { return n.roleName() == QStringLiteral("push button"); })) {
        EXPECT_FALSE(button.name().isEmpty());
        // A name alone is not enough: assistive software can use a button only if it also offers
        // the press action.
        EXPECT_TRUE(button.actionNames().contains(QStringLiteral("Press"))) << button.name().toStdString();
    }

    // Tab goes round every control, each with its ring, in both themes.
    ASSERT_TRUE(waitUntil([&] { return state(child)["active"].toBool(); }));
    QList<TabStop> light;
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        // Waits for the child's reply, so the theme has been applied before the walk begins.
        state(child, QByteArray("theme ") + theme);
        // The theme is part of the name given to the walk, which keeps the two rounds apart.
        const QList<TabStop> stops = walkTabStops(session, app, QStringLiteral("tab-tray-") + QLatin1String(theme));
        QStringList seen;
        for (const TabStop& stop : stops)
            seen << stop.describe();
        ASSERT_FALSE(stops.isEmpty());
        EXPECT_FALSE(stops.last().node.isNull()) << seen.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GE(stops.size(), 4 + 3 + 3) << seen.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(seen.contains(QStringLiteral("push button 'Quit Corvane'")));
        // Compared as text, so a failure names the stops that lack a focus ring instead of giving
        // just a count.
        EXPECT_EQ(stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
        if (light.isEmpty())
            light = stops;
    }
    state(child, "theme light");

    // The arrows walk the same controls; Return presses the focused one and
    // the panel closes, as after a click.
    const AtspiNode start = focusedNode(app);
    ASSERT_FALSE(start.isNull());
    // Whatever Down moves to, Up must lead back to the starting control, so the check does not
    // depend on the order of the rows.
    session.tap(XK_Down);
    AtspiNode next;
    // The key press and the focus change happen in another process, so the result has to be waited
    // for.
    EXPECT_TRUE(waitUntil([&] {
        next = focusedNode(app);
        return !next.isNull() && !(next == start);
    }));
    session.tap(XK_Up);
    EXPECT_TRUE(waitUntil([&] { return focusedNode(app) == start; }));
    AtspiNode settings;
    // At most 20 steps, more than one round of the ten or so controls, so the loop ends even if
    // Settings is never reached.
    for (int i = 0; i < 20; ++i) {
        settings = focusedNode(app);
        if (settings.name() == QStringLiteral("Settings"))
            break;
        session.tap(XK_Down);
        // Waits up to a second for the focus to move. Reading it sooner could return the old
        // control and send one Down too many, past Settings.
        waitUntil([&] { return !(focusedNode(app) == settings); }, 1000);
    }
    // Asks for the focus again, because the loop also ends when its steps run out, and Return must
    // not press some other button.
    ASSERT_EQ(focusedNode(app).name(), QStringLiteral("Settings"));
    session.tap(XK_Return);
    // The child's list still holds all earlier presses, so this looks for the entry and not for an
    // exact list.
    EXPECT_TRUE(waitUntil([&] { return pressed(state(child)).contains(QStringLiteral("settings")); }));
    EXPECT_FALSE(state(child)["open"].toBool());

    // Opened again, Escape closes it without pressing anything.
    ASSERT_TRUE(waitUntil([&] { return state(child, "open")["active"].toBool(); }));
    // The settings press is still in the list, so closing without an action means that the count
    // stays the same.
    const int before = int(pressed(state(child)).size());
    session.tap(XK_Escape);
    EXPECT_TRUE(waitUntil([&] { return !state(child)["open"].toBool(); }));
    EXPECT_EQ(pressed(state(child)).size(), before);

    // The reminder card: the close button says what it does, the join button
    // reads its "&", and both press.
    const QStringList card = buttonNames(app);
    EXPECT_TRUE(card.contains(QStringLiteral("Close"))) << card.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("Join & Take Notes"))) << card.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("More actions")));
    // Searches the tree anew for each use, so no node from before the panel closed is relied on.
    const auto button = [&](const QString& name) {
        return app.find(
            [&](const AtspiNode& n) { return n.roleName() == QStringLiteral("push button") && n.name() == name; });
    };
    // Presses through the accessibility action, not with a pointer or key, as a screen reader
    // would.
    ASSERT_TRUE(button(QStringLiteral("Join & Take Notes")).doAction(QStringLiteral("Press")));
    ASSERT_TRUE(button(QStringLiteral("Close")).doAction(QStringLiteral("Press")));
    // Both callbacks must have run, in either order; the exact text "reminder join" also tells
    // this button from "reminder join only".
    EXPECT_TRUE(waitUntil([&] {
        const QStringList now = pressed(state(child));
        return now.contains(QStringLiteral("reminder join")) && now.contains(QStringLiteral("reminder close"));
    }));
    // Tells the child to finish, since it would otherwise go on waiting for commands.
    child.json().send("quit");
}

} // namespace
} // namespace corvane::test
