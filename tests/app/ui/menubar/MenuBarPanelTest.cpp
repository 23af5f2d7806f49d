#include "app/ui/menubar/MenuBarView.h"

#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/RecordingModel.h"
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
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QSignalSpy>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MenuBarPhase = ScreenAreaRecordingCoordinator::Phase;

// The idle coordinator that can be put in any phase; its wind-down for a
// quit takes half a second on the test clock.
class MenuBarScreenRecording final : public ScreenAreaRecordingCoordinator {
public:
    explicit MenuBarScreenRecording(FakeClock& clock, QStringList& events)
        : m_clock(clock)
        , m_events(events)
    {
    }
    void enter(Phase phase) { setPhase(phase); }
    void toggle() override { m_events << QStringLiteral("toggle"); }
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

class MenuBarShortcuts final : public ScreenRecordingShortcutManager {
public:
    explicit MenuBarShortcuts(UserDefaults& defaults)
        : ScreenRecordingShortcutManager(dependencies(defaults))
    {
    }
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

class MenuBarStillDesktop final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

class MenuBarPanelTest : public ::testing::Test {
protected:
    MenuBarPanelTest()
    {
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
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
        d.isMicrophoneRecording = [this] { return dictating; };
        d.dictationHotkey = [] { return QStringLiteral("Alt+Space"); };
        d.youTubeShortcut = [] { return QStringLiteral("Ctrl+Shift+V"); };
        d.defaultLanguage = [this] { return language; };
        d.startOrStopRecordingNote = [this](ModelContext& context, QString lang) -> QCoro::Task<> {
            const bool main = &context == &container->mainContext();
            events << QStringLiteral("record ") + lang + (main ? QStringLiteral(" main") : QStringLiteral(" other"));
            co_return;
        };
        d.toggleDictation = [this](QString trigger) -> QCoro::Task<> {
            events << QStringLiteral("dictate ") + trigger;
            co_return;
        };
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

TEST_F(MenuBarPanelTest, TheStatusNamesTheScreenRecordingFirstThenTheNoteRecordingThenAnUpload)
{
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
    recording.setIsRecording(true);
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
    EXPECT_EQ(
        model.recordRow(), (Row { "record.circle", Tint::primary, "Start Recording", std::nullopt, true, false }));
    recording.setIsStartingRecording(true);
    EXPECT_FALSE(model.recordRow().enabled);
    recording.setIsStartingRecording(false);
    recording.setIsRecording(true);
    EXPECT_EQ(model.recordRow(), (Row { "stop.circle.fill", Tint::red, "Stop Recording", std::nullopt, true, true }));

    EXPECT_EQ(model.dictationRow(), (Row { "mic.fill", Tint::secondary, "Quick Dictation", "Alt+Space", true, false }));
    dictating = true;
    EXPECT_EQ(model.dictationRow(), (Row { "stop.fill", Tint::red, "Stop Dictation", std::nullopt, true, false }));

    const QString shortcut = QStringLiteral("Ctrl+Shift+Super+R");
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
        events.clear();
        model.toggleScreenRecording();
        EXPECT_EQ(events, p.enabled ? QStringList { "toggle" } : QStringList {});
    }
    // A new shortcut shows at once.
    QSignalSpy changes(&model, &MenuBarViewModel::changed);
    shortcuts.use({ 15, HotkeyConfig::control | HotkeyConfig::option });
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(model.screenRecordingRow().chip, QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(model.youTubeRow(),
        (Row { "play.rectangle.fill", Tint::secondary, "YouTube Transcript", "Ctrl+Shift+V", true, false }));
}

TEST_F(MenuBarPanelTest, EachControlCallsItsActionAndQuitWaitsForTheScreenRecording)
{
    MenuBarViewModel model(deps());
    model.record();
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
    model.quit();
    model.quit();
    EXPECT_EQ(events, QStringList({ "prepare" }));
    clock.advance(499);
    EXPECT_EQ(events, QStringList({ "prepare" }));
    clock.advance(1);
    settle();
    EXPECT_EQ(events, QStringList({ "prepare", "prepared", "quit" }));
}

TEST_F(MenuBarPanelTest, ThePanelShowsTheStateAndAClickRunsTheActionAndCloses)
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
    MenuBarViewModel model(deps());
    MenuBarView panel(model, upcoming, &desktop);
    panel.popup(QRect(200, 0, 22, 22));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The panel's own width, unless a row's title and its shortcut need more
    // to stand on one line.
    EXPECT_GE(panel.width(), MenuBarView::panelWidth);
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
    settle();
    EXPECT_EQ(panel.statusColor(), systemRed(currentColorScheme()));
    EXPECT_EQ(panel.badgeLabel()->text(), QStringLiteral("75:03"));
    EXPECT_TRUE(panel.badgeLabel()->isVisible());
    EXPECT_EQ(panel.recordRow()->titleLabel()->text(), QStringLiteral("Stop Recording"));
    EXPECT_TRUE(panel.recordRow()->pulse()->isPulsing());
    EXPECT_EQ(panel.quitButton()->accessibleName(), QStringLiteral("Quit Corvane"));
    EXPECT_EQ(panel.settingsButton()->accessibleName(), QStringLiteral("Settings"));

    dictating = true;
    model.refresh();
    EXPECT_FALSE(panel.dictationRow()->chipLabel()->isVisible());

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
    d.isSignedIn = [&signedIn] { return signedIn; };
    MenuBarViewModel model(std::move(d));
    MenuBarView panel(model, upcoming, &desktop);
    for (MenuBarActionRow* row : { panel.recordRow(), panel.dictationRow(), panel.screenRecordingRow() }) {
        panel.popup(QRect(200, 0, 22, 22));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        EXPECT_FALSE(row->isEnabled()) << row->text().toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        settle();
    }
    model.record();
    model.dictate();
    model.toggleScreenRecording();
    settle();
    EXPECT_EQ(events, QStringList());
    EXPECT_TRUE(panel.youTubeRow()->isEnabled());

    // What runs can be stopped.
    recording.setIsRecording(true);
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
    EXPECT_EQ(events, QStringList({ "record de main", "dictate hotkey", "toggle" }));

    // Signing in enables them again.
    recording.setIsRecording(false);
    dictating = false;
    screen.enter(MenuBarPhase::idle);
    signedIn = true;
    model.refresh();
    EXPECT_TRUE(panel.recordRow()->isEnabled());
    EXPECT_TRUE(panel.dictationRow()->isEnabled());
    EXPECT_TRUE(panel.screenRecordingRow()->isEnabled());
}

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
    QTest::qWait(PulseEffectModifier::periodMs / 2 + 50);
    EXPECT_LT(pulse.opacity(), 1.0);
    // Off while hidden, back when shown.
    symbol.hide();
    EXPECT_FALSE(pulse.isPulsing());
    symbol.show();
    EXPECT_TRUE(pulse.isPulsing());
    pulse.setActive(false);
    EXPECT_FALSE(pulse.isPulsing());
    EXPECT_EQ(symbol.graphicsEffect(), nullptr);

