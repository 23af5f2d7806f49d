#include "core/model/Note.h"

#include "core/model/NoteRecording.h"

namespace corvane {

const EntityDescription& Note::entityDescription()
{
    static const EntityDescription entity = EntityDescription::make<Note>(QStringLiteral("Note"),
        {
            attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
            attribute(QStringLiteral("serverId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("calendarEventId"), AttributeType::String).optional(),
            attribute(QStringLiteral("title"), AttributeType::String),
            attribute(QStringLiteral("userNotes"), AttributeType::String),
            attribute(QStringLiteral("userNotesRTF"), AttributeType::Bytes).optional(),
            attribute(QStringLiteral("userNotesMarkdown"), AttributeType::String).optional(),
            attribute(QStringLiteral("transcriptionText"), AttributeType::String).defaultsTo(QString()),
            attribute(QStringLiteral("transcriptionTextRTF"), AttributeType::Bytes).optional(),
            attribute(QStringLiteral("createdAt"), AttributeType::Date),
            attribute(QStringLiteral("updatedAt"), AttributeType::Date),
            attribute(QStringLiteral("syncStatusRaw"), AttributeType::String),
            attribute(QStringLiteral("deletedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("deleteRequestedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("isFavorite"), AttributeType::Bool).defaultsTo(false),
            attribute(QStringLiteral("folderId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("tags"), AttributeType::StringList).defaultsTo(QStringList()),
            attribute(QStringLiteral("workspaceId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("createdByUserId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("scopeRaw"), AttributeType::String).optional(),
            attribute(QStringLiteral("visibilityRaw"), AttributeType::String).optional(),
            attribute(QStringLiteral("summary"), AttributeType::String).optional(),
            attribute(QStringLiteral("summaryGeneratedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("flashcards"), AttributeType::String).optional(),
            attribute(QStringLiteral("flashcardsGeneratedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("youtubeVideoId"), AttributeType::String).optional(),
            attribute(QStringLiteral("shareToken"), AttributeType::String).optional(),
            toManyRelationship(QStringLiteral("recordings"), &NoteRecording::entityDescription, QStringLiteral("note"))
                .cascade(),
        });
    return entity;
}

Note::Note()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
}

Note::Note(Materializing)
    : PersistentModel(entityDescription())
{
}

std::vector<std::shared_ptr<NoteRecording>> Note::recordings() const { return toMany<NoteRecording>(Recordings); }

void Note::setRecordings(const std::vector<std::shared_ptr<NoteRecording>>& value) { setToMany(Recordings, value); }

void Note::addToRecordings(const std::shared_ptr<NoteRecording>& value) { addToMany(Recordings, value); }

void Note::removeFromRecordings(const std::shared_ptr<NoteRecording>& value) { removeFromMany(Recordings, value); }

} // namespace corvane
