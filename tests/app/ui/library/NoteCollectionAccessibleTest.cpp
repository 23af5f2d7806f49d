// What a screen reader gets of the notes library's painted grid, list and
// compact column, read through Qt's accessibility interfaces.
#include "app/ui/library/NotesLibraryScreen.h"

#include "core/model/NoteRecording.h"
#include "core/net/NetworkMonitor.h"
#include "core/sync/SyncClient.h"
#include "core/util/RelativeDate.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/RunTask.h"

#include <QAccessible>
#include <QListView>
#include <QNetworkAccessManager>
#include <QTest>

namespace corvane::test {
namespace {

// Starting it does nothing, so the sync client can be given a monitor that never begins watching
// the machine's real network.
class QuietNetwork final : public NetworkMonitor {
public:
    void start() override { }
};

// Seeds three notes that differ in favorite flag, recordings and sync status, so that each part of
// a row's label shows up somewhere. Tests make a list, put a screen over it, switch to a view mode
// with show() and read the rows through the accessibility interface of the view it returns.
class NoteCollectionAccessibleTest : public LibraryFixture {
protected:
    NoteCollectionAccessibleTest()
    {
        // This state is static and would carry over from an earlier test, so it is reset before a
        // list is made.
        NotesListView::resetLaunchCheckForTesting();
        SyncClient::Options o;
        o.defaults = &defaults();
        o.accountDefaults = &defaults();
        o.networkMonitor = &m_network;
        o.clock = &clock;
        o.network = &m_manager;
        m_sync = std::make_unique<SyncClient>(o);
        // Oldest first, so the newest change (shown first) is the draft.
        favorite = addNote(QStringLiteral("Budget review"), std::nullopt, std::nullopt, 30);
        favorite->setIsFavorite(true);
        // Changed after addNote has already saved, so this and the changes below depend on the
        // save at the end of the constructor.
        favorite->setSyncStatus(SyncStatus::synced);
        recorded = addNote(QStringLiteral("Team standup"), std::nullopt, std::nullopt, 20);
        // Two recordings, so the labels have a count to speak: "2 recordings".
        for (int i = 0; i < 2; ++i) {
            auto recording = std::make_shared<NoteRecording>(30, qint64(i), std::nullopt, clock);
            recorded->addToRecordings(recording);
            context().insert(recording);
        }
        recorded->setSyncStatus(SyncStatus::synced);
        // Its sync status is left as created, which the labels read as "Not synced, local only".
        draft = addNote(QStringLiteral("Draft ideas"), std::nullopt, std::nullopt, 10);
        context().save();
    }

    std::unique_ptr<NotesListView> makeList()
    {
        NotesListView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.defaults = &defaults();
        deps.clock = &clock;
        deps.sync = m_sync.get();
        auto& s = deps.services;
        s.scheduleSync = [](ModelContext&, const SyncTarget&) {};
        s.personalWatermark = [] { return std::optional<QDateTime>(); };
        s.isRestoring = [] { return false; };
        s.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        s.track = [](const AnalyticEvent&) {};
        return std::make_unique<NotesListView>(std::move(deps), false, std::nullopt);
    }

    // The text depends on the day the test runs, so the expected labels compute it from the note
    // instead of spelling it out.
    static QString date(const Note& note)
    {
        return relativeString(note.createdAt(), RelativeDateStyle::weekdayRelative);
    }

    // The list's rows as the reader gets them, in order.
    static QStringList rowNames(QAccessibleInterface* list)
    {
        // Besides collecting names, this checks that the tree agrees in both directions: the child
        // at i reports index i, and its parent is the list it was taken from.
        QStringList out;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* row = list->child(i);
            EXPECT_EQ(row->role(), QAccessible::ListItem);
            EXPECT_EQ(list->indexOfChild(row), i);
            EXPECT_EQ(row->parent(), list);
            out << row->text(QAccessible::Name);
        }
        return out;
    }

    // Shows the mode's page once the screen has rebuilt; its one shown view.
    static QListView* show(NotesLibraryScreen& screen, NotesListView& list, NotesViewMode mode)
    {
        // The page changes some time after the mode is set, hence the wait. If it never arrives,
        // the caller gets null and its assertion fails.
        list.setViewMode(mode);
        const QString page = mode == NotesViewMode::grid ? "grid" : mode == NotesViewMode::list ? "list" : "detail";
        if (!waitUntil([&] { return screen.currentPageName() == page; }))
            return nullptr;
        // A second visible view turns the result back to null, so two views shown at once fail the
        // caller's assertion instead of one being picked silently.
        QListView* shown = nullptr;
        for (QListView* view : screen.findChildren<QListView*>())
            if (view->isVisible())
                shown = shown ? nullptr : view;
        return shown;
    }