    desktop.reduce = true;
    PulseEffectModifier still(&symbol, &desktop);
    still.setActive(true);
    EXPECT_FALSE(still.isPulsing());
    EXPECT_EQ(symbol.graphicsEffect(), nullptr);
    EXPECT_EQ(still.opacity(), 1.0);
}

// With CORVANE_MENUBAR_SHOTS naming a folder, the panel idle with three of
// today's meetings (one in 12 minutes), recording, and without a calendar,
// and the tray icons, light and dark, are saved there as PNGs.
TEST_F(MenuBarPanelTest, GalleryOfThePanelAndTheIcon)
{
    const QString folder = qEnvironmentVariable("CORVANE_MENUBAR_SHOTS");
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 18), zone);
    clock.setNow(now);
    FakeDeviceCalendar device;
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
    AppleCalendarManager apple { { &device, &clock, [] {} } };
    ScopedKeychain keychain;
    GoogleAuthManager::Options googleOptions;
    googleOptions.clientID = QStringLiteral("1-a.apps.googleusercontent.com");
    googleOptions.clock = &clock;
    googleOptions.defaults = &defaults;
    GoogleAuthManager google(googleOptions);
    CalendarManager::Options calendars;
    calendars.apple = &apple;
    calendars.google = &google;
    calendars.settings = &meetingSettings;
    calendars.clock = &clock;
    CalendarManager manager(calendars);
    runTask(manager.refreshEvents());
    CalendarStore store(&manager);
    settle();
    ASSERT_EQ(store.events().size(), 3u);

    const AppTheme before = Theme::shared().preference();
    for (const auto& [scheme, name] : std::vector<std::pair<AppTheme, QString>> {
             { AppTheme::light, QStringLiteral("light") }, { AppTheme::dark, QStringLiteral("dark") } }) {
        Theme::shared().setPreference(scheme);
        for (const auto& [state, connected] : std::vector<std::pair<QString, bool>> { { QStringLiteral("idle"), true },
                 { QStringLiteral("recording"), true }, { QStringLiteral("not-connected"), false } }) {
            SCOPED_TRACE((name + u' ' + state).toStdString());
            const bool recordingNow = state == QStringLiteral("recording");
            recording.setIsRecording(recordingNow);
            liveAudio.setRecordingDuration(recordingNow ? 754 : 0);
            MenuBarComingUpModel::Dependencies comingUp;
            comingUp.store = &store;
            comingUp.screenshotMode = false;
            comingUp.clock = &clock;
            comingUp.timeZone = zone;
            comingUp.services.deviceStatus = [connected] {
                return connected ? DeviceCalendarAuthorizationStatus::fullAccess
                                 : DeviceCalendarAuthorizationStatus::notDetermined;
            };
            comingUp.services.googleConnected = [] { return false; };
            comingUp.services.refreshIntegrations = [] {};
            comingUp.services.refreshEvents = []() -> QCoro::Task<> { co_return; };
            MenuBarComingUpModel upcoming(comingUp);
            MenuBarViewModel model(deps());
            MenuBarStillDesktop desktop;
            desktop.reduce = true;
            MenuBarView panel(model, upcoming, &desktop);
            panel.popup(QRect(600, 0, 22, 22));
            settle();
            EXPECT_GE(panel.width(), MenuBarView::panelWidth);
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
                panel.grab().save(folder + QStringLiteral("/menubar-%1-%2.png").arg(state, name));
            }
            panel.close();
        }
        const ColorScheme colors = scheme == AppTheme::dark ? ColorScheme::dark : ColorScheme::light;
        if (!folder.isEmpty())
            for (bool recordingIcon : { false, true }) {
                // On a panel-like strip, so the glyph reads as it would in a tray.
                QImage strip(96, 48, QImage::Format_ARGB32_Premultiplied);
                strip.fill(colors == ColorScheme::dark ? QColor(30, 30, 32) : QColor(236, 236, 238));
                QPainter painter(&strip);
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

} // namespace
} // namespace corvane::test
