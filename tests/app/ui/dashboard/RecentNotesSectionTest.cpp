/*
 * Tests the dashboard's recent notes over a real store. A test changes notes or folders, saves,
 * and calls settle so that the watcher reports the change and the section's model refreshes; it
 * then reads the model's titles or the visibility of the widgets. With no notes the grid gives way
 * to an empty surface, whose content depends on whether a first sync is running. Clicks end in
 * recorders that the fixture owns, and these can be left out to see the section without callbacks.
 */
#include "app/ui/dashboard/RecentNotesSection.h"
#include "app/ui/common/LibraryRestorePlaceholder.h"
#include "app/ui/dashboard/DashboardGettingStartedPanel.h"
#include "app/ui/dashboard/DashboardQuickTip.h"
#include "app/ui/dashboard/RecentNotesGrid.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/model/NoteRevision.h"
#include "platform/persistence/LiveQuery.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

namespace corvane::test {
namespace {

// A real store with its change watcher, a sync client whose state the test
// sets, and the section under test with click recorders.
class RecentNotesSectionTest : public ShellStatusFixture {
protected:
    RecentNotesSectionTest() { watcher = std::make_unique<StoreChangeWatcher>(context(), 50); }
    // The section works with raw pointers to the watcher and the sync client, so it is destroyed
    // first, while both still exist.
    ~RecentNotesSectionTest() override { section.reset(); }

    // Shows a new section and drops the one before it, so a reference from an earlier call is
    // dangling once this is called again. Without callbacks both functions stay empty, which the
    // section must cope with.
    RecentNotesSection& makeSection(bool withCallbacks = true, bool teamsEnabled = false)
    {
        RecentNotesSectionModel::Dependencies deps;
        deps.watcher = watcher.get();
        deps.sync = sync.get();
        deps.teamsEnabled = teamsEnabled;
        deps.screenshotMode = false;
        if (withCallbacks) {
            deps.onSelectNote = [this](const std::shared_ptr<Note>& note) { selected << note->title(); };
            deps.onShowAll = [this] { ++showAllCount; };
        }
        section = std::make_unique<RecentNotesSection>(std::move(deps));
        section->resize(760, 600);
        section->show();
        return *section;
    }

    // Lets the watcher deliver what the last save or commit changed.
    void settle()
    {
        // The poll looks for changes at once, and the wait then runs the event loop, where the
        // section does its refresh. Checking titles right after a save, without this, could still
        // find the old ones.
        watcher->poll();
        QTest::qWait(80);
    }

    // Reads the titles from the model in its own order, so comparisons with this list check the
    // sorting as well as the choice of notes.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const auto& note : section->model().recentNotes())
            titles << note->title();
        return titles;
    }

    // A visible empty surface alone is not enough, because it also carries the restoring message.
    // The placeholder's current widget tells the two apart.
    bool showsPanel() const
    {
        return section->emptySurface()->isVisible() && !section->grid()->isVisible()
            && section->placeholder()->currentWidget() == section->gettingStarted();
    }

    std::unique_ptr<StoreChangeWatcher> watcher;
    std::unique_ptr<RecentNotesSection> section;
    QStringList selected;
    int showAllCount = 0;
};

TEST_F(RecentNotesSectionTest, NoNoteOrOnlyDeletedOnesShowTheGettingStartedPanelWithoutShowAll)
{
    auto& s = makeSection();
    EXPECT_TRUE(showsPanel());
    EXPECT_FALSE(s.showAllButton()->isVisible());

    // The last argument works as an age: a larger number makes an older note.
    auto a = addNote(QStringLiteral("Gone one"), std::nullopt, std::nullopt, 5);
    auto b = addNote(QStringLiteral("Gone two"), std::nullopt, std::nullopt, 3);
    settle();
    EXPECT_FALSE(showsPanel());
    EXPECT_TRUE(s.showAllButton()->isVisible());

    // A soft-deleted note is marked and saved rather than removed from the context here, so the
    // section itself has to leave it out.
    a->softDelete(clock);
    b->softDelete(clock);
    context().save();
    settle();
    EXPECT_TRUE(showsPanel());
    EXPECT_FALSE(s.showAllButton()->isVisible());
    // The callback is set, yet with no note to show the model does not pass the call on, even when
    // it is asked directly and not through the hidden button.
    s.model().showAll();
    EXPECT_EQ(showAllCount, 0);

    // The panel names the create menu's New-note keys, not the meeting shortcut.
    const QString keys = NotesLibraryScreen::newNoteShortcutText();
    EXPECT_TRUE(s.gettingStarted()->hint()->text().contains(keys)) << s.gettingStarted()->hint()->text().toStdString();
    QStringList tips;
    QStringList icons;
    for (const DashboardQuickTip* tip : s.gettingStarted()->tips()) {
        tips << tip->text();
        icons << tip->icon();
    }
    EXPECT_EQ(icons, (QStringList { "calendar", "keyboard", "square.and.arrow.down" }));
    EXPECT_EQ(tips, (QStringList { "Click events above", QStringLiteral("Press ") + keys, "Drop audio files" }));
}

TEST_F(RecentNotesSectionTest, ShowsTheSixNewestByCreationAndFollowsEditsAndDeletes)
{
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 7; ++i) // "Note 0" is the oldest
        notes.push_back(addNote(QStringLiteral("Note %1").arg(i), std::nullopt, std::nullopt, 100 - i));
    auto& s = makeSection();
    const QStringList newestSix { "Note 6", "Note 5", "Note 4", "Note 3", "Note 2", "Note 1" };
    EXPECT_EQ(shownTitles(), newestSix);
    EXPECT_TRUE(s.grid()->isVisible());
    EXPECT_TRUE(s.showAllButton()->isVisible());