    // With changes 30, 20 and 10 minutes old, the rows start as draft 0, recorded 1 and favorite
    // 2.
    std::shared_ptr<Note> favorite;
    std::shared_ptr<Note> recorded;
    std::shared_ptr<Note> draft;

private:
    // The client holds pointers to the monitor and the network manager, so they are declared
    // before it and destroyed after it.
    QuietNetwork m_network;
    QNetworkAccessManager m_manager;
    std::unique_ptr<SyncClient> m_sync;
};

TEST_F(NoteCollectionAccessibleTest, EachViewNamesItsRowsWithItsOwnLabel)
{
    struct Case {
        NotesViewMode mode;
        QStringList names;
    };
    // Each mode speaks a different set of parts. The grid gives favorite, recordings and sync
    // status; the list leaves out the sync status; the compact column adds the date and leaves out
    // the favorite mark, as "Budget review" shows.
    const QList<Case> cases {
        { NotesViewMode::grid,
            { "Draft ideas, Not synced, local only", "Team standup, 2 recordings, Synced with cloud",
                "Budget review, Favorite, Synced with cloud" } },
        { NotesViewMode::list, { "Draft ideas", "Team standup, 2 recordings", "Budget review, Favorite" } },
        { NotesViewMode::detail,
            { "Draft ideas, " + date(*draft) + ", Not synced, local only",
                "Team standup, 2 recordings, " + date(*recorded) + ", Synced with cloud",
                "Budget review, " + date(*favorite) + ", Synced with cloud" } },
    };
    // Made before the screen, which refers to it, so that the screen is destroyed first.
    auto list = makeList();
    NotesLibraryScreen screen(*list);
    screen.resize(1000, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QListView* view = show(screen, *list, c.mode);
        ASSERT_TRUE(view);
        // Asked for again in each round, because every mode shows a view of its own.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(view);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->role(), QAccessible::List);
        EXPECT_EQ(rowNames(access), c.names);
        // A row is one element: only a card has a child, its star button.
        EXPECT_EQ(access->child(0)->childCount(), c.mode == NotesViewMode::grid ? 1 : 0);
    }
}

TEST_F(NoteCollectionAccessibleTest, SelectionAndTheStarButtonFollowTheNotes)
{
    auto list = makeList();
    NotesLibraryScreen screen(*list);
    screen.resize(1000, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QListView* grid = show(screen, *list, NotesViewMode::grid);
    ASSERT_TRUE(grid);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(grid);
    ASSERT_EQ(access->childCount(), 3);
    // Nothing is selected at first, which is why the two presses below end on row 1: the first
    // picks row 0, the second row 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(access->child(i)->state().selected);

    // The keys pick the next note without opening it.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(list->selectedNote(), recorded);
    EXPECT_FALSE(list->showingDetail());
    QAccessibleInterface* second = access->child(1);
    EXPECT_TRUE(second->state().selected);
    EXPECT_TRUE(second->state().focused);
    EXPECT_FALSE(access->child(0)->state().selected);
    EXPECT_EQ(access->focusChild(), second);
    // The view's own current row has to follow the selection, or keyboard focus and the reader's
    // focus would be on different notes.
    EXPECT_EQ(grid->currentIndex().row(), 1);
    // Keys the view would use to move a cursor of its own leave the selection.
    QTest::keyClick(grid, Qt::Key_Right);
    // By default an item view jumps to the row starting with a typed letter, so B would land on
    // "Budget review" in row 2.
    QTest::keyClick(grid, Qt::Key_B);
    EXPECT_EQ(list->selectedNote(), recorded);
    EXPECT_EQ(grid->currentIndex().row(), 1);

    // The star button is named for what pressing it does.
    QAccessibleInterface* star = second->child(0);
    ASSERT_TRUE(star);
    EXPECT_EQ(star->role(), QAccessible::Button);
    EXPECT_EQ(star->parent(), second);
    EXPECT_EQ(star->text(QAccessible::Name), "Add to favorites");
    // Row 2 is the note seeded as a favorite, so its button offers the opposite action.
    EXPECT_EQ(access->child(2)->child(0)->text(QAccessible::Name), "Remove from favorites");
    EXPECT_TRUE(second->rect().contains(star->rect()));
    const QUuid id = recorded->id();
    // Budget review is a favorite yet sits in row 2, so the flag alone does not lift a note. The
    // press counts as a change newer than the draft's, 10 minutes old, and takes the note from row
    // 1 to row 0.
    star->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(recorded->isFavorite());
    EXPECT_TRUE(waitUntil([&] { return list->displayedIndexOf(id) == 0u; }));
    // The note moved to the top with its cell, still selected.
    QAccessibleInterface* moved = access->child(0);
    // The interface belongs to the note and not to the row number, so a reader holding it stays on
    // the same note after the move.
    EXPECT_EQ(moved, second);
    EXPECT_EQ(moved->child(0)->text(QAccessible::Name), "Remove from favorites");
    EXPECT_TRUE(moved->text(QAccessible::Name).startsWith("Team standup, Favorite, 2 recordings"));
    EXPECT_TRUE(moved->state().selected);
    moved->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(recorded->isFavorite());
    // Read without a wait: the label follows the flag at once, and the note is still in row 0.
    EXPECT_EQ(access->child(0)->child(0)->text(QAccessible::Name), "Add to favorites");

    // Return opens the selected note over the grid.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(list->showingDetail());
    EXPECT_EQ(screen.currentPageName(), "note");
}

TEST_F(NoteCollectionAccessibleTest, PressingARowDoesWhatAClickDoes)
{
    auto list = makeList();
    NotesLibraryScreen screen(*list);
    screen.resize(1000, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QListView* compact = show(screen, *list, NotesViewMode::detail);
    ASSERT_TRUE(compact);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(compact);
    QAccessibleInterface* row = access->child(2);
    // Both the rectangle and childAt use screen coordinates, so the row's centre can be passed
    // straight back and must find the same row.
    EXPECT_EQ(access->childAt(row->rect().center().x(), row->rect().center().y()), row);
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(list->selectedNote(), favorite);
    // The compact column shows the note beside itself, never over it.
    EXPECT_FALSE(list->showingDetail());
    EXPECT_TRUE(row->state().selected);

    // A note that leaves the list takes its row along.
    list->deleteNote(draft);
    // The row disappears only once the view has caught up with the list, so the count is awaited
    // before the rows are read.
    EXPECT_TRUE(waitUntil([&] { return access->childCount() == 2; }));
    // Only the part before the first comma is compared, as the rest of the label holds the
    // recordings and the date. The draft was row 0, so Team standup moves up into its place.
    EXPECT_EQ(access->child(0)->text(QAccessible::Name).section(", ", 0, 0), "Team standup");
}

} // namespace
} // namespace corvane::test
