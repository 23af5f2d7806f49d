#include "core/sync/SyncStoreQueries.h"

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
    return statusIn({ raw(SyncStatus::local), raw(SyncStatus::failed), raw(SyncStatus::conflict) });
}

} // namespace

Predicate pendingNotePredicate()
{
    return pendingStatus() || (Where(kDeletedAt).isNotNull() && Where(kDeleteRequestedAt).isNotNull());
}

Predicate pendingFolderPredicate() { return pendingStatus() || Where(kDeletedAt).isNotNull(); }

Predicate unsyncedNotePredicate() { return statusIn({ raw(SyncStatus::local), raw(SyncStatus::failed) }); }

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
    Predicate inTarget = workspaceId ? Where(key) == *workspaceId : Predicate::none();
    if (personal)
        inTarget = inTarget || Where(key).isNull();
    return Where(kDeletedAt).isNull() && inTarget;
}

Predicate noteByIdPredicate(const QUuid& id) { return Where(QStringLiteral("id")) == id; }

Predicate folderByIdPredicate(const QUuid& id) { return Where(QStringLiteral("id")) == id; }

} // namespace corvane::SyncQueries
