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

    // Notes are read in pages of this size.
    static constexpr qint64 pageSize = 200;
    // Whether `note` matches the lower-cased query.
    static bool matches(const Note& note, const QString& loweredQuery);
};

} // namespace corvane
