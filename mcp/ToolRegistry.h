#pragma once

#include "mcp/MCPTool.h"
#include "mcp/MCPToolRegistry.h"

#include <map>
#include <memory>

namespace corvane {

// The note tools of corvane-mcp by name, all run against one model context.
class ToolRegistry : public MCPToolRegistry {
public:
    struct Options {
        // Stamps changes; the system clock when null.
        const Clock* clock = nullptr;
        // The wait between save attempts; a real sleep when empty.
        std::function<void(qint64)> sleep;
    };

    explicit ToolRegistry(ModelContext& store);
    ToolRegistry(ModelContext& store, Options options);
    ~ToolRegistry() override;

    // Sorted by name.
    QList<MCPToolDefinition> definitions() const override;
    bool hasTool(const QString& name) const override;
    // The tool registered under exactly this name, or null.
    const MCPTool* tool(const QString& name) const;
    MCPToolOutcome execute(const QString& name, const JSONObject& arguments) override;
    // Starts reading the search index in the background, for a server that
    // will answer searches soon.
    void prepareSearch();

private:
    void add(std::unique_ptr<MCPTool> tool);

    std::map<QString, std::unique_ptr<MCPTool>> m_tools;
    std::unique_ptr<NoteSearchIndex> m_searchIndex;
    std::unique_ptr<StoreTextSearch> m_textSearch;
    MCPToolContext m_context;
};

} // namespace corvane
