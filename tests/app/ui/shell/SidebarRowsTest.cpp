/*
 * Tests the building blocks of sidebar rows: the painted surface, the folder row, the navigation
 * row and the screen recording button. Widgets are created directly and driven with Qt events or
 * setter calls, then checked through their text, layout, context menu and accessibility interface.
 * For the recording button, two fakes stand in for the coordinator and the shortcut manager: the
 * tests change their state and expect the button to follow. One fake also logs the actions the
 * button asks for, which shows what a click or menu entry leads to.
 */
#include "app/ui/shell/SidebarNavItem.h"
#include "app/ui/shell/SidebarNotesSection.h"
#include "app/ui/shell/SidebarScreenRecordingButton.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SidebarRowSurface, FillOpacityPerStateAndScheme)
{
    // One combination of states with the expected fill opacity in each colour scheme.
    struct Row {
        bool selected, hovering;
        qreal light, dark;
    };
    const Row rows[] = {
        { true, false, 0.10, 0.14 },
        { true, true, 0.10, 0.14 }, // selection wins over hover
        { false, true, 0.055, 0.055 },
        { false, false, 0, 0 },
    };
    for (const Row& row : rows) {
        const SidebarRowSurface surface { row.selected, row.hovering, 9 };
        EXPECT_DOUBLE_EQ(surface.fillOpacity(ColorScheme::light), row.light);
        EXPECT_DOUBLE_EQ(surface.fillOpacity(ColorScheme::dark), row.dark);
    }
    const SidebarRowSurface surface { false, false, 9 };
    // The content is inset by 12 at each side and 9 at top and bottom: 200 - 24 = 176 wide and 42
    // - 18 = 24 high.
    EXPECT_EQ(surface.contentRect(QRectF(0, 0, 200, 42)), QRectF(12, 9, 176, 24));
}

// A folder name that looks like HTML (one synced from another device) reads
// as written: the tooltip Qt draws holds the literal name and no markup, and
// assistive technology gets the literal name, not markup.
TEST(AppleNotesFolderItem, ANameThatLooksLikeHtmlIsShownAsText)
{
    // The list mixes tags, an image reference, and a bare ampersand with angle brackets. The plain
    // name makes sure that ordinary text comes through unchanged.
    const QString names[]
        = { QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"file:///etc/hostname\"><b>Team</b>"),
              QStringLiteral("Q&A <notes> & more"), QStringLiteral("Plain name") };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        AppleNotesFolderItem row(QStringLiteral("folder"), name, 3, false);
        row.resize(200, 30);
        row.show();
        // Sending the help event directly brings up the tooltip without a real pointer having to
        // rest on the row.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), row.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&row, &help);
        QLabel* tip = nullptr;
        // Qt shows tooltips in a top-level label of its own, which can be found by this object
        // name. Hidden labels are passed over.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible())
                tip = qobject_cast<QLabel*>(widget);
        }
        ASSERT_TRUE(tip);
        // A label treats its text as rich either because it was told to or because automatic
        // detection says so. Both cases are converted to plain text, so the comparison is with
        // what a reader sees.
        const bool rich = tip->textFormat() == Qt::RichText
            || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text()));
        const QString shown = rich ? QTextDocumentFragment::fromHtml(tip->text()).toPlainText() : tip->text();
        EXPECT_EQ(shown, name);
        // In rich text a literal tag must be escaped, so a raw image tag would mean the name is
        // taken as markup. In plain text the same characters are harmless.
        EXPECT_FALSE(rich && tip->text().contains(QStringLiteral("<img")));

        EXPECT_EQ(row.accessibleName(), name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
        const QString description = accessible->text(QAccessible::Description);
        // The description may be empty or repeat the literal name; an escaped form with entities
        // such as &lt; would fail here.
        EXPECT_TRUE(description.isEmpty() || description == name) << description.toStdString();
        QToolTip::hideText();
    }
}

