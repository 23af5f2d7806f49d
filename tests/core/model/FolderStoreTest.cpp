/*
 * Exercises creating, renaming and deleting note folders through the shared store, against the
 * fixture's model context and a clock the tests move by hand. Each store operation changes the
 * folder, saves the context and then calls a sync hook, and the fixture counts those calls. The
 * count therefore tells a save that went through from one that failed or was not attempted. The
 * last test leaves the store aside and checks how a folder reads its raw scope and status strings
 * and moves between scopes.
 */
#include "core/model/FolderStore.h"

#include "tests/support/LogCapture.h"
#include "tests/core/model/ModelFixture.h"

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

// The shared store with a hook that counts its calls, restored afterwards.
class Folders : public ModelFixture {
protected:
    Folders()
    {
        // The hook captures this fixture, so it may stay installed only as long as the fixture
        // lives. It also checks that the store hands over the same context it was called with.
        store.onSync = [this](ModelContext& given) {
            ++syncCalls;
            EXPECT_EQ(&given, &context);
            // Only after a save that went through.
            EXPECT_FALSE(given.hasChanges());
        };
    }
    // The shared store outlives the fixture. A hook left behind would point at a destroyed object
    // when the next folder is saved.
    ~Folders() override { store.onSync = nullptr; }

    // The defaults give a personal folder that asks for a sync, so a test spells out only what it
    // varies.
    std::shared_ptr<NoteFolder> create(const QString& name, bool triggerSync = true,
        const std::optional<QUuid>& workspaceId = std::nullopt, NoteScope scope = NoteScope::personal)
    {
        return store.createFolder(name, QStringLiteral("folder.fill"), QStringLiteral("A680FF"), context, workspaceId,
            std::nullopt, scope, triggerSync, clock);
    }

    // Counts every folder row, soft-deleted ones included, because the descriptor has no filter.
    qint64 storedFolders() { return context.fetchCount(FetchDescriptor<NoteFolder> {}); }

    // A pending insert that no save can write: another folder with the same id.
    std::shared_ptr<NoteFolder> blockSaves(const NoteFolder& existing)
    {
        // The twin is built directly and not through the store, so making it neither saves nor
        // touches the sync count. The caller needs the returned pointer to take the twin out again
        // and unblock saving.
        auto twin = std::make_shared<NoteFolder>(
            QStringLiteral("twin"), QString(), QString(), 0, std::nullopt, std::nullopt, NoteScope::personal, clock);
        twin->setId(existing.id());
        context.insert(twin);
        return twin;
    }

    // Members are initialised before the constructor body runs, so the hook can be installed
    // through this reference there.
    FolderStore& store = FolderStore::shared();
    int syncCalls = 0;
};

} // namespace

TEST_F(Folders, CreatingTrimsTheNameOnlyAndPlacesTheFolderLast)
{
    auto folder = store.createFolder(QStringLiteral("  Work \n"), QStringLiteral(" folder.fill "),
        QStringLiteral(" A680FF"), context, std::nullopt, std::nullopt, NoteScope::personal, true, clock);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name(), u"Work");
    EXPECT_EQ(folder->icon(), u" folder.fill ");
    EXPECT_EQ(folder->colorHex(), u" A680FF");
    // The first folder in an empty context gets place 0.
    EXPECT_EQ(folder->sortOrder(), 0);
    EXPECT_EQ(folder->syncStatusRaw(), u"local");
    EXPECT_FALSE(folder->deletedAt());
    EXPECT_EQ(folder->createdAt(), clock.now());
    EXPECT_EQ(folder->updatedAt(), clock.now());
    EXPECT_EQ(folder->scopeRaw(), QStringLiteral("personal"));
    EXPECT_TRUE(folder->isPersonalFolder());
    EXPECT_FALSE(context.hasChanges()); // saved
    EXPECT_EQ(syncCalls, 1);

    // Without triggerSync: saved, no hook. Without a hook: saved all the same.
    const QUuid workspace = QUuid::createUuid();
    auto team = create(QStringLiteral("Team"), false, workspace, NoteScope::workspace);
    EXPECT_EQ(syncCalls, 1);
    EXPECT_TRUE(team->isWorkspaceFolder());
    EXPECT_FALSE(context.hasChanges());
    // Tests may clear the hook themselves, and the destructor clearing it once more does no harm.
    store.onSync = nullptr;
    EXPECT_TRUE(create(QStringLiteral("Quiet")));
    // Work, Team and Quiet were all stored, whether or not a sync was asked for.
    EXPECT_EQ(storedFolders(), 3);
}

