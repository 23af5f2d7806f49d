#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "add_tags": merges tags into a note's tag list.
class AddTagsTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;

    // The note's tags and `tags` without duplicates, sorted by code point;
    // then marks the note modified.
    static void mergeTags(Note& note, const QStringList& tags, const Clock& clock);
};

} // namespace corvane
