#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "list_recent_notes": the most recently changed live notes, optionally of
// one folder.
class ListRecentNotesTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
