#include "mcp/ToggleFavoriteTool.h"

#include "core/model/Note.h"
#include "mcp/MCPStoreSave.h"
#include "mcp/MCPToolSchema.h"
#include "platform/persistence/ModelContext.h"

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
    std::shared_ptr<Note> note;
    try {
        note = findLiveNote(context.store, *noteId);
    } catch (...) {
        return storeFailure(
            failurePrefix, MCPStoreError::fromCurrentException(), MCPToolFailureReason::storageReadFailed);
    }
    if (!note)
        return refusal(QStringLiteral("Note not found"), MCPToolFailureReason::notFound);

    const bool oldFavorite = note->isFavorite();
    const QDateTime oldUpdatedAt = note->updatedAt();
    const QString oldSyncStatus = note->syncStatusRaw();
    note->setIsFavorite(!oldFavorite);
    note->markModified(context.clock);
    try {
        saveWithBusyRetry(context);
    } catch (const MCPStoreError& error) {
        note->setIsFavorite(oldFavorite);
        note->setUpdatedAt(oldUpdatedAt);
        note->setSyncStatusRaw(oldSyncStatus);
        context.store.rollback();
        return storeFailure(failurePrefix, error, MCPToolFailureReason::storageWriteFailed);
    }
    return success(JSONObject {
        { QStringLiteral("note_id"), uuidText(note->id()) },
        { QStringLiteral("is_favorite"), note->isFavorite() },
    });
}

} // namespace corvane
