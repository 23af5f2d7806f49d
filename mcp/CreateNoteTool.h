#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "create_note": a new personal note, optionally with a Markdown body, tags
// and a personal folder.
class CreateNoteTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
