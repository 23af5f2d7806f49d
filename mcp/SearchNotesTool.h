#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "search_notes": live notes whose title, bodies or transcripts contain the
// query, newest change first.
class SearchNotesTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;

    // The first page of notes; the rest are read at once when it does not
    // hold enough matches.
    static constexpr qint64 pageSize = 200;
    // Whether the note's title, bodies or transcription text contain the
    // lower-cased query, ignoring case.
    static bool matchesOwnText(const Note& note, const QString& loweredQuery);
};

} // namespace corvane
