#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "get_transcription": the merged transcript of a note with its segments,
// speakers, word count and audio duration.
class GetTranscriptionTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;
};

} // namespace corvane
