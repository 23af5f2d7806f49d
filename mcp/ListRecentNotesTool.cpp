/*
 * Answers a tool call with summaries of undeleted notes, latest update first, optionally narrowed
 * to one folder. The arguments are checked before the store is touched, so bad input comes back as
 * an input failure or refusal and never as a storage error. The checked values then shape a single
 * fetch, whose notes are turned into summaries in the order fetched.
 */
#include "mcp/ListRecentNotesTool.h"

#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/NoteSummaryObject.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

JSONValue ListRecentNotesTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("limit"), integerSchema(QStringLiteral("Max results (default: 20)"), 1, 100) },
            { QStringLiteral("folder_id"), stringSchema(QStringLiteral("Filter by folder UUID (optional)")) },
        },
        {});
}

MCPToolOutcome ListRecentNotesTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    qint64 limit = 0;
    try {
        limit = parseLimit(argument(arguments, QStringLiteral("limit")), 20, 1, 100);
    } catch (const MCPToolInputError& error) {
        return inputFailure(error);
    }

    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("deletedAt")).isNull();
    // Presence is tested apart from parsing: a malformed id is refused instead of being ignored,
    // which would list notes from all folders. A valid UUID that no note carries gives an empty
    // list.
    if (argument(arguments, QStringLiteral("folder_id"))) {
        const auto folderId = uuidArgument(arguments, QStringLiteral("folder_id"));
        if (!folderId) {
            return refusal(QStringLiteral("Invalid parameter: folder_id must be a valid UUID"),
                MCPToolFailureReason::invalidArguments);
        }
        descriptor.predicate = descriptor.predicate && Where(QStringLiteral("folderId")) == *folderId;
    }
    descriptor.sortBy = { SortDescriptor { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    // Works together with the sort: a limit of 20 keeps the 20 latest updates, not an arbitrary
    // 20.
    descriptor.fetchLimit = limit;
    descriptor.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings") };

    // The summaries are built inside the try as well, so an exception thrown while building one is
    // reported as the same storage failure as a failed fetch.
    try {
        const auto notes = context.store.fetch(descriptor);
        JSONArray list;
        list.reserve(notes.size());
        for (const auto& note : notes)
            list.emplace_back(noteSummaryObject(*note));
        return success(list);
    } catch (...) {
        return storeFailure(QStringLiteral("Failed to list notes: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
}

} // namespace corvane
