#pragma once

#include "mcp/MCPTool.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// "search_notes": live notes whose title, bodies or transcripts contain the
// query, newest change first.
class SearchNotesTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;

    // The first page of notes of a scan; the rest are read at once when it
    // does not hold enough matches.
    static constexpr qint64 pageSize = 200;
    // Whether the note's title, bodies or transcription text contain the
    // lower-cased query, ignoring case.
    static bool matchesOwnText(const Note& note, const QString& loweredQuery);
    // The same, or one of its transcripts contains it: what a result is.
    static bool matches(const Note& note, const QString& loweredQuery);

    // The first `limit` live notes matching the lower-cased query, newest
    // change first. Both throw what the store throws.
    //
    // Reads every live note and its transcripts through the store: what
    // the index must agree with, and the way when it cannot answer.
    static std::vector<std::shared_ptr<Note>> scan(ModelContext& store, const QString& loweredQuery, qint64 limit);
    // The same through the index, brought up to date first. Needs a store
    // without unsaved changes and a query `NoteSearchIndex::canSearch` takes.
    static std::vector<std::shared_ptr<Note>> indexedSearch(
        ModelContext& store, NoteSearchIndex& index, const QString& loweredQuery, qint64 limit);
    // The same through the store's text index, which narrows the notes
    // to check; none when the index cannot take the query. Needs a store
    // without unsaved changes.
    static std::optional<std::vector<std::shared_ptr<Note>>> textIndexSearch(
        ModelContext& store, StoreTextSearch& index, const QString& loweredQuery, qint64 limit);
};

} // namespace corvane
