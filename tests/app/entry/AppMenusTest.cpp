// The menu bar's commands on a real main window: destinations and the
// meeting toggle through the navigation bus, the screen-recording items over
// a coordinator whose state the test sets, and the update check over the
// software updater with a scripted driver.
#include "app/entry/AppMenus.h"

#include "app/entry/SceneServices.h"
#include "app/models/NavigationCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/update/InstallLocationGuard.h"
#include "app/update/SoftwareUpdater.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SleepWatcher.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/app/update/UpdaterTestSupport.h"
#include "tests/support/FakeClock.h"

#include <QDBusConnection>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MenusPhase = ScreenAreaRecordingCoordinator::Phase;

// Makes the base's setters public so a test can put the coordinator into a state directly, and
// replaces the two commands with ones that note their name in calls. The setters are still the
// base's own, so whatever they do to tell the menus of a change happens here too.
class MenusRecording final : public ScreenAreaRecordingCoordinator {
public:
    using ScreenAreaRecordingCoordinator::setLastRecordingURL;
    using ScreenAreaRecordingCoordinator::setPhase;
    using ScreenAreaRecordingCoordinator::setSavingLastRecording;
    void toggle() override { calls << QStringLiteral("toggle"); }
    void copyAgain() override { calls << QStringLiteral("copy"); }
    QStringList calls;
};

// The application's scene as far as the menus go.
class MenusScene final : public SceneServices {
public:
    // Holds both arguments without owning them. The fixture declares updater and recording ahead
    // of the scene, so they outlive it.
    MenusScene(SoftwareUpdater* updater, ScreenAreaRecordingCoordinator& recording)
        : m_updater(updater)
        , m_recording(recording)
    {
    }
    // The corvane:: qualifier is needed in these four hooks: inside the class the plain name finds
    // the member, which hides the free function of the same name.
    void addUpdateCommands(QMenuBar* bar) override { corvane::addUpdateCommands(*bar, m_updater); }
    void addGoCommands(QMenuBar* bar) override { corvane::addGoCommands(*bar); }
    void addRecordingCommands(QMenuBar* bar) override { corvane::addRecordingCommands(*bar, m_recording); }
    void addHelpCommands(QMenuBar* bar) override { corvane::addHelpCommands(*bar); }

private:
    SoftwareUpdater* m_updater;
    ScreenAreaRecordingCoordinator& m_recording;
};

// Turns a menu into one string per action, so that a single comparison covers texts, order and
// keys. A separator becomes a dash, an item with a key becomes "Dashboard Ctrl+1", and one without
// a key is its text alone. The default toString() writes keys in Qt's portable form, so the result
// does not vary with the language of the system.
QStringList menuItems(QMenu* menu)
{
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            items << QStringLiteral("—");
        else if (action->shortcut().isEmpty())
            items << action->text();
        else
            items << action->text() + u' ' + action->shortcut().toString();
    }
    return items;
}

class AppMenusTest : public ::testing::Test {
public:
    // Builds a real updater around scripted parts, then a window whose menu bar is filled through
    // the scene. A QDBusConnection made from a name that was never connected is a disconnected
    // one, so the sleep watcher gets no signals from the system.
    AppMenusTest()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , sleep(QDBusConnection(QStringLiteral("no-bus")))
        , guard(InstallLocationGuard::Services { log.sink(), [](const QString&) { return false; } })
    {
        SoftwareUpdater::Options options;
        options.defaults = &defaults;
        options.clock = &clock;
        options.log = log.sink();
        // The raw pointer has to be taken before the move. From then on the driver belongs to the
        // updater's side, and the pointer is good only as long as that keeps it.
        auto scripted = std::make_unique<ScriptedDriver>();
        driver = scripted.get();
        options.driver = std::move(scripted);
        options.apiBaseURL = QStringLiteral("https://updates.example.com");
        options.pathMonitor = std::make_unique<FakePathMonitor>();
        options.sleepWatcher = &sleep;
        options.observeApplicationState = false;
        // Answers a recovery question at once with the third button, so no alert opens and waits
        // for input.
        options.presentRecoveryAlert
            = [](UpdateRecovery) -> QCoro::Task<int> { co_return SoftwareUpdater::thirdButton; };
        options.openNetworkSettings = [] {};
        options.installGuard = &guard;
        options.bundlePath = QStringLiteral("/opt/Corvane.app");
        updater = std::make_unique<SoftwareUpdater>(std::move(options));
        updater->bindRecordingState(recordingFlag);
        // Lets work queued while the updater was built run before the menus are made. Repeating
        // the pass also gives a turn to work that an earlier pass has queued.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();

        scene = std::make_unique<MenusScene>(updater.get(), recording);
        installAppMenus(*window.menuBar(), *scene, [] {});
        window.setCentralWidget(new QWidget);
        window.resize(800, 500);
    }