TEST(SidebarNavItem, TonesCountsHintsAndClicks)
{
    EXPECT_EQ(SidebarNavItem::iconTone(NavigationItem::dictation), WorkspaceIconTone::plum);
    EXPECT_EQ(SidebarNavItem::iconTone(NavigationItem::youtube), WorkspaceIconTone::rose);
    // Not each destination has a tone; std::nullopt says there is none.
    EXPECT_EQ(SidebarNavItem::iconTone(NavigationItem::search), std::nullopt);

    SidebarNavItem row(NavigationItem::favorites);
    int clicks = 0;
    row.setAction([&] { ++clicks; });
    // The row gets a known width and its natural height, because the clicks further down aim at
    // fixed positions in it.
    row.resize(240, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.toolTip(), "Favorites");
    EXPECT_EQ(row.accessibleName(), "Favorites");
    // A desktop reader says how to press a button; no phone gesture.
    EXPECT_EQ(row.accessibleDescription(), "");
    // Without a badge there is no count text at all, which differs from a count of zero.
    EXPECT_EQ(row.countText(), std::nullopt);
    EXPECT_EQ(row.accessibleValueText(), "");

    row.setBadge(1);
    EXPECT_EQ(row.countText(), "1");
    EXPECT_EQ(row.accessibleValueText(), "1 items");
    row.setSelected(true);
    EXPECT_EQ(row.accessibleDescription(), "Currently selected");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
    ASSERT_TRUE(accessible);
    // The selected state is read through Qt's accessibility interface as well, since that is where
    // assistive technology looks.
    EXPECT_TRUE(accessible->state().selected);
    EXPECT_EQ(accessible->text(QAccessible::Value), "1 items");
    EXPECT_EQ(accessible->text(QAccessible::Description), "Currently selected");

    // Empty space between the title and the count is part of the row.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(170, row.height() / 2));
    EXPECT_EQ(clicks, 1);
    // The capsule's rounded corner is not.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
}

TEST(SidebarNavItem, LongTitlesGiveWayToTheShortcutAndCount)
{
    SidebarNavItem row(NavigationItem::transcriptions);
    row.setShortcutText(QStringLiteral("Ctrl+Shift+D"));
    row.setBadge(12);
    // The layout is computed for a rectangle passed in, so two widths can be compared without
    // showing or resizing the row.
    const QRectF narrow(0, 0, 150, 24);
    const auto parts = row.layout(narrow);
    // Both parts are optional, so they are checked before being dereferenced below.
    ASSERT_TRUE(parts.shortcut && parts.count);
    EXPECT_LT(parts.shortcut->right(), parts.count->left()); // shortcut first
    EXPECT_DOUBLE_EQ(parts.count->right(), 150);
    const auto wide = row.layout(QRectF(0, 0, 400, 24));
    EXPECT_DOUBLE_EQ(parts.shortcut->width(), wide.shortcut->width()); // never shrunk
    // The title absorbs the lack of space, and its width stops at zero instead of turning
    // negative.
    EXPECT_LT(parts.title.width(), wide.title.width());
    EXPECT_GE(parts.title.width(), 0);
}

// Makes the state setters callable from the tests and replaces each action with a log entry, so no
// recording, clipboard or file manager is touched.
class FakeRecording : public ScreenAreaRecordingCoordinator {
public:
    using ScreenAreaRecordingCoordinator::setLastRecordingURL;
    using ScreenAreaRecordingCoordinator::setPhase;
    using ScreenAreaRecordingCoordinator::setSavingLastRecording;
    void showActiveSession() override { calls.append("show"); }
    void copyAgain() override { calls.append("copy"); }
    void previewLastRecording() override { calls.append("preview"); }
    void showLastRecordingInFinder() override { calls.append("finder"); }
    QStringList calls;
};

// Opens up the two setters that decide whether the shortcut is shown, so no real key registration
// has to fail.
class FakeShortcuts : public ScreenRecordingShortcutManager {
public:
    using ScreenRecordingShortcutManager::setCapturingShortcut;
    using ScreenRecordingShortcutManager::setRegistrationError;
};

