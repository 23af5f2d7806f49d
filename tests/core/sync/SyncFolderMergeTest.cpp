/*
 * Checks how a batch of server folder changes is merged into the local folders: which of them
 * create, update, delete or do nothing, and what the returned count covers. Changes built by
 * change() go to applyServerFolderChanges together with the test's context. The tests call
 * context.save() after the merge and before stored(), which looks through a separate context.
 */
#include "core/sync/SyncFolderMerge.h"
#include "tests/core/sync/SyncStoreFixture.h"
#include "tests/support/LogCapture.h"

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace {

const QUuid kWorkspace = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f"));

class SyncFolderMergeTest : public SyncStoreFixture {
public:
    // Leaves workspace, scope and deletion unset, so a test adds just what its case is about. The
    // dates are fixed offsets that the assertions can name again.
    SyncFolderChange change(const QUuid& id, double sortOrder = 1)
    {
        SyncFolderChange c;
        c.id = id;
        c.name = QStringLiteral("Server name");
        c.icon = QStringLiteral("star");
        c.colorHex = QStringLiteral("FF0000");
        c.sortOrder = sortOrder;
        c.createdAt = at(-7200);
        c.modifiedAt = at(-60);
        return c;
    }
    // Gives null when no folder has the id, which tells a removed folder from one that is merely
    // marked as deleted.
    std::shared_ptr<NoteFolder> stored(const QUuid& id)
    {
        auto found = fetchOrEmpty<NoteFolder>(freshContext(), Where(QStringLiteral("id")) == id);
        return found.empty() ? nullptr : found.front();
    }
};

} // namespace

TEST_F(SyncFolderMergeTest, CreatesUpdatesAndDeletes)
{
    // Starts with a workspace and sort order 5, so that clearing the one and replacing the other
    // can be seen.
    auto updated = makeFolder(QStringLiteral("Old"), SyncStatus::local, kWorkspace, 5);
    const QDateTime createdAt = updated->createdAt();
    auto skipped = makeFolder(QStringLiteral("Skipped"));
    auto deletedByDate = makeFolder(QStringLiteral("Deleted by date"), SyncStatus::synced);
    auto softDeleted = makeFolder(QStringLiteral("Soft-deleted"), SyncStatus::local);
    softDeleted->setDeletedAt(at(-10));
    auto note = makeNote(QStringLiteral("in folder"));
    note->setFolderId(deletedByDate->id());
    context.save();

    EXPECT_EQ(corvane::SyncFolderMerge::applyServerFolderChanges({}, {}, context), 0);

    // The fraction is cut off towards zero: 2.9 is stored as 2 and, for the folder created below,
    // -2.9 as -2, where rounding down would give -3.
    SyncFolderChange update = change(updated->id(), 2.9);
    update.scope = NoteScope::workspace; // no workspace id: cleared
    // This id is also passed in the merge's second argument, which makes it ignore the change,
    // even a deletion.
    SyncFolderChange skippedDeletion = change(skipped->id());
    skippedDeletion.isDeleted = true;
    SyncFolderChange byDate = change(deletedByDate->id());
    // A deletion date is enough to delete the folder, even with the flag explicitly false.
    byDate.isDeleted = false;
    byDate.deletedAt = at(-1);
    SyncFolderChange unknownDeletion = change(QUuid::createUuid());
    unknownDeletion.isDeleted = true;
    SyncFolderChange created = change(QUuid::createUuid(), -2.9);
    created.workspaceId = kWorkspace;
    created.scope = NoteScope::workspace;
    // The change carries no deletion while the local folder has a deletion date. The folder is
    // updated and marked synced, but that date stays.
    SyncFolderChange revived = change(softDeleted->id());

    const int count = corvane::SyncFolderMerge::applyServerFolderChanges(
        { update, skippedDeletion, byDate, unknownDeletion, created, revived }, { skipped->id() }, context);
    EXPECT_EQ(count, 1) << "only creations count";
    context.save();

    auto u = stored(updated->id());
    EXPECT_EQ(u->name(), QStringLiteral("Server name"));
    EXPECT_EQ(u->icon(), QStringLiteral("star"));
    EXPECT_EQ(u->colorHex(), QStringLiteral("FF0000"));
    EXPECT_EQ(u->sortOrder(), 2);
    EXPECT_EQ(u->updatedAt(), at(-60));
    // An update keeps the local creation date; the server's at(-7200) is used for the folder that
    // the merge creates.
    EXPECT_EQ(u->createdAt(), createdAt);
    EXPECT_EQ(u->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_FALSE(u->workspaceId());
    EXPECT_EQ(u->scopeRaw(), QStringLiteral("workspace"));

    EXPECT_EQ(stored(skipped->id())->name(), QStringLiteral("Skipped"));
    EXPECT_FALSE(stored(deletedByDate->id())) << "removed, not marked";
    EXPECT_FALSE(stored(unknownDeletion.id));
    auto c = stored(created.id);
    // Stops the test here if the folder is missing, since the lines below dereference the pointer.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sortOrder(), -2);
    EXPECT_EQ(c->createdAt(), at(-7200));
    EXPECT_EQ(c->updatedAt(), at(-60));
    EXPECT_EQ(c->syncStatusRaw(), QStringLiteral("synced"));
    EXPECT_EQ(c->workspaceId(), kWorkspace);
    EXPECT_EQ(c->scopeRaw(), QStringLiteral("workspace"));
    auto r = stored(softDeleted->id());
    EXPECT_EQ(r->deletedAt(), at(-10)) << "an existing folder's deletion date is kept";
    EXPECT_EQ(r->syncStatusRaw(), QStringLiteral("synced"));
    // Notes naming a deleted folder keep the id.
    auto notes = fetchOrEmpty<Note>(freshContext(), Predicate::all());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->folderId(), deletedByDate->id());
}

// Casting a double to an integer type that cannot hold it is undefined in C++, so 1e30 and
// infinity need a fallback. An existing folder keeps the order it has, here 4, and a new one gets
// 0.
TEST_F(SyncFolderMergeTest, SortOrderWithNoIntegerValue)
{
    auto existing = makeFolder(QStringLiteral("Existing"), SyncStatus::synced, std::nullopt, 4);
    const QUuid fresh = QUuid::createUuid();
    LogCapture log("Sync");
    EXPECT_EQ(
        corvane::SyncFolderMerge::applyServerFolderChanges(
            { change(existing->id(), 1e30), change(fresh, -std::numeric_limits<double>::infinity()) }, {}, context),
        1);
    EXPECT_EQ(existing->sortOrder(), 4);
    EXPECT_EQ(existing->name(), QStringLiteral("Server name")) << "the rest of the change still applies";
    context.save();
    EXPECT_EQ(stored(fresh)->sortOrder(), 0);
    // Each of the two unusable sort orders leaves one log line.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("SyncClient: folder ")));
}
