#pragma once

#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// A saved version of a note's title and bodies; refers to its note by identifier.
// Stored attributes in declaration order; the order is the schema's.
class NoteRevision : public PersistentModel {
public:
    enum Property : int { Id, NoteId, Title, UserNotes, UserNotesRTF, UserNotesMarkdown, CreatedAt, ReasonRaw };

    static const EntityDescription& entityDescription();

    // A new record: declared defaults and a new random `id`.
    NoteRevision();
    // A stored row being loaded: declared defaults only.
    explicit NoteRevision(Materializing);

    QUuid id() const { return value<QUuid>(Id); }
    void setId(const QUuid& value) { setValue(Id, value); }
    QUuid noteId() const { return value<QUuid>(NoteId); }
    void setNoteId(const QUuid& value) { setValue(NoteId, value); }
    QString title() const { return value<QString>(Title); }
    void setTitle(const QString& value) { setValue(Title, value); }
    QString userNotes() const { return value<QString>(UserNotes); }
    void setUserNotes(const QString& value) { setValue(UserNotes, value); }
    std::optional<QByteArray> userNotesRTF() const { return optionalValue<QByteArray>(UserNotesRTF); }
    void setUserNotesRTF(const std::optional<QByteArray>& value) { setOptionalValue(UserNotesRTF, value); }
    std::optional<QString> userNotesMarkdown() const { return optionalValue<QString>(UserNotesMarkdown); }
    void setUserNotesMarkdown(const std::optional<QString>& value) { setOptionalValue(UserNotesMarkdown, value); }
    QDateTime createdAt() const { return value<QDateTime>(CreatedAt); }
    void setCreatedAt(const QDateTime& value) { setValue(CreatedAt, value); }
    QString reasonRaw() const { return value<QString>(ReasonRaw); }
    void setReasonRaw(const QString& value) { setValue(ReasonRaw, value); }
};

} // namespace corvane
