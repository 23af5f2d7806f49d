#pragma once

#include "core/telemetry/Log.h"
#include "platform/persistence/FetchDescriptor.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Note;

// The store predicates the sync client selects notes and folders with. Each
// compares stored fields only, with bound values, and carries no sort order.
namespace SyncQueries {

// Notes waiting to be pushed: local, failed or conflict, or soft-deleted
// with the user's delete intent.
Predicate pendingNotePredicate();
// Folders waiting to be pushed: local, failed or conflict, or soft-deleted.
Predicate pendingFolderPredicate();
// Local or failed: the published pending count; with `orSyncing`, syncing
// too, in the same list (an OR of two lists had SQLite gather every
// matching key of a large library before counting them).
Predicate unsyncedNotePredicate(bool orSyncing = false);
Predicate syncingNotePredicate();
Predicate syncingFolderPredicate();
// `syncStatusRaw` is one of `statuses`.
Predicate noteStatusInPredicate(const QStringList& statuses);
Predicate folderStatusInPredicate(const QStringList& statuses);
// Synced, or without a server id and not local.
Predicate serverKnownNotePredicate();
Predicate softDeletedNotePredicate();
Predicate softDeletedFolderPredicate();
// Soft-deleted without a delete intent.
Predicate intentlessDeletedNotePredicate();
Predicate liveFolderPredicate();
// Not soft-deleted and in `workspaceId`, or (when `personal`) in none.
Predicate liveTargetNotePredicate(const std::optional<QUuid>& workspaceId, bool personal);
Predicate noteByIdPredicate(const QUuid& id);
Predicate folderByIdPredicate(const QUuid& id);

} // namespace SyncQueries

// Sync treats a fetch the store cannot answer as an empty result; the
// failure is still logged so it never goes unnoticed.
template <class T>
std::vector<std::shared_ptr<T>> fetchOrEmpty(ModelContext& context, const FetchDescriptor<T>& descriptor,
    ModelContext::PageReads reads = ModelContext::PageReads::mapped)
{
    try {
        return context.fetch(descriptor, reads);
    } catch (const PersistenceError& error) {
        qCWarning(Log::sync).noquote() << "SyncClient: fetch failed, treated as empty:" << error.reason();
        return {};
    }
}

// What `fetchNotesWithIds` loads with each note.
enum class FetchedNoteParts { withRecordings, noteAlone };

// The notes with these ids, with their recordings and transcriptions unless
// asked for the notes alone, a few hundred ids a fetch (well under SQLite's
// bound-parameter limit) rather than a fetch per note; a fetch also finds
// those inserted and not saved yet. A fetch that fails is logged and gives
// none of its notes.
std::vector<std::shared_ptr<Note>> fetchNotesWithIds(const std::vector<QUuid>& ids, ModelContext& context,
    ModelContext::PageReads reads = ModelContext::PageReads::mapped,
    FetchedNoteParts parts = FetchedNoteParts::withRecordings);
// A note listed earlier by its id and its stored row (0: none, not saved
// when listed).
struct ListedNoteRow {
    QUuid id;
    qint64 key = 0;
};
// The listed notes with their recordings and transcriptions, by id: each
// found by its stored row, in the note table itself rather than through the
// index of ids, whose pages a large library spreads over far more of the
// file; by id where it has no row, or its row no longer holds it (removed and
// made again by another program). A fetch that fails is logged and gives
// none of its notes.
QHash<QUuid, std::shared_ptr<Note>> fetchListedNotes(const std::vector<ListedNoteRow>& notes, ModelContext& context,
    ModelContext::PageReads reads = ModelContext::PageReads::mapped);

template <class T> std::vector<std::shared_ptr<T>> fetchOrEmpty(ModelContext& context, const Predicate& predicate)
{
    FetchDescriptor<T> descriptor;
    descriptor.predicate = predicate;
    return fetchOrEmpty(context, descriptor);
}

} // namespace corvane
