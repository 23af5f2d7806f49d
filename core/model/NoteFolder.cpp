#include "core/model/NoteFolder.h"

namespace corvane {

const EntityDescription& NoteFolder::entityDescription()
{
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

NoteFolder::NoteFolder(Materializing)
    : PersistentModel(entityDescription())
{
}

} // namespace corvane
