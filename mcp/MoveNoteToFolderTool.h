#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "move_note_to_folder": puts a note into a folder of its own workspace, or
// takes it out of its folder.
class MoveNoteToFolderTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
