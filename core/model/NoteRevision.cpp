/*
 * Defines the stored schema of a note revision, builds revisions from explicit values or from a
 * note as it stands, and derives the texts and comparisons made on them. Derived texts build on
 * one another: bodyText picks the body, plainText strips and trims it, and the content test and
 * preview start from there. Nothing derived is cached, so each call reads the attributes again.
 * Comparisons come in two strengths, exact over title and three bodies, or trimmed over title and
 * chosen body.
 */
#include "core/model/NoteRevision.h"

#include "core/model/Note.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "core/util/TextStripping.h"

namespace corvane {

const EntityDescription& NoteRevision::entityDescription()
{
    // Built on the first call and shared by all instances afterwards. The attributes stand in the
    // order of the Property enum that the accessors use: userNotesRTF is fifth here and has the
    // value 4 there, so a new attribute needs the same place in both lists.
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

NoteRevision::NoteRevision(const QUuid& id, const QUuid& noteId, const QString& title, const QString& userNotes,
    const std::optional<QByteArray>& userNotesRTF, const std::optional<QString>& userNotesMarkdown,
    const QDateTime& createdAt, NoteRevisionReason reason)
    : NoteRevision()
{
    // The delegated constructor has already set a random id; the caller's id replaces it here.
    setId(id);
    setNoteId(noteId);
    setTitle(title);
    setUserNotes(userNotes);
    setUserNotesRTF(userNotesRTF);
    setUserNotesMarkdown(userNotesMarkdown);
    setCreatedAt(createdAt);
    setReasonRaw(toRaw(reason));
}

std::shared_ptr<NoteRevision> NoteRevision::snapshot(const Note& note, NoteRevisionReason reason, const QDateTime& time)
{
    return std::make_shared<NoteRevision>(QUuid::createUuid(), note.id(), note.title(), note.userNotes(),
        note.userNotesRTF(), note.userNotesMarkdown(), time, reason);
}

// No id is generated, unlike in the default constructor: a loaded row brings its own.
NoteRevision::NoteRevision(Materializing)
    : PersistentModel(entityDescription())
{
}

namespace {

constexpr qsizetype revisionPreviewLength = 180;

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent texts are equal, but an absent text differs from a present empty one.
    if (!a || !b)
        return !a && !b;
    return canonicallyEqual(*a, *b);
}

} // namespace

NoteRevisionReason NoteRevision::reason() const
{
    // The fallback applies to the returned value alone; reasonRaw keeps the unknown text until
    // setReason is called.
    return rawValueOr<NoteRevisionReason>(reasonRaw(), NoteRevisionReason::bodySave);
}

void NoteRevision::setReason(NoteRevisionReason reason) { setReasonRaw(toRaw(reason)); }

QString NoteRevision::trimmedTitle() const { return title().trimmed(); }

QString NoteRevision::bodyText() const
{
    // The plain body is read only without Markdown: a partly fetched
    // revision then loads one long text, not two.
    if (auto markdown = userNotesMarkdown())
        return *std::move(markdown);
    return userNotes();
}

QString NoteRevision::trimmedBody() const { return bodyText().trimmed(); }

// Trimming comes last because a space just inside a tag reaches the edge of the text only when the
// tag is gone.
QString NoteRevision::plainText() const { return strippingHTML(bodyText()).trimmed(); }

// A body made of nothing but markup counts as empty here, although trimmedBody still returns that
// markup.
bool NoteRevision::hasBodyText() const { return !plainText().isEmpty(); }

// The title first: stripping a long body is the costly test, and history
// scans run it on every kept revision.
bool NoteRevision::hasContent() const { return !trimmedTitle().isEmpty() || hasBodyText(); }

QString NoteRevision::previewText() const
{
    // Stripping and trimming precede the cut, so markup does not use up the 180 characters. A
    // revision with a title but no body text has content, yet previews as "Empty note".
    const QString text = plainText();
    if (text.isEmpty())
        return localized("Empty note");
    return graphemePrefix(text, revisionPreviewLength);
}

bool NoteRevision::matches(const Note& note) const
{
    // The noteId is not compared, so a revision of another note with equal texts matches too. RTF
    // is compared byte for byte, with absent and empty held apart.
    return canonicallyEqual(title(), note.title()) && canonicallyEqual(userNotes(), note.userNotes())
        && userNotesRTF() == note.userNotesRTF() && sameText(userNotesMarkdown(), note.userNotesMarkdown());
}

bool NoteRevision::hasSameContent(const NoteRevision& other) const
{
    return canonicallyEqual(title(), other.title()) && canonicallyEqual(userNotes(), other.userNotes())
        && userNotesRTF() == other.userNotesRTF() && sameText(userNotesMarkdown(), other.userNotesMarkdown());
}

bool NoteRevision::isEquivalent(const NoteRevision& other) const
{
    // Bodies "Plan" and "Plan " are equivalent here but not the same content. A Markdown body can
    // also equal another revision's plain one, since bodyText chooses for each side separately.
    return canonicallyEqual(trimmedTitle(), other.trimmedTitle())
        && canonicallyEqual(trimmedBody(), other.trimmedBody());
}

} // namespace corvane