TEST_F(Folders, BlankNamesDoNothing)
{
    // A pending change of the caller's shows that nothing was saved.
    makeNote();
    ASSERT_TRUE(context.hasChanges());
    // Names are trimmed before the check, so spaces, tabs and line breaks alone count as blank.
    // Creation then returns a null pointer.
    for (const char* name : { "", "   ", " \n\t\r\n" }) {
        EXPECT_FALSE(create(QString::fromUtf8(name))) << name;
    }
    EXPECT_EQ(storedFolders(), 0);
    // Still pending means the refused calls did not save on the caller's behalf.
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(syncCalls, 0);

    auto folder = create(QStringLiteral("Kept"));
    // Starting from synced makes a wrongly accepted rename visible, since a real rename would set
    // the status back to local.
    folder->setSyncStatus(SyncStatus::synced);
    context.save();
    const QDateTime before = folder->updatedAt();
    // Moving the clock first makes an unwanted new time stamp show up as a difference.
    clock.advance(1000);
    store.renameFolder(*folder, QStringLiteral(" \n "), context, clock);
    EXPECT_EQ(folder->name(), u"Kept");
    EXPECT_EQ(folder->updatedAt(), before);
    EXPECT_EQ(folder->syncStatus(), SyncStatus::synced);
    // The one call comes from creating the folder; the blank rename added none.
    EXPECT_EQ(syncCalls, 1);
}

TEST_F(Folders, SortOrderCountsDeletedAndOtherScopes)
{
    // Places are handed out across all scopes: the workspace folder takes 1 although it is the
    // first of its workspace.
    auto first = create(QStringLiteral("a"));
    auto second = create(QStringLiteral("b"), false, QUuid::createUuid(), NoteScope::workspace);
    auto third = create(QStringLiteral("c"));
    EXPECT_EQ(first->sortOrder(), 0);
    EXPECT_EQ(second->sortOrder(), 1);
    third->setSortOrder(7);
    store.deleteFolder(*third, context, clock);
    // The next place is one above the highest in use, not the number of folders. The deleted
    // folder at 7 still counts, so the new one gets 8.
    EXPECT_EQ(create(QStringLiteral("d"))->sortOrder(), 8);

    // Unsaved folders of the context count too.
    auto pending = std::make_shared<NoteFolder>(
        QStringLiteral("p"), QString(), QString(), 20, std::nullopt, std::nullopt, NoteScope::personal, clock);
    context.insert(pending);
    // The pending folder sits at 20 without having been saved, and the new one lands at 21. This
    // creation also saves the pending folder.
    EXPECT_EQ(create(QStringLiteral("e"))->sortOrder(), 21);

    // At the very top there is no next place: the new folder shares it.
    pending->setSortOrder(std::numeric_limits<qint64>::max());
    context.save();
    // Adding one to the largest qint64 would overflow, so two folders end up with the same place.
    // Sort order is therefore not a unique key.
    EXPECT_EQ(create(QStringLiteral("f"))->sortOrder(), std::numeric_limits<qint64>::max());
}

