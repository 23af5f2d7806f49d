/*
 * Defines the stored schema of a folder, builds new and loaded folders, and keeps their scope,
 * deletion and sync state consistent. Scope and status are stored as raw text and read through
 * typed views that fall back to personal and local. Scope changes and soft deletion set their
 * fields first and then end in markModified, which stamps the change and puts a synced or syncing
 * folder back to local. The plain setters do not do this, so code that edits a folder through them
 * must call markModified itself.
 */
#include "core/model/NoteFolder.h"

namespace corvane {

const EntityDescription& NoteFolder::entityDescription()
{
    // Built once, on the first call, and shared by every folder; initialization of a
    // function-local static is thread-safe.
    static const EntityDescription entity = EntityDescription::make<NoteFolder>(QStringLiteral("NoteFolder"),
        {
            attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
            attribute(QStringLiteral("name"), AttributeType::String),
            attribute(QStringLiteral("icon"), AttributeType::String),
            attribute(QStringLiteral("colorHex"), AttributeType::String),
            attribute(QStringLiteral("sortOrder"), AttributeType::Int64),
            attribute(QStringLiteral("createdAt"), AttributeType::Date),
            attribute(QStringLiteral("updatedAt"), AttributeType::Date).defaultsToNow(),
            attribute(QStringLiteral("syncStatusRaw"), AttributeType::String).defaultsTo(QStringLiteral("synced")),
            attribute(QStringLiteral("deletedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("workspaceId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("createdByUserId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("scopeRaw"), AttributeType::String).optional(),
        });
    return entity;
}

NoteFolder::NoteFolder()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
}

NoteFolder::NoteFolder(const QString& name, const QString& icon, const QString& colorHex, qint64 sortOrder,
    const std::optional<QUuid>& workspaceId, const std::optional<QUuid>& createdByUserId, NoteScope scope,
    const Clock& clock)
    : NoteFolder()
{
    setName(name);
    setIcon(icon);
    setColorHex(colorHex);
    setSortOrder(sortOrder);
    setWorkspaceId(workspaceId);
    setCreatedByUserId(createdByUserId);
    setScopeRaw(toRaw(scope));
    setCreatedAt(clock.now());
    setUpdatedAt(clock.now());
    // Replaces the declared default "synced", which would otherwise make a folder the server has
    // never seen look already pushed.
    setSyncStatusRaw(toRaw(SyncStatus::local));
}

// Creates no id, unlike the default constructor, because the row being loaded brings its own.
NoteFolder::NoteFolder(Materializing)
    : PersistentModel(entityDescription())
{
}

NoteScope NoteFolder::scope() const { return rawValueOr(scopeRaw(), NoteScope::personal); }

void NoteFolder::setScope(NoteScope scope) { setScopeRaw(toRaw(scope)); }

SyncStatus NoteFolder::syncStatus() const { return rawValueOr<SyncStatus>(syncStatusRaw(), SyncStatus::local); }

void NoteFolder::setSyncStatus(SyncStatus status) { setSyncStatusRaw(toRaw(status)); }

// Scope and workspace id must agree: a folder with workspace scope but no id is neither personal
// nor a workspace folder.
bool NoteFolder::isPersonalFolder() const { return scope() == NoteScope::personal && !workspaceId(); }

bool NoteFolder::isWorkspaceFolder() const { return scope() == NoteScope::workspace && workspaceId().has_value(); }

bool NoteFolder::isDeleted() const { return deletedAt().has_value(); }

void NoteFolder::markModified(const Clock& clock)
{
    setUpdatedAt(clock.now());
    // The sync pass marks only folders still syncing as synced when its push
    // is accepted, so a folder edited meanwhile must leave syncing, or the
    // edit would never be sent.
    const auto status = fromRaw<SyncStatus>(syncStatusRaw());
    // An unknown stored text decodes to nothing and matches neither case, so it is left as it is,
    // as are conflict and failed.
    if (status == SyncStatus::synced || status == SyncStatus::syncing)
        setSyncStatusRaw(toRaw(SyncStatus::local));
}

void NoteFolder::assignWorkspaceScope(
    const QUuid& workspaceId, const std::optional<QUuid>& createdByUserId, const Clock& clock)
{
    setWorkspaceId(workspaceId);
    // An absent creator keeps the stored one instead of clearing it.
    if (createdByUserId)
        setCreatedByUserId(createdByUserId);
    setScopeRaw(toRaw(NoteScope::workspace));
    markModified(clock);
}

void NoteFolder::assignPersonalScope(const std::optional<QUuid>& createdByUserId, const Clock& clock)
{
    // The id is cleared together with the scope change; if it stayed, isPersonalFolder would be
    // false.
    setWorkspaceId(std::nullopt);
    if (createdByUserId)
        setCreatedByUserId(createdByUserId);
    setScopeRaw(toRaw(NoteScope::personal));
    markModified(clock);
}

void NoteFolder::softDelete(const Clock& clock)
{
    // The folder is only stamped, not removed here; markModified then makes a synced folder local,
    // so the deletion counts as an unsent change.
    setDeletedAt(clock.now());
    markModified(clock);
}

} // namespace corvane