    // Finds a menu by its object name among the bar's children, and gives null for an unknown
    // name. command() searches the whole window in the same way.
    QMenu* menu(const char* name) const { return window.menuBar()->findChild<QMenu*>(QString::fromLatin1(name)); }
    QAction* command(const char* name) const { return window.findChild<QAction*>(QString::fromLatin1(name)); }

    // Shortcuts work only in an active window, so a test that sends keys calls this first. A
    // failed ASSERT in here leaves this function alone; the calling test goes on.
    void showWindow()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The order of these members matters. defaults takes a path inside dir, guard takes a sink
    // from log, and the updater gets pointers to defaults, clock, sleep and guard, so each stands
    // after what it uses. window comes last and is destroyed first, which takes its menus away
    // before the scene, the coordinator and the updater behind them.
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeClock clock;
    RecordingLog log;
    SleepWatcher sleep;
    InstallLocationGuard guard;
    FakeRecordingFlag recordingFlag;
    ScriptedDriver* driver = nullptr;
    std::unique_ptr<SoftwareUpdater> updater;
    MenusRecording recording;
    std::unique_ptr<MenusScene> scene;
    QMainWindow window;
};

TEST_F(AppMenusTest, TheBarReadsFileGoRecordingHelpWithTheirItemsInOrder)
{
    QStringList titles;
    for (QAction* action : window.menuBar()->actions())
        titles << action->text();
    // File comes from installAppMenus: the bare bar further down is filled by the four hooks alone
    // and has no such menu.
    EXPECT_EQ(titles, (QStringList { "&File", "Go", "Recording", "Help" }));
    EXPECT_EQ(menuItems(menu("menu.go")),
        (QStringList { "Dashboard Ctrl+1", "Notes Ctrl+2", "Transcriptions Ctrl+3", "Dictation Ctrl+4", "—",
            "Favorites Ctrl+5" }));
    // Two separate features share this menu. Above the separator is the meeting toggle, which goes
    // over the navigation bus; below it are the screen-area items, which call the coordinator.
    EXPECT_EQ(menuItems(menu("menu.recording")),
        (QStringList { "Start/Stop Recording Ctrl+R", "—", "Record screen area", "Copy Again" }));
    EXPECT_EQ(menuItems(menu("menu.help")), (QStringList { "Check for Updates…", "Keyboard Shortcuts Ctrl+/", "—" }));

    // In any order of the hooks, Go and Recording stand before Help.
    QMenuBar reversed;
    addHelpCommands(reversed);
    addRecordingCommands(reversed, recording);
    addUpdateCommands(reversed, nullptr);
    addGoCommands(reversed);
    titles.clear();
    for (QAction* action : reversed.actions())
        titles << action->text();
    // Help is on the bar first, so the other two are inserted before it and not appended.
    // Recording was added before Go and therefore stays ahead of it.
    EXPECT_EQ(titles, (QStringList { "Recording", "Go", "Help" }));
    QMenu* help = reversed.findChild<QMenu*>(QStringLiteral("menu.help"));
    // Both hooks fill one Help menu. The shortcuts item was there first, yet the update check
    // still lands at the top.
    EXPECT_EQ(menuItems(help), (QStringList { "Check for Updates…", "Keyboard Shortcuts Ctrl+/", "—" }));
    // Without an updater the check stays greyed out.
    EXPECT_FALSE(help->actions().first()->isEnabled());
}

