/*
 * Validates the arguments, looks up the note and the optional target folder, checks that both
 * share a workspace, and then changes the note's folder through saveNoteChange. Every check comes
 * before the first change to the note, so a refusal leaves it as it was. Lookups that throw are
 * reported as storage read failures, apart from objects that are not found.
 */
#include "mcp/MoveNoteToFolderTool.h"

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "mcp/MCPToolSchema.h"

namespace corvane {

using namespace mcptool;

JSONValue MoveNoteToFolderTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("note_id"), stringSchema(QStringLiteral("Note UUID")) },
            { QStringLiteral("folder_id"),
                stringSchema(QStringLiteral("Folder UUID (omit or null to remove from folder)")) },
        },
        { QStringLiteral("note_id") });
}

MCPToolOutcome MoveNoteToFolderTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto noteId = uuidArgument(arguments, QStringLiteral("note_id"));
    if (!noteId)
        return refusal(QStringLiteral("Invalid or missing parameter: note_id"), MCPToolFailureReason::invalidArguments);

    // Stays empty when folder_id is absent or null, which means taking the note out of its folder.
    std::optional<QUuid> targetId;
    if (const JSONValue* folderArgument = argument(arguments, QStringLiteral("folder_id"));
        folderArgument && !folderArgument->isNull()) {
        // A value that is not a string, such as 5, is refused like a malformed UUID; it must not
        // pass for null and remove the note from its folder.
        targetId = folderArgument->isString() ? parseUUID(folderArgument->toString()) : std::nullopt;
        if (!targetId)
            return refusal(QStringLiteral("Invalid folder_id UUID format"), MCPToolFailureReason::invalidArguments);
    }

    const QString failurePrefix = QStringLiteral("Failed to move note: ");
    std::shared_ptr<Note> note;
    std::shared_ptr<NoteFolder> folder;
    try {
        // The folder is looked up only once the note is found, so with both missing the answer is
        // "Note not found".
        note = findLiveNote(context.store, *noteId);
        if (note && targetId)
            folder = findLiveFolder(context.store, *targetId);
    } catch (...) {
        return storeFailure(
            failurePrefix, MCPStoreError::fromCurrentException(), MCPToolFailureReason::storageReadFailed);
    }
    if (!note)
        return refusal(QStringLiteral("Note not found"), MCPToolFailureReason::notFound);
    if (targetId) {
        if (!folder)
            return refusal(QStringLiteral("Folder not found"), MCPToolFailureReason::notFound);
        if (note->workspaceId() != folder->workspaceId())
            return refusal(QStringLiteral("Cannot move note across workspaces"), MCPToolFailureReason::workspaceScope);
    }

    // Read before `move` runs, since the undo callback needs the earlier value.
    const auto oldFolderId = note->folderId();
    const auto move = [&] {
        // `folder` is null here only for a removal: a requested folder that was not found has
        // already been refused.
        note->setFolderId(folder ? std::optional<QUuid>(folder->id()) : std::nullopt);
        note->markModified(context.clock);
    };
    if (auto failure = saveNoteChange(*note, context, failurePrefix, move, [&] { note->setFolderId(oldFolderId); }))
        return *failure;
    return successText(QStringLiteral("Moved note \"") + note->title() + QStringLiteral("\" to folder: ")
        + (folder ? folder->name() : QStringLiteral("none")));
}

} // namespace corvane
