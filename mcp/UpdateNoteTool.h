#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "update_note": changes the given title, body or tags of a note, keeping a
// revision of the old text.
class UpdateNoteTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
