#include "mcp/SearchNotesTool.h"

#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/NoteSearchCache.h"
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

bool SearchNotesTool::matchesOwnText(const Note& note, const QString& loweredQuery)
{
    // Cheapest field first.
    return note.title().contains(loweredQuery, Qt::CaseInsensitive)
        || note.userNotes().contains(loweredQuery, Qt::CaseInsensitive)
        || note.userNotesMarkdown().value_or(QString()).contains(loweredQuery, Qt::CaseInsensitive)
        || note.transcriptionText().contains(loweredQuery, Qt::CaseInsensitive);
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

    // The merged transcript is built only when nothing else matched, and
    // kept for the next search when there is a cache.
    const NoteSearchCache::Query transcriptQuery(lowered);
    const auto matches = [&](const std::shared_ptr<Note>& note) {
        if (matchesOwnText(*note, lowered))
            return true;
        if (context.searchCache)
            return context.searchCache->transcriptContains(note, transcriptQuery);
        return note->mergedTextLowercased().contains(lowered, Qt::CaseSensitive);
    };

    JSONArray found;
    FetchDescriptor<Note> page;
    page.predicate = Where(QStringLiteral("deletedAt")).isNull();
    page.sortBy = { SortDescriptor { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    page.fetchLimit = pageSize;
    try {
        if (context.searchCache)
            context.searchCache->validate();
        while (true) {
            const auto notes = context.store.fetch(page);
            if (context.searchCache) {
                std::vector<std::shared_ptr<Note>> needTranscript;
                for (const auto& note : notes) {
                    if (!matchesOwnText(*note, lowered))
                        needTranscript.push_back(note);
                }
                context.searchCache->load(needTranscript);
            }
            for (const auto& note : notes) {
                if (qint64(found.size()) >= limit)
                    break;
                if (matches(note))
                    found.emplace_back(noteSummaryObject(*note));
            }
            // Stepping through the rest page by page would make the store
            // skip every earlier page again; one read takes all that is left.
            if (!page.fetchLimit || qint64(notes.size()) < pageSize || qint64(found.size()) >= limit)
                break;
            page.fetchOffset += qint64(notes.size());
            page.fetchLimit.reset();
        }
    } catch (...) {
        return storeFailure(QStringLiteral("Search failed: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
    return success(found);
}

} // namespace corvane
