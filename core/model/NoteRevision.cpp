#include "core/model/NoteRevision.h"

namespace corvane {

const EntityDescription& NoteRevision::entityDescription()
{
    static const EntityDescription entity = EntityDescription::make<NoteRevision>(QStringLiteral("NoteRevision"),
        {
            attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
            attribute(QStringLiteral("noteId"), AttributeType::Uuid),
            attribute(QStringLiteral("title"), AttributeType::String),
            attribute(QStringLiteral("userNotes"), AttributeType::String),
            attribute(QStringLiteral("userNotesRTF"), AttributeType::Bytes).optional(),
            attribute(QStringLiteral("userNotesMarkdown"), AttributeType::String).optional(),
            attribute(QStringLiteral("createdAt"), AttributeType::Date),
            attribute(QStringLiteral("reasonRaw"), AttributeType::String),
        });
    return entity;
}

NoteRevision::NoteRevision()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
}

NoteRevision::NoteRevision(Materializing)
    : PersistentModel(entityDescription())
{
}

} // namespace corvane