TEST_F(Folders, RenamingAndDeletingStampTheChange)
{
    // Raw strings are used so that the table can hold a value the status type does not know.
    // "Synced" with a capital is such a value and must stay untouched, as must conflict and
    // failed.
    struct Case {
        const char* before;
        const char* after;
    };
    // A folder whose push is in flight goes back to local too: the push's
    // acknowledgement only marks folders still syncing, so the edit is sent
    // by the next sync instead of being lost.
    const Case cases[] = {
        { "synced", "local" },
        { "syncing", "local" },
        { "local", "local" },
        { "conflict", "conflict" },
        { "failed", "failed" },
        { "Synced", "Synced" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        auto folder = create(QStringLiteral("Name"));
        // Written straight into the record to set up the row; the save that follows leaves nothing
        // pending when the rename starts.
        folder->setSyncStatusRaw(QString::fromUtf8(c.before));
        context.save();
        const int callsBefore = syncCalls;

        clock.advance(1000);
        store.renameFolder(*folder, QStringLiteral("Name"), context, clock); // same name still counts
        EXPECT_EQ(folder->syncStatusRaw(), QString::fromUtf8(c.after));
        EXPECT_EQ(folder->updatedAt(), clock.now());
        EXPECT_EQ(syncCalls, callsBefore + 1);

        // The rename may have moved the status to local, so the starting value is put back before
        // deletion is checked on its own.
        folder->setSyncStatusRaw(QString::fromUtf8(c.before));
        clock.advance(1000);
        const QUuid id = store.deleteFolder(*folder, context, clock);
        EXPECT_EQ(id, folder->id());
        // The deletion date and the change stamp come from the same clock reading, so other
        // devices can be told about the deletion as an ordinary edit.
        EXPECT_EQ(folder->deletedAt(), clock.now());
        EXPECT_EQ(folder->updatedAt(), clock.now());
        EXPECT_EQ(folder->syncStatusRaw(), QString::fromUtf8(c.after));
        EXPECT_TRUE(folder->isDeleted());
        EXPECT_EQ(syncCalls, callsBefore + 2);
        EXPECT_FALSE(context.hasChanges());
    }

    // Deleting again moves the date; notes filed in the folder keep pointing at it.
    auto folder = create(QStringLiteral("Filed"));
    auto note = makeNote();
    // Set after creation, so the folder id exists and the later check shows that deletion does not
    // clear it.
    note->setFolderId(folder->id());
    store.deleteFolder(*folder, context, clock);
    clock.advance(5000);
    store.deleteFolder(*folder, context, clock);
    EXPECT_EQ(folder->deletedAt(), clock.now());
    EXPECT_EQ(note->folderId(), folder->id());
    // Six rows of the table plus "Filed" make seven.
    EXPECT_EQ(storedFolders(), qint64(std::size(cases)) + 1); // soft deletion keeps the rows
}

TEST_F(Folders, AFailedSaveIsLoggedKeepsTheChangeAndAsksForNoSync)
{
    auto folder = create(QStringLiteral("Old"));
    ASSERT_EQ(syncCalls, 1);
    LogCapture log("FolderStore");

    // From here on each save fails, because the twin waits in the same context and is part of what
    // is written.
    auto twin = blockSaves(*folder);
    store.renameFolder(*folder, QStringLiteral("New"), context, clock);
    store.deleteFolder(*folder, context, clock);
    // Creation still hands back a usable folder when its save fails, so a returned pointer does
    // not prove that the folder was stored.
    EXPECT_FALSE(create(QStringLiteral("Another"))->id().isNull());
    EXPECT_EQ(syncCalls, 1);
    // One line for each failed save: the rename, the deletion and the creation.
    EXPECT_EQ(log.lines().size(), 3);
    EXPECT_TRUE(context.hasChanges());

    // The next save that goes through writes what waited, and asks for a sync.
    context.deleteObject(twin);
    // With the twin gone this one save writes the new name, the earlier deletion and the folder
    // "Another" together. One sync call covers them all.
    store.renameFolder(*folder, QStringLiteral("Newer"), context, clock);
    EXPECT_EQ(syncCalls, 2);
    EXPECT_FALSE(context.hasChanges());
    FetchDescriptor<NoteFolder> byName;
    byName.predicate = Where(QStringLiteral("name")) == QStringLiteral("Another");
    EXPECT_EQ(context.fetchCount(byName), 1);
    EXPECT_TRUE(folder->isDeleted());
}

TEST_F(Folders, FolderViewsAndScopeMoves)
{
    struct Case {
        std::optional<QString> scopeRaw;
        bool workspace;
        QString syncRaw;
        NoteScope scope;
        SyncStatus status;
        bool isPersonal;
        bool isWorkspace;
    };
    // Scope and workspace id must agree: a workspace scope without an id is neither personal nor
    // workspace, and so is a personal scope with one. Absent or unknown scopes read as personal,
    // and the unknown status "done" reads as local.
    const Case cases[] = {
        { std::nullopt, false, "synced", NoteScope::personal, SyncStatus::synced, true, false },
        { "workspace", false, "local", NoteScope::workspace, SyncStatus::local, false, false },
        { "workspace", true, "failed", NoteScope::workspace, SyncStatus::failed, false, true },
        { "personal", true, "conflict", NoteScope::personal, SyncStatus::conflict, false, false },
        { "team", false, "done", NoteScope::personal, SyncStatus::local, true, false },
    };
    auto folder = create(QStringLiteral("F"));
    for (const auto& c : cases) {
        folder->setScopeRaw(c.scopeRaw);
        folder->setWorkspaceId(c.workspace ? std::optional(QUuid::createUuid()) : std::nullopt);
        folder->setSyncStatusRaw(c.syncRaw);
        EXPECT_EQ(folder->scope(), c.scope) << c.syncRaw.toStdString();
        EXPECT_EQ(folder->syncStatus(), c.status) << c.syncRaw.toStdString();
        EXPECT_EQ(folder->isPersonalFolder(), c.isPersonal) << c.syncRaw.toStdString();
        EXPECT_EQ(folder->isWorkspaceFolder(), c.isWorkspace) << c.syncRaw.toStdString();
        EXPECT_EQ(folder->scopeRaw(), c.scopeRaw); // reading never rewrites
    }
    folder->markModified(clock);
    // Although "done" reads as local, marking the folder as modified keeps the raw string and does
    // not normalise it.
    EXPECT_EQ(folder->syncStatusRaw(), u"done");

    const QUuid creator = QUuid::createUuid();
    const QUuid workspace = QUuid::createUuid();
    folder->setCreatedByUserId(creator);
    folder->setSyncStatus(SyncStatus::synced);
    clock.advance(1000);
    // With no creator given, the move to a workspace keeps the one already set.
    folder->assignWorkspaceScope(workspace, std::nullopt, clock);
    EXPECT_EQ(folder->createdByUserId(), creator);
    EXPECT_TRUE(folder->isWorkspaceFolder());
    EXPECT_EQ(folder->syncStatus(), SyncStatus::local);
    EXPECT_EQ(folder->updatedAt(), clock.now());
    const QUuid next = QUuid::createUuid();
    folder->assignWorkspaceScope(workspace, next, clock);
    EXPECT_EQ(folder->createdByUserId(), next);
    // Going back to personal drops the workspace id, without which the folder could not count as
    // personal, but keeps the creator.
    folder->assignPersonalScope(std::nullopt, clock);
    EXPECT_TRUE(folder->isPersonalFolder());
    EXPECT_EQ(folder->createdByUserId(), next);
}