TEST(SidebarScreenRecordingButton, FollowsThePhase)
{
    using P = ScreenAreaRecordingCoordinator::Phase;
    // The fakes are declared before the button that refers to them, so the button is destroyed
    // first.
    FakeRecording recording;
    FakeShortcuts shortcuts;
    SidebarScreenRecordingButton button(recording, shortcuts);
    EXPECT_EQ(button.objectName(), "screenRecording.sidebar.open");

    // One state of the coordinator, with whether the recording mark shows and whether copying
    // again is blocked.
    struct Row {
        P phase;
        bool saving;
        bool mark, copyBlocked;
    };
    // Copying is open in the idle, copied and failed phases and blocked in the others. The last
    // row shows that a save in progress blocks it even when idle.
    const Row rows[] = {
        { P::idle, false, false, false },
        { P::selecting, false, false, true },
        { P::preparing, false, false, true },
        { P::recording, false, true, true },
        { P::finishing, false, false, true },
        { P::reviewing, false, false, true },
        { P::copied, false, false, false },
        { P::failed, false, false, false },
        { P::idle, true, false, true },
    };
    // A last recording must be set for the button to offer a context menu at all; the end of the
    // test covers the opposite case.
    recording.setLastRecordingURL(QUrl::fromLocalFile("/tmp/rec.mp4"));
    for (const Row& row : rows) {
        recording.setPhase(row.phase);
        recording.setSavingLastRecording(row.saving);
        EXPECT_EQ(button.showsRecordingMark(), row.mark) << int(row.phase);
        EXPECT_EQ(button.isSelected(), row.mark) << int(row.phase);
        EXPECT_EQ(button.accessibleValueText().isEmpty(), !row.mark) << int(row.phase);
        // The menu is requested anew on each pass, because its entries reflect the state at the
        // time it is made.
        auto menu = button.makeContextMenu();
        ASSERT_TRUE(menu);
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 3);
        // The entries are copy, preview and show in folder, in that order. Just the first depends
        // on the phase.
        EXPECT_EQ(actions[0]->isEnabled(), !row.copyBlocked) << int(row.phase);
        EXPECT_TRUE(actions[1]->isEnabled());
        EXPECT_TRUE(actions[2]->isEnabled());
    }

    // The table ended with a save in progress, which blocks copying. That state is cleared so that
    // all three entries are usable.
    recording.setSavingLastRecording(false);
    recording.setPhase(P::idle);
    auto menu = button.makeContextMenu();
    for (QAction* action : menu->actions())
        action->trigger();
    button.click();
    // The order of the log ties each menu entry to its action, and the final entry to the plain
    // click.
    EXPECT_EQ(recording.calls, (QStringList { "copy", "preview", "finder", "show" }));

    recording.setLastRecordingURL(std::nullopt);
    EXPECT_FALSE(button.makeContextMenu());
}

TEST(SidebarScreenRecordingButton, ShortcutHiddenWhileCapturingOrOnError)
{
    FakeRecording recording;
    FakeShortcuts shortcuts;
    SidebarScreenRecordingButton button(recording, shortcuts);
    EXPECT_TRUE(button.showsShortcut());
    // The width is noted while the shortcut shows; the smaller hint later proves that hiding it
    // also gives its space back.
    const int withShortcut = button.sizeHint().width();
    shortcuts.setCapturingShortcut(true);
    EXPECT_FALSE(button.showsShortcut());
    EXPECT_LT(button.sizeHint().width(), withShortcut);
    shortcuts.setCapturingShortcut(false);
    shortcuts.setRegistrationError(QStringLiteral("taken by another application"));
    EXPECT_FALSE(button.showsShortcut());
    // The shortcut returns once neither condition holds: capturing ended earlier, and std::nullopt
    // clears the error.
    shortcuts.setRegistrationError(std::nullopt);
    EXPECT_TRUE(button.showsShortcut());
}

} // namespace
} // namespace corvane
