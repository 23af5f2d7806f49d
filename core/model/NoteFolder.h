#pragma once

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
};

} // namespace corvane
