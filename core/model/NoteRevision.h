#pragma once

#include "core/model/NoteEnums.h"
#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Note;

// A saved version of a note's title and bodies; refers to its note by identifier.
// Stored attributes in declaration order; the order is the schema's.
class NoteRevision : public PersistentModel {
public:
    enum Property : int { Id, NoteId, Title, UserNotes, UserNotesRTF, UserNotesMarkdown, CreatedAt, ReasonRaw };

    static const EntityDescription& entityDescription();

    // A revision holding exactly these values; in no context yet.
    NoteRevision(const QUuid& id, const QUuid& noteId, const QString& title, const QString& userNotes,
        const std::optional<QByteArray>& userNotesRTF, const std::optional<QString>& userNotesMarkdown,
        const QDateTime& createdAt, NoteRevisionReason reason);
    // The note's title and bodies as they are now, under a new id.
    static std::shared_ptr<NoteRevision> snapshot(const Note& note, NoteRevisionReason reason, const QDateTime& time);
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

    // An unknown stored reason reads as bodySave.
    NoteRevisionReason reason() const;
    void setReason(NoteRevisionReason reason);

    QString trimmedTitle() const;
    // The Markdown body when present (even empty), else the plain one, as stored.
    QString bodyText() const;
    // The Markdown body when present (even empty), else the plain one; markup stays.
    QString trimmedBody() const;
    // The same body without markup, trimmed.
    QString plainText() const;
    bool hasBodyText() const;
    // Some text in the body or the title; revisions without are never kept.
    bool hasContent() const;
    // The first 180 characters of the plain text, or "Empty note".
    QString previewText() const;

    // Title and all three bodies equal the note's (nothing trimmed).
    bool matches(const Note& note) const;
    bool hasSameContent(const NoteRevision& other) const;
    // Trimmed title and trimmed body equal; the RTF body, the plain body
    // beside Markdown, the date and the reason do not count.
    bool isEquivalent(const NoteRevision& other) const;
};

} // namespace corvane
