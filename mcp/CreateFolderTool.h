#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "create_folder": a new personal folder at the end of the folder order.
class CreateFolderTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
