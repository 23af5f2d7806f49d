/*
 * Answers a search by the first of three routes that can take it. execute checks the arguments,
 * lowers the query once and tries the store's text index, then the in-memory index, then a full
 * scan; an index that throws or declines leaves the result unset and the next route runs. Both
 * indexes only propose keys: the notes themselves come from the caller's ModelContext, and up to
 * limit of them are turned into summaries. Unsaved changes in that context rule out both indexes
 * and leave the scan.
 */
#include "mcp/SearchNotesTool.h"

#include "core/model/Note.h"
#include "core/store/NoteSearchIndex.h"
#include "core/store/StoreTextIndex.h"
#include "mcp/MCPLog.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/NoteSummaryObject.h"
#include "mcp/StoreTextSearch.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

JSONValue SearchNotesTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("query"),
                stringSchema(
                    QStringLiteral("Search query (case-insensitive, matches title, notes, or transcription)")) },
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

bool SearchNotesTool::matches(const Note& note, const QString& loweredQuery)
{
    // The merged transcript is already lower-cased, so a plain comparison is enough, but only for
    // a query lowered beforehand: "Budget" would never be found here.
    return matchesOwnText(note, loweredQuery) || note.mergedTextLowercased().contains(loweredQuery, Qt::CaseSensitive);
}

std::vector<std::shared_ptr<Note>> SearchNotesTool::scan(ModelContext& store, const QString& loweredQuery, qint64 limit)
{
    std::vector<std::shared_ptr<Note>> found;
    FetchDescriptor<Note> page;
    page.predicate = Where(QStringLiteral("deletedAt")).isNull();
    page.sortBy = { SortDescriptor { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    page.fetchLimit = pageSize;
    // Transcripts are read a page at a time, not note by note.
    page.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings.transcription") };
    // At most two fetches happen. With 450 live notes and a limit of 20, the first reads 200; if 5
    // of them match, the offset becomes 200, the fetch limit is cleared and the second reads the
    // other 250, after which the missing fetch limit ends the loop.
    while (true) {
        const auto notes = store.fetch(page);
        for (const auto& note : notes) {
            if (qint64(found.size()) >= limit)
                break;
            if (matches(*note, loweredQuery))
                found.push_back(note);
        }
        // Stepping through the rest page by page would make the store
        // skip every earlier page again; one read takes all that is left.
        if (!page.fetchLimit || qint64(notes.size()) < pageSize || qint64(found.size()) >= limit)
            break;
        page.fetchOffset += qint64(notes.size());
        page.fetchLimit.reset();
    }
    return found;
}

std::vector<std::shared_ptr<Note>> SearchNotesTool::indexedSearch(
    ModelContext& store, NoteSearchIndex& index, const QString& loweredQuery, qint64 limit)
{
    index.refresh();
    std::vector<std::shared_ptr<Note>> found;
    index.forEachCandidate(loweredQuery, [&](qint64 key, bool exact) {
        // The store's object is current: reading it merges other writers'
        // commits first. A note deleted since the index was read is passed.
        const auto note = std::dynamic_pointer_cast<Note>(
            store.model(PersistentIdentifier { Note::entityDescription().name(), key }));
        // Returning true moves on to the next key without counting this one. An exact hit skips
        // the text check, since the index found the query in the merged transcript, which
        // matchesOwnText does not read: checking it there could drop a true match.
        if (!note || note->isDeleted() || (!exact && !matchesOwnText(*note, loweredQuery)))
            return true;
        found.push_back(note);
        // The limit is tested after the push, so a limit of 0 would still return one note.
        return qint64(found.size()) < limit;
    });
    return found;
}

std::optional<std::vector<std::shared_ptr<Note>>> SearchNotesTool::textIndexSearch(
    ModelContext& store, StoreTextSearch& index, const QString& loweredQuery, qint64 limit)
{
    // An absent result means this index cannot take the query and another route must; an empty
    // vector means it searched and found nothing.
    const std::optional<QString> expression = StoreTextIndex::matchExpression(loweredQuery);
    if (!expression)
        return std::nullopt;
    std::vector<std::shared_ptr<Note>> found;
    index.forEachCandidate(*expression, [&](qint64 key) {
        const auto note = std::dynamic_pointer_cast<Note>(
            store.model(PersistentIdentifier { Note::entityDescription().name(), key }));
        // The index folds case its own way: each candidate is checked as
        // the scan checks it.
        if (!note || note->isDeleted() || !matches(*note, loweredQuery))
            return true;
        found.push_back(note);
        return qint64(found.size()) < limit;
    });
    return found;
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

    std::optional<std::vector<std::shared_ptr<Note>>> notes;
    // Unsaved changes live only in the context, which the scan sees.
    const bool saved = !context.store.hasChanges();
    if (context.textSearch && saved) {
        try {
            notes = textIndexSearch(context.store, *context.textSearch, lowered, limit);
        } catch (const std::exception& error) {
            // A file without the index stays so for the session: said once.
            if (context.textSearch->failures() == 1)
                mcpLog(QStringLiteral("Store text index unavailable, searching without it: ")
                    + MCPStoreError::from(error).localizedDescription());
        }
    }
    // An empty list from the text index is an answer too and skips this step. A query holding
    // U+0000 passes on to the scan.
    if (!notes && context.searchIndex && NoteSearchIndex::canSearch(lowered) && saved) {
        try {
            notes = indexedSearch(context.store, *context.searchIndex, lowered, limit);
        } catch (const std::exception& error) {
            // The scan answers, and says so if the store itself fails.
            mcpLog(QStringLiteral("Search index unavailable, reading every note: ")
                + MCPStoreError::from(error).localizedDescription());
            // Whatever step threw, the index is emptied, so the next search reads the whole store
            // again rather than building on half-updated text.
            context.searchIndex->clear();
        }
    }
    JSONArray found;
    try {
        if (!notes)
            notes = scan(context.store, lowered, limit);
        // Reading the notes for their summaries is inside the try too, so an exception there
        // becomes a failure outcome instead of leaving execute.
        for (const auto& note : *notes)
            found.emplace_back(noteSummaryObject(*note));
    } catch (...) {
        return storeFailure(QStringLiteral("Search failed: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
    return success(found);
}

} // namespace corvane
