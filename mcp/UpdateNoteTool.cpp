/*
 * Replaces the title, body or tags of one note, leaving alone those not given. The old values are
 * copied first, then compared with the new ones to decide whether a revision and a new
 * modification mark are due. saveNoteChange receives the update and an undo built from those
 * copies.
 */
#include "mcp/UpdateNoteTool.h"

#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/util/Graphemes.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"

namespace corvane {

using namespace mcptool;

namespace {

// Order and repeats count: [a, b] differs from [b, a], and [a] from [a, a].
bool sameTags(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!canonicallyEqual(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace

JSONValue UpdateNoteTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("id"), stringSchema(QStringLiteral("Note UUID")) },
            { QStringLiteral("title"), stringSchema(QStringLiteral("New title (optional)")) },
            { QStringLiteral("content"), stringSchema(QStringLiteral("New content in markdown (optional)")) },
            { QStringLiteral("tags"),
                arraySchema(JSONObject { { QStringLiteral("type"), QStringLiteral("string") } },
                    QStringLiteral("Replace all tags (optional)")) },
        },
        { QStringLiteral("id") });
}

MCPToolOutcome UpdateNoteTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto noteId = uuidArgument(arguments, QStringLiteral("id"));
    if (!noteId) {
        return refusal(QStringLiteral("Invalid or missing parameter: id (must be a valid UUID)"),
            MCPToolFailureReason::invalidArguments);
    }
    const QString failurePrefix = QStringLiteral("Failed to update note: ");
    const LiveNoteLookup found = lookUpLiveNote(context.store, *noteId, failurePrefix);
    if (!found.note)
        return *found.refusal;
    const std::shared_ptr<Note> note = found.note;

    // An empty optional means leave the field as it is, which differs from a given but empty
    // value.
    const auto newTitle = stringArgument(arguments, QStringLiteral("title"));
    const auto newBody = stringArgument(arguments, QStringLiteral("content"));
    const auto newTags = stringElements(arguments, QStringLiteral("tags"));

    const QString oldTitle = note->title();
    const QString oldUserNotes = note->userNotes();
    const std::optional<QString> oldMarkdown = note->userNotesMarkdown();
    const QStringList oldTags = note->tags();

    const bool titleChanged = newTitle && !canonicallyEqual(*newTitle, oldTitle);
    // A body held only as plain text is rewritten even when equal, so the
    // Markdown body gets set.
    const bool bodyChanged = newBody
        && (!canonicallyEqual(*newBody, oldUserNotes) || !oldMarkdown || !canonicallyEqual(*newBody, *oldMarkdown));
    const bool tagsChanged = newTags && !sameTags(*newTags, oldTags);

    const auto update = [&] {
        // The revision must be captured before the setters run, or it would hold the new text. A
        // change of both title and body makes one revision, marked bodySave; a change of tags
        // alone makes none.
        if (bodyChanged || titleChanged) {
            NoteHistoryStore::captureRevision(*note,
                bodyChanged ? NoteRevisionReason::bodySave : NoteRevisionReason::titleSave, context.store,
                context.clock);
        }
        if (newTitle)
            note->setTitle(*newTitle);
        // Both forms get the same text, so sending that content again finds bodyChanged false.
        if (newBody) {
            note->setUserNotes(*newBody);
            note->setUserNotesMarkdown(*newBody);
        }
        if (newTags)
            note->setTags(*newTags);
        // Values equal to the old ones leave the modification mark alone, though the note still
        // goes through saveNoteChange.
        if (titleChanged || bodyChanged || tagsChanged)
            note->markModified(context.clock);
    };
    // Restores all four fields whatever was given; for an untouched one this writes back its own
    // value.
    const auto undo = [&] {
        note->setTitle(oldTitle);
        note->setUserNotes(oldUserNotes);
        note->setUserNotesMarkdown(oldMarkdown);
        note->setTags(oldTags);
    };
    if (auto failure = saveNoteChange(*note, context, failurePrefix, update, undo))
        return *failure;

    return success(JSONObject {
        { QStringLiteral("id"), uuidText(note->id()) },
        { QStringLiteral("title"), note->title() },
        { QStringLiteral("updated_at"), iso8601Formatter().string(note->updatedAt()) },
        { QStringLiteral("tags"), stringArray(note->tags()) },
    });
}

} // namespace corvane
