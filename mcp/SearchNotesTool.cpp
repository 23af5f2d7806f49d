#include "mcp/SearchNotesTool.h"

#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/NoteSummaryObject.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

JSONValue SearchNotesTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("query"),
                stringSchema(QStringLiteral("Search query (case-insensitive, matches title, notes, or transcription)")) },
            { QStringLiteral("limit"), integerSchema(QStringLiteral("Max results to return (default: 20)"), 1, 100) },
        },
        { QStringLiteral("query") });
}

bool SearchNotesTool::matches(const Note& note, const QString& loweredQuery)
{
    // Cheapest field first; the merged transcript is built (and cached) only
    // when nothing else matched.
    if (note.title().contains(loweredQuery, Qt::CaseInsensitive))
        return true;
    if (note.userNotes().contains(loweredQuery, Qt::CaseInsensitive))
        return true;
    if (note.userNotesMarkdown().value_or(QString()).contains(loweredQuery, Qt::CaseInsensitive))
        return true;
    if (note.transcriptionText().contains(loweredQuery, Qt::CaseInsensitive))
        return true;
    return note.mergedTextLowercased().contains(loweredQuery, Qt::CaseSensitive);
}

MCPToolOutcome SearchNotesTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto query = stringArgument(arguments, QStringLiteral("query"));
    if (!query || query->isEmpty())
        return refusal(QStringLiteral("Missing required parameter: query"), MCPToolFailureReason::invalidArguments);
    qint64 limit = 0;
    try {
        limit = parseLimit(argument(arguments, QStringLiteral("limit")), 20, 1, 100);
    } catch (const MCPToolInputError& error) {
        return inputFailure(error);
    }
    const QString lowered = query->toLower();

    JSONArray found;
    FetchDescriptor<Note> page;
    page.predicate = Where(QStringLiteral("deletedAt")).isNull();
    page.sortBy = { SortDescriptor { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    page.fetchLimit = pageSize;
    page.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings.transcription") };
    try {
        while (true) {
            const auto notes = context.store.fetch(page);
            for (const auto& note : notes) {
                if (qint64(found.size()) >= limit)
                    break;
                if (matches(*note, lowered))
                    found.emplace_back(noteSummaryObject(*note));
            }
            if (qint64(notes.size()) < pageSize || qint64(found.size()) >= limit)
                break;
            page.fetchOffset += qint64(notes.size());
        }
    } catch (...) {
        return storeFailure(QStringLiteral("Search failed: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
    return success(found);
}

} // namespace corvane