    // A fresh edit of the oldest note does not bring it in.
    clock.advance(3'600'000);
    // The edit is stamped an hour later than the section's first reading, so sorting by update
    // time would put this note first. By creation it is still the seventh of seven and stays out.
    notes[0]->setTitle(QStringLiteral("Note 0 edited"));
    notes[0]->setUpdatedAt(clock.now());
    context().save();
    settle();
    EXPECT_EQ(shownTitles(), newestSix);

    // A soft delete frees a place, which the next newest takes.
    notes[4]->softDelete(clock);
    context().save();
    settle();
    EXPECT_EQ(shownTitles(), (QStringList { "Note 6", "Note 5", "Note 3", "Note 2", "Note 1", "Note 0 edited" }));
}

// The section refreshes once for the changes of one turn of the event loop,
// and not at all for what its cards do not draw.
TEST_F(RecentNotesSectionTest, RefreshesOncePerTurnAndOnlyForWhatTheCardsDraw)
{
    auto newest = addNote(QStringLiteral("Kickoff"), std::nullopt, std::nullopt, 1);
    addNote(QStringLiteral("Retro"), std::nullopt, std::nullopt, 2);
    auto& s = makeSection();
    settle();
    // Counting starts after the section has settled, so refreshes from its creation are not
    // included.
    int refreshes = 0;
    QObject::connect(&s.model(), &RecentNotesSectionModel::changed, [&] { ++refreshes; });

    // Three saves in one turn: one refresh, which shows the last title.
    for (const char* title : { "Kickoff 1", "Kickoff 2", "Kickoff 3" }) {
        newest->setTitle(QString::fromLatin1(title));
        context().save();
    }
    settle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(shownTitles(), (QStringList { "Kickoff 3", "Retro" }));

    // A saved revision of a note is not drawn on a card.
    auto revision = std::make_shared<NoteRevision>();
    // The revision belongs to a note that is on show, so a section that refreshed for every change
    // near its notes would be caught here.
    revision->setNoteId(newest->id());
    context().insert(revision);
    context().save();
    settle();
    EXPECT_EQ(refreshes, 1);

    // A renamed folder is: its name is on the card of a note filed in it.
    auto folder = addFolder(QStringLiteral("Clients"));
    newest->setFolderId(folder->id());
    context().save();
    settle();
    // How many refreshes the filing takes is left open, as long as there is at least one. The
    // rename is then measured from this count and must add exactly one.
    const int filed = refreshes;
    EXPECT_GT(filed, 1);
    folder->setName(QStringLiteral("Customers"));
    context().save();
    settle();
    EXPECT_EQ(refreshes, filed + 1);
    ASSERT_NE(s.model().folderOf(*newest), nullptr);
    EXPECT_EQ(s.model().folderOf(*newest)->name(), QStringLiteral("Customers"));
}

