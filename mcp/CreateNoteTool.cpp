/*
 * Creates a personal, private note from a title and optional content, tags and folder. The whole
 * input, including the folder's existence and scope, is settled before the note object is made, so
 * a refusal leaves nothing to undo. The note is then filled in, inserted and saved, and the answer
 * is built from the note itself rather than from the arguments. A failed save rolls the insert
 * back.
 */
#include "mcp/CreateNoteTool.h"

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "mcp/MCPStoreSave.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

JSONValue CreateNoteTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("title"), stringSchema(QStringLiteral("Note title")) },
            { QStringLiteral("content"), stringSchema(QStringLiteral("Note content in markdown format (optional)")) },
            { QStringLiteral("folder_id"),
                stringSchema(QStringLiteral("Folder UUID to place the note in (optional)")) },
            { QStringLiteral("tags"),
                arraySchema(JSONObject { { QStringLiteral("type"), QStringLiteral("string") } },
                    QStringLiteral("Tags to add (optional)")) },
        },
        { QStringLiteral("title") });
}

MCPToolOutcome CreateNoteTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto title = stringArgument(arguments, QStringLiteral("title"));
    if (!title || title->isEmpty())
        return refusal(QStringLiteral("Missing required parameter: title"), MCPToolFailureReason::invalidArguments);
    const QString content = stringArgument(arguments, QStringLiteral("content")).value_or(QString());
    // Tags are optional here, so having no usable list means no tags, where add_tags refuses the
    // call.
    const QStringList tags = stringElements(arguments, QStringLiteral("tags")).value_or(QStringList());

    std::shared_ptr<NoteFolder> folder;
    // Presence is tested apart from validity: a call without folder_id makes a note outside any
    // folder, while a folder_id that is no UUID is refused instead of being dropped.
    if (argument(arguments, QStringLiteral("folder_id"))) {
        const auto folderId = uuidArgument(arguments, QStringLiteral("folder_id"));
        if (!folderId) {
            return refusal(QStringLiteral("Invalid parameter: folder_id must be a valid UUID"),
                MCPToolFailureReason::invalidArguments);
        }
        try {
            // A null result means there is no such live folder and becomes notFound below; a throw
            // means the lookup itself failed and becomes a storage error.
            folder = findLiveFolder(context.store, *folderId);
        } catch (...) {
            return storeFailure(QStringLiteral("Failed to validate folder: "), MCPStoreError::fromCurrentException(),
                MCPToolFailureReason::storageReadFailed);
        }
        if (!folder)
            return refusal(QStringLiteral("Folder not found"), MCPToolFailureReason::notFound);
        // The note is created with personal scope, so a workspace folder can't hold it.
        if (!folder->isPersonalFolder()) {
            return refusal(QStringLiteral("Cannot create a personal note in a workspace folder"),
                MCPToolFailureReason::workspaceScope);
        }
    }

    auto note = std::make_shared<Note>(*title, content, std::nullopt, QString(), std::nullopt, std::nullopt,
        std::nullopt, NoteScope::personal, NoteVisibility::private_, context.clock);
    // Skipped for empty content. get_note reads the Markdown first and falls back to userNotes()
    // when there is none.
    if (!content.isEmpty())
        note->setUserNotesMarkdown(content);
    // Passed on as given, without the merging and sorting that AddTagsTool::mergeTags does.
    note->setTags(tags);
    note->setSyncStatusRaw(toRaw(SyncStatus::local));
    if (folder)
        note->setFolderId(folder->id());
    context.store.insert(note);
    try {
        saveWithBusyRetry(context);
    } catch (const MCPStoreError& error) {
        // Drops the pending insert, so that a later save in this context doesn't write a note
        // reported as failed.
        context.store.rollback();
        return storeFailure(QStringLiteral("Failed to create note: "), error, MCPToolFailureReason::storageWriteFailed);
    }

    JSONObject result {
        { QStringLiteral("id"), uuidText(note->id()) },
        { QStringLiteral("title"), note->title() },
        { QStringLiteral("created_at"), iso8601Formatter().string(note->createdAt()) },
    };
    // Optional members are left out when they have no value, not written as null or as an empty
    // list.
    if (!note->tags().isEmpty())
        result.emplace(QStringLiteral("tags"), stringArray(note->tags()));
    if (const auto folderId = note->folderId())
        result.emplace(QStringLiteral("folder_id"), uuidText(*folderId));
    return success(result);
}

} // namespace corvane
