/*
 * Builds the predicates that pick notes and folders by sync status, deletion and target, and runs
 * batched note lookups on top of them. The status predicates share one IN-list builder, so a
 * selection over several statuses stays a single test on one field. Both lookups go through
 * fetchNotesIn, which splits the keys into batches and sends each through fetchOrEmpty, so a batch
 * that fails costs only its own notes. fetchListedNotes tries stored rows first and then ids.
 */
#include "core/sync/SyncStoreQueries.h"

#include "core/model/Note.h"
#include "core/model/NoteEnums.h"

namespace corvane::SyncQueries {

namespace {

const QString kStatus = QStringLiteral("syncStatusRaw");
const QString kDeletedAt = QStringLiteral("deletedAt");
const QString kDeleteRequestedAt = QStringLiteral("deleteRequestedAt");

QString raw(SyncStatus status) { return toRaw(status); }

Predicate statusIn(const QStringList& statuses)
{
    std::vector<PredicateValue> values;
    values.reserve(statuses.size());
    for (const QString& status : statuses)
        values.emplace_back(status);
    return Where(kStatus).in(std::move(values));
}

Predicate pendingStatus()
{
    // Syncing is left out, so a note already on its way is picked again only through the delete
    // half of pendingNotePredicate.
    return statusIn({ raw(SyncStatus::local), raw(SyncStatus::failed), raw(SyncStatus::conflict) });
}

} // namespace

Predicate pendingNotePredicate()
{
    return pendingStatus() || (Where(kDeletedAt).isNotNull() && Where(kDeleteRequestedAt).isNotNull());
}

// Unlike notes, a soft-deleted folder needs no delete intent to count as pending.
Predicate pendingFolderPredicate() { return pendingStatus() || Where(kDeletedAt).isNotNull(); }

Predicate unsyncedNotePredicate(bool orSyncing)
{
    // Conflict is absent here though pendingStatus has it, so this can match fewer notes than
    // pendingNotePredicate even when none are deleted.
    QStringList statuses { raw(SyncStatus::local), raw(SyncStatus::failed) };
    if (orSyncing)
        statuses << raw(SyncStatus::syncing);
    return statusIn(statuses);
}

Predicate syncingNotePredicate() { return Where(kStatus) == raw(SyncStatus::syncing); }

Predicate syncingFolderPredicate() { return Where(kStatus) == raw(SyncStatus::syncing); }

Predicate noteStatusInPredicate(const QStringList& statuses) { return statusIn(statuses); }

Predicate folderStatusInPredicate(const QStringList& statuses) { return statusIn(statuses); }

Predicate serverKnownNotePredicate()
{
    return Where(kStatus) == raw(SyncStatus::synced)
        || (Where(QStringLiteral("serverId")).isNull() && Where(kStatus) != raw(SyncStatus::local));
}

Predicate softDeletedNotePredicate() { return Where(kDeletedAt).isNotNull(); }

Predicate softDeletedFolderPredicate() { return Where(kDeletedAt).isNotNull(); }

Predicate intentlessDeletedNotePredicate()
{
    return Where(kDeletedAt).isNotNull() && Where(kDeleteRequestedAt).isNull();
}

Predicate liveFolderPredicate() { return Where(kDeletedAt).isNull(); }

Predicate liveTargetNotePredicate(const std::optional<QUuid>& workspaceId, bool personal)
{
    const QString key = QStringLiteral("workspaceId");
    // Starting from none lets the personal term be added with OR: without a workspace id only
    // notes that have no workspace are left, and with both, notes of either kind match.
    Predicate inTarget = workspaceId ? Where(key) == *workspaceId : Predicate::none();
    if (personal)
        inTarget = inTarget || Where(key).isNull();
    return Where(kDeletedAt).isNull() && inTarget;
}

Predicate noteByIdPredicate(const QUuid& id) { return Where(QStringLiteral("id")) == id; }

Predicate folderByIdPredicate(const QUuid& id) { return Where(QStringLiteral("id")) == id; }

} // namespace corvane::SyncQueries

namespace corvane {

namespace {

constexpr size_t notesPerFetch = 500;

template <class Key, class MakePredicate>
std::vector<std::shared_ptr<Note>> fetchNotesIn(const std::vector<Key>& keys, ModelContext& context,
    ModelContext::PageReads reads, FetchedNoteParts parts, MakePredicate&& predicateOf)
{
    std::vector<std::shared_ptr<Note>> notes;
    notes.reserve(keys.size());
    // 1,200 keys give the ranges 0 to 500, 500 to 1,000 and 1,000 to 1,200; no keys means no
    // fetch. The result follows no key order and may be shorter than the list, so callers must
    // match notes by id, not by position.
    for (size_t start = 0; start < keys.size(); start += notesPerFetch) {
        const size_t end = std::min(keys.size(), start + notesPerFetch);
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = predicateOf(keys.begin() + std::ptrdiff_t(start), keys.begin() + std::ptrdiff_t(end));
        if (parts == FetchedNoteParts::withRecordings)
            descriptor.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings.transcription") };
        for (auto& note : fetchOrEmpty(context, descriptor, reads))
            notes.push_back(std::move(note));
    }
    return notes;
}

} // namespace

std::vector<std::shared_ptr<Note>> fetchNotesWithIds(
    const std::vector<QUuid>& ids, ModelContext& context, ModelContext::PageReads reads, FetchedNoteParts parts)
{
    return fetchNotesIn(ids, context, reads, parts, [](auto from, auto to) {
        std::vector<PredicateValue> values;
        values.reserve(size_t(to - from));
        for (auto it = from; it != to; ++it)
            values.emplace_back(*it);
        return Where(QStringLiteral("id")).in(std::move(values));
    });
}

QHash<QUuid, std::shared_ptr<Note>> fetchListedNotes(
    const std::vector<ListedNoteRow>& notes, ModelContext& context, ModelContext::PageReads reads)
{
    QSet<QUuid> listed;
    listed.reserve(qsizetype(notes.size()));
    std::vector<qint64> keys;
    keys.reserve(notes.size());
    for (const ListedNoteRow& note : notes) {
        listed.insert(note.id);
        // Key 0 marks a note without a stored row; it is left out here and reaches the lookup by
        // id below.
        if (note.key)
            keys.push_back(note.key);
    }
    QHash<QUuid, std::shared_ptr<Note>> found;
    found.reserve(qsizetype(notes.size()));
    const auto byRow = fetchNotesIn(keys, context, reads, FetchedNoteParts::withRecordings,
        [](auto from, auto to) { return Predicate::storedKeyIn(std::vector<qint64>(from, to)); });
    for (const auto& note : byRow) {
        // A row may by now hold a note nobody listed. With A at row 5, B at row 0 and C at row 9,
        // where row 9 now holds X, only A is kept and X is dropped.
        if (listed.contains(note->id()))
            found.insert(note->id(), note);
    }
    std::vector<QUuid> ids;
    for (const ListedNoteRow& note : notes) {
        // Whatever the rows did not give is asked for by id, B and C in that example. Notes from a
        // row batch that failed land here too and so get a second try.
        if (!found.contains(note.id))
            ids.push_back(note.id);
    }
    for (auto& note : fetchNotesWithIds(ids, context, reads))
        found.insert(note->id(), std::move(note));
    return found;
}

} // namespace corvane
