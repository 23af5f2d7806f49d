/*
 * Flips one note's favourite flag. The note_id argument is parsed, the note is looked up in the
 * context's store, and the change goes to saveNoteChange as a pair of closures, one to apply it
 * and one to take it back.
 */
#include "mcp/ToggleFavoriteTool.h"

#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"

namespace corvane {

using namespace mcptool;

JSONValue ToggleFavoriteTool::inputSchema() const
{
    return objectSchema({ { QStringLiteral("note_id"), stringSchema(QStringLiteral("Note UUID")) } },
        { QStringLiteral("note_id") });
}

MCPToolOutcome ToggleFavoriteTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto noteId = uuidArgument(arguments, QStringLiteral("note_id"));
    if (!noteId)
        return refusal(QStringLiteral("Invalid or missing parameter: note_id"), MCPToolFailureReason::invalidArguments);

    const QString failurePrefix = QStringLiteral("Failed to toggle favorite: ");
    const LiveNoteLookup found = lookUpLiveNote(context.store, *noteId, failurePrefix);
    // The dereference relies on the lookup filling refusal whenever it has no note.
    if (!found.note)
        return *found.refusal;
    const std::shared_ptr<Note> note = found.note;

    const bool oldFavorite = note->isFavorite();
    // Negates the value read beforehand, not the current flag, so a second run cannot flip it
    // back: false gives true both times.
    const auto flip = [&] {
        note->setIsFavorite(!oldFavorite);
        note->markModified(context.clock);
    };
    if (auto failure = saveNoteChange(*note, context, failurePrefix, flip, [&] { note->setIsFavorite(oldFavorite); }))
        return *failure;
    return success(JSONObject {
        { QStringLiteral("note_id"), uuidText(note->id()) },
        { QStringLiteral("is_favorite"), note->isFavorite() },
    });
}

} // namespace corvane
