#pragma once

#include "core/async/Clock.h"
#include "core/model/NoteEnums.h"
#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// A folder of notes; notes point to it by identifier.
// Stored attributes in declaration order; the order is the schema's.
class NoteFolder : public PersistentModel {
public:
    enum Property : int {
        Id,
        Name,
        Icon,
        ColorHex,
        SortOrder,
        CreatedAt,
        UpdatedAt,
        SyncStatusRaw,
        DeletedAt,
        WorkspaceId,
        CreatedByUserId,
        ScopeRaw
    };

    static const EntityDescription& entityDescription();

    // A new folder in no context yet: created and updated now, status local.
    // Nothing is trimmed or checked.
    NoteFolder(const QString& name, const QString& icon, const QString& colorHex, qint64 sortOrder,
        const std::optional<QUuid>& workspaceId, const std::optional<QUuid>& createdByUserId, NoteScope scope,
        const Clock& clock = Clock::system());
    // A new record: declared defaults and a new random `id`.
    NoteFolder();
    // A stored row being loaded: declared defaults only.
    explicit NoteFolder(Materializing);

    QUuid id() const { return value<QUuid>(Id); }
    void setId(const QUuid& value) { setValue(Id, value); }
    QString name() const { return value<QString>(Name); }
    void setName(const QString& value) { setValue(Name, value); }
    QString icon() const { return value<QString>(Icon); }
    void setIcon(const QString& value) { setValue(Icon, value); }
    QString colorHex() const { return value<QString>(ColorHex); }
    void setColorHex(const QString& value) { setValue(ColorHex, value); }
    qint64 sortOrder() const { return value<qint64>(SortOrder); }
    void setSortOrder(qint64 value) { setValue(SortOrder, value); }
    QDateTime createdAt() const { return value<QDateTime>(CreatedAt); }
    void setCreatedAt(const QDateTime& value) { setValue(CreatedAt, value); }
    QDateTime updatedAt() const { return value<QDateTime>(UpdatedAt); }
    void setUpdatedAt(const QDateTime& value) { setValue(UpdatedAt, value); }
    QString syncStatusRaw() const { return value<QString>(SyncStatusRaw); }
    void setSyncStatusRaw(const QString& value) { setValue(SyncStatusRaw, value); }
    std::optional<QDateTime> deletedAt() const { return optionalValue<QDateTime>(DeletedAt); }
    void setDeletedAt(const std::optional<QDateTime>& value) { setOptionalValue(DeletedAt, value); }
    std::optional<QUuid> workspaceId() const { return optionalValue<QUuid>(WorkspaceId); }
    void setWorkspaceId(const std::optional<QUuid>& value) { setOptionalValue(WorkspaceId, value); }
    std::optional<QUuid> createdByUserId() const { return optionalValue<QUuid>(CreatedByUserId); }
    void setCreatedByUserId(const std::optional<QUuid>& value) { setOptionalValue(CreatedByUserId, value); }
    std::optional<QString> scopeRaw() const { return optionalValue<QString>(ScopeRaw); }
    void setScopeRaw(const std::optional<QString>& value) { setOptionalValue(ScopeRaw, value); }

    // Typed views: an absent or unknown scope reads as personal, an unknown
    // status as local; reading never rewrites the stored text.
    NoteScope scope() const;
    void setScope(NoteScope scope);
    SyncStatus syncStatus() const;
    void setSyncStatus(SyncStatus status);

    // Scope and workspace agree; a folder where they disagree is neither.
    bool isPersonalFolder() const;
    bool isWorkspaceFolder() const;
    // Soft-deleted: `deletedAt` is present. (Whether the object was deleted
    // from its model context is PersistentModel::isDeleted.)
    bool isDeleted() const;

    // A local change: stamps `updatedAt`; a synced folder, or one whose push
    // is in flight, becomes local so the change is sent by the next sync.
    void markModified(const Clock& clock = Clock::system());
    // No creator keeps the stored one.
    void assignWorkspaceScope(
        const QUuid& workspaceId, const std::optional<QUuid>& createdByUserId, const Clock& clock = Clock::system());
    void assignPersonalScope(const std::optional<QUuid>& createdByUserId, const Clock& clock = Clock::system());
    void softDelete(const Clock& clock = Clock::system());
};

} // namespace corvane
