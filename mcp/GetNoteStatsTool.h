#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "get_note_stats": five counts over the whole store.
class GetNoteStatsTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
