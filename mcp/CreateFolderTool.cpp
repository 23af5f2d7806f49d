/*
 * Creates a personal folder placed after the live ones and answers with the object that
 * ListFoldersTool builds for a folder. Work runs in three stages: argument checks, a read that
 * finds the next sort order, then insert and save. A failure in the read and one in the save are
 * reported with different reasons, and a failed save also rolls the store back.
 */
#include "mcp/CreateFolderTool.h"

#include "core/model/NoteFolder.h"
#include "mcp/ListFoldersTool.h"
#include "mcp/MCPStoreSave.h"
#include "mcp/MCPToolSchema.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

JSONValue CreateFolderTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("name"), stringSchema(QStringLiteral("Folder name")) },
            { QStringLiteral("icon"), stringSchema(QStringLiteral("SF Symbol name (default: folder.fill)")) },
            { QStringLiteral("color_hex"), stringSchema(QStringLiteral("Color hex string without # (default: 8E8E93)")) },
        },
        { QStringLiteral("name") });
}

MCPToolOutcome CreateFolderTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto name = stringArgument(arguments, QStringLiteral("name"));
    if (!name || name->isEmpty())
        return refusal(QStringLiteral("Missing required parameter: name"), MCPToolFailureReason::invalidArguments);
    const QString icon = stringArgument(arguments, QStringLiteral("icon")).value_or(QStringLiteral("folder.fill"));
    const QString color = stringArgument(arguments, QStringLiteral("color_hex")).value_or(QStringLiteral("8E8E93"));

    const QString failurePrefix = QStringLiteral("Failed to create folder: ");
    // Stays 0 when there is no live folder, so the first one starts the order.
    qint64 sortOrder = 0;
    try {
        FetchDescriptor<NoteFolder> last;
        // Deleted folders don't count towards the order: with live folders at 0 and 1 and a
        // deleted one at 7, the new folder gets 2.
        last.predicate = Where(QStringLiteral("deletedAt")).isNull();
        // Descending order with a limit of one fetches just the folder with the highest sort
        // order.
        last.sortBy = { SortDescriptor { QStringLiteral("sortOrder"), SortOrder::Reverse } };
        last.fetchLimit = 1;
        const auto folders = context.store.fetch(last);
        if (!folders.empty())
            sortOrder = folders.front()->sortOrder() + 1;
    } catch (...) {
        return storeFailure(
            failurePrefix, MCPStoreError::fromCurrentException(), MCPToolFailureReason::storageReadFailed);
    }

    auto folder = std::make_shared<NoteFolder>(
        *name, icon, color, sortOrder, std::nullopt, std::nullopt, NoteScope::personal, context.clock);
    context.store.insert(folder);
    try {
        saveWithBusyRetry(context);
    } catch (const MCPStoreError& error) {
        // The failed folder is still pending in the context; without the rollback a later save
        // there could write it after the caller was told it failed.
        context.store.rollback();
        return storeFailure(failurePrefix, error, MCPToolFailureReason::storageWriteFailed);
    }
    return success(ListFoldersTool::folderObject(*folder, std::nullopt));
}

} // namespace corvane
