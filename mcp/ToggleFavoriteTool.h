#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "toggle_favorite": flips a note's favourite flag.
class ToggleFavoriteTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