TEST_F(RecentNotesSectionTest, AnotherWritersNoteAppearsAndTeamNotesStayWithTeamsOff)
{
    // The second argument gives the note a random team id. With teams switched off in the section
    // the note is still listed.
    addNote(QStringLiteral("Team standup"), QUuid::createUuid(), std::nullopt, 10);
    makeSection(true, false);
    EXPECT_EQ(shownTitles(), QStringList { "Team standup" });

    // A second container on the same file stands in for corvane-mcp.
    ModelContainer other(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    auto note = std::make_shared<Note>(QStringLiteral("From the assistant"), QString(), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    note->setCreatedAt(clock.now());
    // This save goes through the other container's context, so the section can learn of it only
    // from the file, when settle polls the watcher. Created at the clock's present time, the note
    // sorts ahead of the older one.
    other.mainContext().insert(note);
    other.mainContext().save();
    settle();
    EXPECT_EQ(shownTitles(), (QStringList { "From the assistant", "Team standup" }));
}

TEST_F(RecentNotesSectionTest, ClicksReachTheCallbacksOnlyWhenGiven)
{
    addNote(QStringLiteral("Older"), std::nullopt, std::nullopt, 10);
    addNote(QStringLiteral("Newer"), std::nullopt, std::nullopt, 1);
    // Both rounds use the same two notes, and the recorders are emptied each time so that nothing
    // carries over from one to the next.
    for (const bool withCallbacks : { false, true }) {
        selected.clear();
        showAllCount = 0;
        auto& s = makeSection(withCallbacks);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
        RecentNotesGrid* grid = s.grid();
        // The card's whole rectangle takes the click, its empty corner too.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cardRect(1).bottomRight() - QPoint(3, 3));
        // Card 0 is the newest note. The older card was clicked first, which is why the expected
        // order is Older, then Newer.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cardRect(0).center());
        // Between the cards nothing is hit.
        QTest::mouseClick(grid, Qt::LeftButton, {},
            QPoint(grid->cardRect(0).right() + RecentNotesGrid::spacing / 2, grid->cardRect(0).center().y()));
        EXPECT_EQ(s.showAllButton()->isVisible(), withCallbacks);
        // A programmatic click works on a hidden button too, so the round without callbacks really
        // does try to show all. With callbacks, the button and the direct model call count one
        // each, which makes two.
        s.showAllButton()->click();
        s.model().showAll();
        if (withCallbacks) {
            EXPECT_EQ(selected, (QStringList { "Older", "Newer" }));
            EXPECT_EQ(showAllCount, 2);
        } else {
            EXPECT_TRUE(selected.isEmpty());
            EXPECT_EQ(showAllCount, 0);
        }
    }
}

TEST_F(RecentNotesSectionTest, TheRestoringMessageShowsOnlyWhileAFirstSyncRuns)
{
    auto& s = makeSection();
    struct Case {
        const char* name;
        SyncClientStatus status;
        bool watermark;
        bool restoring;
    };
    const Case cases[] = {
        { "first sync running", SyncClientStatus::syncing(), false, true },
        { "sync with a completed one before", SyncClientStatus::syncing(), true, false },
        { "first sync ended", SyncClientStatus::idle(), false, false },
        { "offline", SyncClientStatus::offline(), false, false },
    };
    for (const Case& c : cases) {
        // The watermark is the time of the last completed sync, and none means that no sync has
        // ever finished. Syncing alone is therefore not enough for the restoring message: the
        // second case has a watermark and keeps the panel.
        setWatermark(c.watermark ? std::optional<QDateTime>(clock.now()) : std::nullopt);
        // Going through idle makes each status a fresh change. The first two cases both end in
        // syncing, and without this step the second would set the status that is already there.
        sync->setStatus(SyncClientStatus::idle());
        sync->setStatus(c.status);
        EXPECT_EQ(s.placeholder()->isRestoring(), c.restoring) << c.name;
        EXPECT_EQ(s.placeholder()->currentWidget() == s.gettingStarted(), !c.restoring) << c.name;
        // The surface stays up in all cases; only the widget inside the placeholder is swapped.
        EXPECT_TRUE(s.emptySurface()->isVisible()) << c.name;
    }
}

TEST_F(RecentNotesSectionTest, ColumnsFollowTheWidth)
{
    struct Case {
        int width;
        int cards;
        int tips;
    };
    // The neighbours 453 and 454 pin the exact width at which a second card column begins. Tips
    // have their own steps and stop at three, even at 1200 where five cards fit side by side.
    const Case cases[] = { { 200, 1, 1 }, { 300, 1, 2 }, { 453, 1, 3 }, { 454, 2, 3 }, { 688, 3, 3 }, { 1200, 5, 3 } };
    for (const Case& c : cases) {
        EXPECT_EQ(RecentNotesGrid::columns(c.width), c.cards) << c.width;
        EXPECT_EQ(DashboardGettingStartedPanel::tipColumns(c.width), c.tips) << c.width;
    }
    for (int i = 0; i < 4; ++i)
        addNote(QStringLiteral("Card %1").arg(i), std::nullopt, std::nullopt, i);
    auto& s = makeSection();
    // A width of 480 lies between the two-column and three-column cases above, so four cards make
    // two rows.
    s.resize(480, 900);
    QTest::qWait(20);
    // Two columns, two rows: the grid is as tall as its cards.
    EXPECT_EQ(s.grid()->columns(), 2);
    EXPECT_EQ(s.grid()->heightForWidth(s.grid()->width()), 2 * int(NoteCells::cardHeight) + RecentNotesGrid::spacing);
    // Card 3 is the second card of the second row, so its top lies one card height and one gap
    // down.
    EXPECT_EQ(s.grid()->cardRect(3).top(), int(NoteCells::cardHeight) + RecentNotesGrid::spacing);
}

} // namespace
} // namespace corvane::test
