#pragma once

#include "mcp/MCPTool.h"

namespace corvane {

// "list_folders": the live folders in list order, each with its count of
// live notes.
class ListFoldersTool : public MCPTool {
public:
    using MCPTool::MCPTool;
    JSONValue inputSchema() const override;
    MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const override;

    // A folder as "list_folders" and "create_folder" return it; "note_count"
    // only when given.
    static JSONObject folderObject(const NoteFolder& folder, std::optional<qint64> noteCount);
};

} // namespace corvane
