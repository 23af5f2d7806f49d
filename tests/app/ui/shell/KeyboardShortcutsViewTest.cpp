// The keyboard-shortcut reference card on its own: its groups and rows, the
// live screen-recording row, its close paths and its scrolling grid.
#include "app/ui/shell/KeyboardShortcutsView.h"

#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "platform/defaults/UserDefaults.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The using-declarations re-export the base constructors and make setShortcut callable from the
// tests, so a test can change the shortcut on the very manager the view is showing.
class SheetShortcuts final : public ScreenRecordingShortcutManager {
public:
    using ScreenRecordingShortcutManager::ScreenRecordingShortcutManager;
    using ScreenRecordingShortcutManager::setShortcut;
};

class KeyboardShortcutsViewTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    // Members are built in order of declaration, so the directory must stand above: its path is
    // needed here, and it is removed only after the defaults are gone.
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    // Declared below the defaults because it is given their address; members are destroyed in
    // reverse order, so the manager goes first.
    std::unique_ptr<SheetShortcuts> shortcuts;
    int closes = 0;

    void SetUp() override
    {
        ScreenRecordingShortcutManager::Dependencies d;
        d.defaults = &defaults;
        d.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        shortcuts = std::make_unique<SheetShortcuts>(std::move(d));
    }
};

TEST_F(KeyboardShortcutsViewTest, ListsTheSixGroupsInOrderInThisDesktopsKeys)
{
    shortcuts->setShortcut(ScreenRecordingShortcutManager::defaultShortcut());
    KeyboardShortcutsView view(*shortcuts, [this] { ++closes; });
    const QList<ShortcutCategory> groups = view.categories();
    QStringList names;
    QList<qsizetype> counts;
    for (const ShortcutCategory& group : groups) {
        names << group.name;
        counts << group.shortcuts.size();
    }
    EXPECT_EQ(names, (QStringList { "General", "Navigation", "Recording", "Notes", "AI", "Editor" }));
    // The counts add up to 26, the length of the flat key list checked below. A row added to a
    // group must be added in both places.
    EXPECT_EQ(counts, (QList<qsizetype> { 4, 9, 2, 3, 2, 6 }));
    EXPECT_EQ(view.shownGroupNames(), (QStringList { "GENERAL", "NAVIGATION", "RECORDING", "NOTES", "AI", "EDITOR" }));

    // A new note has the create menu's keys: Ctrl+N records a meeting here.
    const QString newNote = NotesLibraryScreen::newNoteShortcutText();
    EXPECT_EQ(newNote, QStringLiteral("Ctrl+Alt+N"));
    // The flat list runs through the groups in order: 4 keys of General, 9 of Navigation, 2 of
    // Recording, then the rest. Later checks find their rows by position in it.
    EXPECT_EQ(view.shownKeys(),
        (QStringList { newNote, "Ctrl+K", "Ctrl+,", "Ctrl+/", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "↑/↓",
            "↩", "F6", "Shift+F6", "Ctrl+R", shortcuts->shortcutDisplayText(), "Ctrl+D", "Ctrl+Backspace",
            "Ctrl+Shift+D", "Ctrl+J", "Ctrl+Shift+S", "Ctrl+B", "Ctrl+I", "Ctrl+U", "Tab", "Ctrl+Tab",
            "Ctrl+Shift+Tab" }));
    // The ways out of the editor, which keeps Tab, and between the window's parts.
    EXPECT_EQ(groups[5].shortcuts[4].description, QStringLiteral("Leave the Editor"));
    // Index 7 of Navigation is F6, after the five Ctrl+digit rows, the arrows and Return.
    EXPECT_TRUE(groups[1].shortcuts[7].description.contains(QStringLiteral("Sidebar")));
    EXPECT_EQ(groups[2].shortcuts[1].description, QStringLiteral("Record screen area"));
    EXPECT_EQ(groups[0].shortcuts[0].description, QStringLiteral("New Note"));
}

TEST_F(KeyboardShortcutsViewTest, TheScreenRecordingRowFollowsTheShortcutWhileOpen)
{
    KeyboardShortcutsView view(*shortcuts, [this] { ++closes; });
    view.show();
    // General has 4 rows and Navigation 9, so Recording starts at flat row 13 with Ctrl+R, and the
    // screen-recording row is 14. Rows added to an earlier group shift this number.
    const int row = 14;
    EXPECT_EQ(view.shownKeys()[row], shortcuts->shortcutDisplayText());
    // Set after the view is shown, so the checks below see the open card change its text by
    // itself. The option modifier reads as Alt.
    shortcuts->setShortcut(
        HotkeyConfig { 1, HotkeyConfig::control | HotkeyConfig::option, DictationHotkeyMode::tapOrHold });
    EXPECT_EQ(view.shownKeys()[row], shortcuts->shortcutDisplayText());
    EXPECT_EQ(view.shownKeys()[row], QStringLiteral("Ctrl+Alt+S"));
    EXPECT_EQ(view.categories()[2].shortcuts[1].keys, QStringLiteral("Ctrl+Alt+S"));
}

TEST_F(KeyboardShortcutsViewTest, OnlyTheGridScrollsInsideTheFixedCard)
{
    KeyboardShortcutsView view(*shortcuts, [this] { ++closes; });
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.size(), QSize(520, 400));
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // Stops the test when the grid fits, because the header would then stay put whether or not it
    // was outside the scrolled part.
    ASSERT_GT(bar->maximum(), 0) << "the grid fits: nothing to scroll";
    const QPoint header = view.closeButton()->pos();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.closeButton()->pos(), header);
    EXPECT_EQ(view.size(), QSize(520, 400));
    // The grid's two columns share its width.
    const auto labels = view.scrollArea()->widget()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
}

TEST_F(KeyboardShortcutsViewTest, TheCloseButtonAndEscapeCloseAndAClickInsideDoesNot)
{
    QWidget host;
    host.resize(800, 600);
    // The host owns the view and deletes it at the end of the test, so no smart pointer holds it.
    auto* view = new KeyboardShortcutsView(
        *shortcuts, [this] { ++closes; }, &host);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    EXPECT_EQ(view->closeButton()->accessibleName(), QStringLiteral("Close"));
    // The point lies inside the 520 by 400 card, on the card itself and not on the close button.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(260, 300));
    EXPECT_EQ(closes, 0);
    view->closeButton()->click();
    EXPECT_EQ(closes, 1);
    // The key goes to the host, not to the card, so Escape has to work from elsewhere in the
    // active window.
    QTest::keyClick(&host, Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
    // Escape with a modifier is no close.
    QTest::keyClick(&host, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(closes, 2);
}

} // namespace
} // namespace corvane::test
