#include "mcp/SearchNotesTool.h"

#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/NoteSearchCache.h"
#include "mcp/NoteSummaryObject.h"
#include "platform/persistence/ModelContext.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane {

using namespace mcptool;

namespace {

// Finds a text in long texts by skipping ahead (Horspool): transcripts are
// long and queries short, so only a fraction of each transcript is compared.
// Both sides are UTF-8, where a match of the bytes is a match of the text.
class SkippingSearch {
public:
    explicit SkippingSearch(QByteArray needle)
        : m_needle(std::move(needle))
    {
        const qsizetype m = m_needle.size();
        m_skip.fill(m);
        for (qsizetype i = 0; i + 1 < m; ++i)
            m_skip[uchar(m_needle.at(i))] = m - 1 - i;
    }

    bool isIn(const QByteArray& text) const
    {
        const qsizetype m = m_needle.size();
        const qsizetype n = text.size();
        if (m == 0)
            return true;
        const char* haystack = text.constData();
        const char* needle = m_needle.constData();
        const char last = needle[m - 1];
        for (qsizetype at = 0; at + m <= n;) {
            const char c = haystack[at + m - 1];
            if (c == last && std::memcmp(needle, haystack + at, size_t(m - 1)) == 0)
                return true;
            at += m_skip[uchar(c)];
        }
        return false;
    }

private:
    QByteArray m_needle;
    std::array<qsizetype, 256> m_skip;
};

} // namespace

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
    const SkippingSearch searcher(lowered.toUtf8());
    const auto matches = [&](const std::shared_ptr<Note>& note) {
        if (matchesOwnText(*note, lowered))
            return true;
        const QByteArray transcript = context.searchCache ? context.searchCache->loweredTranscript(note)
                                                          : note->mergedTextLowercased().toUtf8();
        return searcher.isIn(transcript);
    };

    JSONArray found;
    FetchDescriptor<Note> page;
    page.predicate = Where(QStringLiteral("deletedAt")).isNull();
    page.sortBy = { SortDescriptor { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    page.fetchLimit = pageSize;
    page.relationshipKeyPathsForPrefetching = { QStringLiteral("recordings.transcription") };
    try {
        if (context.searchCache)
            context.searchCache->validate();
        while (true) {
            const auto notes = context.store.fetch(page);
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