TEST_F(AppMenusTest, TheKeysSendTheirRequestsOnTheNavigationBus)
{
    showWindow();
    NavigationCoordinator& nav = NavigationCoordinator::shared();
    QList<NavigationItem> destinations;
    int toggles = 0;
    int sheets = 0;
    // Receiver of the three connections below. The bus is shared and outlives the test, so the
    // connections must end with this object, or later requests would run lambdas whose locals are
    // gone.
    QObject context;
    QObject::connect(&nav, &NavigationCoordinator::navigationRequested, &context,
        [&](NavigationItem item) { destinations << item; });
    QObject::connect(&nav, &NavigationCoordinator::toggleRecordingRequested, &context, [&] { ++toggles; });
    QObject::connect(&nav, &NavigationCoordinator::keyboardShortcutsRequested, &context, [&] { ++sheets; });

    // Digits 1 to 5 follow the menu's order, and the separator before Favorites takes no number.
    for (Qt::Key digit : { Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5 })
        QTest::keyClick(&window, digit, Qt::ControlModifier);
    EXPECT_EQ(destinations,
        (QList<NavigationItem> { NavigationItem::dashboard, NavigationItem::notes, NavigationItem::transcriptions,
            NavigationItem::dictation, NavigationItem::favorites }));

    // The meeting toggle whatever the screen recording does.
    const MenusPhase phases[] = { MenusPhase::idle, MenusPhase::selecting, MenusPhase::preparing, MenusPhase::recording,
        MenusPhase::finishing, MenusPhase::reviewing, MenusPhase::copied, MenusPhase::failed };
    for (MenusPhase phase : phases) {
        recording.setPhase(phase);
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    }
    // One request for each of the eight phases. calls stays empty, so Ctrl+R does not reach the
    // screen recorder's own toggle() even while it is recording.
    EXPECT_EQ(toggles, 8);
    EXPECT_TRUE(recording.calls.isEmpty());

    QTest::keyClick(&window, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(sheets, 1);
}

TEST_F(AppMenusTest, TheScreenRecordingItemsFollowTheCoordinator)
{
    // The first three fields are the state given to the coordinator, the last three what the two
    // menu items must then show.
    struct Row {
        MenusPhase phase;
        bool lastRecording;
        bool saving;
        QString toggleTitle;
        bool toggleEnabled;
        bool copyEnabled;
    };
    const QString record = QStringLiteral("Record screen area");
    const QString stop = QStringLiteral("Stop and Review");
    // The rows bear out three rules. The title changes to stop only while recording. The toggle is
    // disabled only while preparing or finishing. Copying needs a last recording, no save under
    // way, and a phase of idle, copied or failed: copied with a recording enables it, and the same
    // state while saving does not.
    const Row rows[] = {
        { MenusPhase::idle, false, false, record, true, false },
        { MenusPhase::idle, true, false, record, true, true },
        { MenusPhase::idle, true, true, record, true, false },
        { MenusPhase::selecting, true, false, record, true, false },
        { MenusPhase::preparing, true, false, record, false, false },
        { MenusPhase::recording, true, false, stop, true, false },
        { MenusPhase::finishing, true, false, record, false, false },
        { MenusPhase::reviewing, true, false, record, true, false },
        { MenusPhase::copied, true, false, record, true, true },
        { MenusPhase::copied, true, true, record, true, false },
        { MenusPhase::failed, true, false, record, true, true },
        { MenusPhase::failed, false, false, record, true, false },
    };
    QAction* toggle = command("command.screenRecording.toggle");
    QAction* copy = command("command.screenRecording.copyAgain");
    ASSERT_TRUE(toggle && copy);
    for (const Row& row : rows) {
        // Adds the row to a failure message, since all rows share the same three checks; the third
        // one ends in " last saving".
        SCOPED_TRACE(QVariant::fromValue(row.phase).toString().toStdString() + (row.lastRecording ? " last" : "")
            + (row.saving ? " saving" : ""));
        // The coordinator keeps its state from row to row, so each row writes all three values and
        // clears the URL where it has none.
        recording.setLastRecordingURL(
            row.lastRecording ? std::optional(QUrl::fromLocalFile(QStringLiteral("/tmp/last.gif"))) : std::nullopt);
        recording.setSavingLastRecording(row.saving);
        recording.setPhase(row.phase);
        EXPECT_EQ(toggle->text(), row.toggleTitle);
        EXPECT_EQ(toggle->isEnabled(), row.toggleEnabled);
        EXPECT_EQ(copy->isEnabled(), row.copyEnabled);
    }
    // The last row left no recording, which disables copying, and a disabled QAction ignores
    // trigger(). This puts back a state in which both items are enabled.
    recording.setLastRecordingURL(QUrl::fromLocalFile(QStringLiteral("/tmp/last.gif")));
    recording.setSavingLastRecording(false);
    recording.setPhase(MenusPhase::copied);
    toggle->trigger();
    copy->trigger();
    EXPECT_EQ(recording.calls, (QStringList { "toggle", "copy" }));
}

TEST_F(AppMenusTest, TheUpdateCheckFollowsTheUpdatersReadiness)
{
    QAction* check = command("command.checkForUpdates");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isEnabled());
    // The item follows straight away: no pass of the event loop stands between the driver's change
    // and the check.
    driver->setCanCheck(false);
    EXPECT_FALSE(check->isEnabled());
    driver->setCanCheck(true);
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(driver->userChecks, 1);
}

// For review: the Go and Recording menus open over the window.
TEST_F(AppMenusTest, GalleryRendersTheOpenMenus)
{
    // Images go to the folder named by the environment variable, or to one under the temporary
    // directory if it is unset. mkpath() also succeeds when the folder exists, so the test can be
    // run again.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    recording.setLastRecordingURL(QUrl::fromLocalFile(QStringLiteral("/tmp/last.gif")));
    // In this phase the picture shows the stop title, with Copy Again greyed out despite the last
    // recording.
    recording.setPhase(MenusPhase::recording);
    showWindow();
    for (const char* name : { "menu.go", "menu.recording" }) {
        QMenu* open = menu(name);
        // popup() returns at once, where exec() would block until the menu closed and the grab
        // below would wait for it.
        open->popup(window.mapToGlobal(QPoint(40, 30)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
        const QImage image = open->grab().toImage();
        // mid(5) cuts off "menu.", so "menu.go" is saved as menu-go.png.
        EXPECT_TRUE(
            image.save(QDir(folder).filePath(QStringLiteral("menu-%1.png").arg(QString::fromLatin1(name).mid(5)))));
        open->hide();
    }
}

} // namespace
} // namespace corvane::test
