/*
 * Brings local folders in line with a list of server changes, looking each one up by id and then
 * deleting, updating or creating it. Changes are handled in list order, and the caller has to save
 * the context afterwards. Updates go through applyFolderScope, while new folders get their scope
 * from the constructor.
 */
#include "core/sync/SyncFolderMerge.h"

#include "core/model/NoteFolder.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"

namespace corvane::SyncFolderMerge {

namespace {

// Either sign is enough: a change with a deletion date counts as a deletion even if isDeleted is
// false or absent.
bool isDeletion(const SyncFolderChange& change) { return change.isDeleted.value_or(false) || change.deletedAt; }

// An order with no integer value keeps the folder's own (0 for a new one).
qint64 sortOrderOf(const SyncFolderChange& change, qint64 fallback)
{
    if (const auto order = SyncJSON::truncatedToInt64(change.sortOrder))
        return *order;
    qCCritical(Log::sync).noquote() << QStringLiteral(
        "SyncClient: folder %1 has sort order %2, which is no integer; keeping %3")
                                           .arg(uuidString(change.id))
                                           .arg(change.sortOrder)
                                           .arg(fallback);
    return fallback;
}

} // namespace

int applyServerFolderChanges(const QList<SyncFolderChange>& changes, const QSet<QUuid>& skip, ModelContext& context)
{
    int created = 0;
    for (const SyncFolderChange& change : changes) {
        if (skip.contains(change.id))
            continue;
        const bool deletion = isDeletion(change);
        const auto found = fetchOrEmpty<NoteFolder>(context, SyncQueries::folderByIdPredicate(change.id));
        if (!found.empty()) {
            const auto& folder = found.front();
            if (deletion) {
                context.deleteObject(folder);
                continue;
            }
            folder->setName(change.name);
            folder->setIcon(change.icon);
            folder->setColorHex(change.colorHex);
            // The folder's present order is the fallback, so an unusable value from the server
            // does not move it.
            folder->setSortOrder(sortOrderOf(change, folder->sortOrder()));
            folder->setUpdatedAt(change.modifiedAt);
            folder->setSyncStatus(SyncStatus::synced);
            applyFolderScope(*folder, change);
            continue;
        }
        // The folder is not held locally, so there is nothing to delete, and creating it would
        // bring back a deleted folder.
        if (deletion)
            continue;
        auto folder = std::make_shared<NoteFolder>(change.name, change.icon, change.colorHex, sortOrderOf(change, 0),
            change.workspaceId, change.createdByUserId, change.scope);
        // Takes the server's id, by which later changes to this folder will look it up.
        folder->setId(change.id);
        folder->setCreatedAt(change.createdAt);
        folder->setUpdatedAt(change.modifiedAt);
        folder->setSyncStatus(SyncStatus::synced);
        context.insert(folder);
        ++created;
    }
    return created;
}

void applyFolderScope(NoteFolder& folder, const SyncFolderChange& change)
{
    folder.setWorkspaceId(change.workspaceId);
    folder.setCreatedByUserId(change.createdByUserId);
    // Any scope other than workspace is stored as personal.
    folder.setScopeRaw(toRaw(change.scope == NoteScope::workspace ? NoteScope::workspace : NoteScope::personal));
}

} // namespace corvane::SyncFolderMerge
