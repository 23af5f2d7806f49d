#include "core/model/NoteRecording.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"

namespace corvane {

const EntityDescription& NoteRecording::entityDescription()
{
    static const EntityDescription entity = EntityDescription::make<NoteRecording>(QStringLiteral("NoteRecording"),
        {
            attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
            attribute(QStringLiteral("serverId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("localFilePath"), AttributeType::String).optional(),
            attribute(QStringLiteral("originalFilename"), AttributeType::String).optional(),
            attribute(QStringLiteral("duration"), AttributeType::Double),
            attribute(QStringLiteral("recordedAt"), AttributeType::Date),
            attribute(QStringLiteral("sortOrder"), AttributeType::Int64).defaultsTo(qint64(0)),
            attribute(QStringLiteral("language"), AttributeType::String).optional(),
            attribute(QStringLiteral("audioSourceRaw"), AttributeType::String).optional(),
            attribute(QStringLiteral("sourceRecordingSessionId"), AttributeType::String).optional(),
            attribute(QStringLiteral("sourceRecordingPartIndex"), AttributeType::Int64).optional(),
            attribute(QStringLiteral("originalSnapshotPath"), AttributeType::String).optional(),
            attribute(QStringLiteral("trimmedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("isLocallyTrimmed"), AttributeType::Bool).defaultsTo(false),
            toOneRelationship(QStringLiteral("note"), &corvane::Note::entityDescription, QStringLiteral("recordings")),
            toOneRelationship(
                QStringLiteral("transcription"), &LocalTranscription::entityDescription, QStringLiteral("recording"))
                .cascade(),
        });
    return entity;
}

NoteRecording::NoteRecording()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
}

NoteRecording::NoteRecording(Materializing)
    : PersistentModel(entityDescription())
{
}

std::shared_ptr<corvane::Note> NoteRecording::note() const { return toOne<corvane::Note>(Note); }

void NoteRecording::setNote(const std::shared_ptr<corvane::Note>& value) { setToOne(Note, value); }

std::shared_ptr<LocalTranscription> NoteRecording::transcription() const
{
    return toOne<LocalTranscription>(Transcription);
}

void NoteRecording::setTranscription(const std::shared_ptr<LocalTranscription>& value)
{
    setToOne(Transcription, value);
}

} // namespace corvane
