#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

class NoteRecording;

// "get_note": one live note in full, with its recordings.
class GetNoteTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;

    static JSONValue recordingObject(const NoteRecording& recording);
};

} // namespace corvane
