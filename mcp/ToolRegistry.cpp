/*
 * Owns the note tools and runs them by name against one shared context, which holds the store, the
 * clock, the sleep function and the two search helpers. The constructor builds the helpers and
 * fills the tool map; after that, definitions lists what is there and execute finds a tool and
 * hands it the context. An exception that leaves a tool becomes an error outcome here, after the
 * store has been rolled back.
 */
#include "mcp/ToolRegistry.h"

#include "core/async/Clock.h"
#include "core/store/NoteSearchIndex.h"
#include "mcp/AddTagsTool.h"
#include "mcp/CreateFolderTool.h"
#include "mcp/CreateNoteTool.h"
#include "mcp/GetNoteStatsTool.h"
#include "mcp/GetNoteTool.h"
#include "mcp/GetTranscriptionTool.h"
#include "mcp/ListFoldersTool.h"
#include "mcp/ListRecentNotesTool.h"
#include "mcp/MoveNoteToFolderTool.h"
#include "mcp/SearchNotesTool.h"
#include "mcp/StoreTextSearch.h"
#include "mcp/ToggleFavoriteTool.h"
#include "mcp/UpdateNoteTool.h"
#include "platform/persistence/ModelContext.h"

#include <algorithm>

namespace corvane {

ToolRegistry::ToolRegistry(ModelContext& store)
    : ToolRegistry(store, Options {})
{
}

// m_context takes raw pointers from the two unique_ptr members, so both must be declared ahead of
// it in the class: members are initialised in declaration order, and reordering them would hand
// the context pointers from members not yet built. The same order destroys the context before the
// helpers it points to.
ToolRegistry::ToolRegistry(ModelContext& store, Options options)
    : m_searchIndex(std::make_unique<NoteSearchIndex>(store))
    , m_textSearch(std::make_unique<StoreTextSearch>(store))
    , m_context { store, options.clock ? *options.clock : Clock::system(), std::move(options.sleep),
        m_searchIndex.get(), m_textSearch.get() }
{
    add(std::make_unique<SearchNotesTool>(QStringLiteral("search_notes"),
        QStringLiteral(
            "Search notes by title, content, or transcription text. Returns matching notes with snippets.")));
    add(std::make_unique<GetNoteTool>(QStringLiteral("get_note"),
        QStringLiteral("Get full details of a note by ID, including title, content, transcription, summary, tags, "
                       "folder, and recordings.")));
    add(std::make_unique<ListRecentNotesTool>(QStringLiteral("list_recent_notes"),
        QStringLiteral("List recent notes sorted by last modified date. Optionally filter by folder.")));
    add(std::make_unique<GetTranscriptionTool>(QStringLiteral("get_transcription"),
        QStringLiteral("Get the transcription for a note, including full text and timestamped segments with speaker "
                       "labels.")));
    add(std::make_unique<ListFoldersTool>(QStringLiteral("list_folders"),
        QStringLiteral("List all folders with their names, icons, colors, and note counts.")));
    add(std::make_unique<GetNoteStatsTool>(QStringLiteral("get_note_stats"),
        QStringLiteral("Get summary statistics: total notes, recordings, folders, and transcriptions.")));
    add(std::make_unique<CreateNoteTool>(QStringLiteral("create_note"),
        QStringLiteral("Create a new note with title, optional content (markdown), folder, and tags.")));
    add(std::make_unique<UpdateNoteTool>(
        QStringLiteral("update_note"), QStringLiteral("Update an existing note. Only provided fields are changed.")));
    add(std::make_unique<CreateFolderTool>(
        QStringLiteral("create_folder"), QStringLiteral("Create a new folder for organizing notes.")));
    add(std::make_unique<MoveNoteToFolderTool>(QStringLiteral("move_note_to_folder"),
        QStringLiteral("Move a note to a folder, or remove from folder by passing null folder_id.")));
    add(std::make_unique<AddTagsTool>(
        QStringLiteral("add_tags"), QStringLiteral("Add tags to a note. Duplicates are automatically removed.")));
    add(std::make_unique<ToggleFavoriteTool>(QStringLiteral("toggle_favorite"),
        QStringLiteral("Toggle the favorite status of a note. Returns the new state.")));
}

// Defined here, where NoteSearchIndex and StoreTextSearch are complete types, since unique_ptr
// needs that to delete them.
ToolRegistry::~ToolRegistry() = default;

// Left out of the constructors so that the caller decides; main calls it right after building the
// registry.
void ToolRegistry::prepareSearch() { m_searchIndex->prepare(); }

// Takes ownership. The key comes from the tool itself, and a second tool with the same name would
// replace and destroy the first.
void ToolRegistry::add(std::unique_ptr<MCPTool> tool)
{
    const QString name = tool->name();
    m_tools[name] = std::move(tool);
}

QList<MCPToolDefinition> ToolRegistry::definitions() const
{
    std::vector<const MCPTool*> tools;
    tools.reserve(m_tools.size());
    for (const auto& [name, tool] : m_tools)
        tools.push_back(tool.get());
    // The map iterates in QString's own order; the list has to follow JSONKeyLess instead, hence
    // the second sort over borrowed pointers.
    std::sort(tools.begin(), tools.end(),
        [](const MCPTool* a, const MCPTool* b) { return JSONKeyLess {}(a->name(), b->name()); });
    QList<MCPToolDefinition> list;
    list.reserve(qsizetype(tools.size()));
    for (const MCPTool* tool : tools)
        list.append(MCPToolDefinition { tool->name(), tool->description(), tool->inputSchema() });
    return list;
}

bool ToolRegistry::hasTool(const QString& name) const { return tool(name) != nullptr; }

// Lookup is by exact match, case included. The registry keeps ownership, so the pointer must not
// outlive it.
const MCPTool* ToolRegistry::tool(const QString& name) const
{
    const auto it = m_tools.find(name);
    return it == m_tools.end() ? nullptr : it->second.get();
}

MCPToolOutcome ToolRegistry::execute(const QString& name, const JSONObject& arguments)
{
    const MCPTool* found = tool(name);
    // An unknown name counts as a bad argument and leaves the store untouched.
    if (!found)
        return mcptool::refusal(QStringLiteral("Unknown tool: ") + name, MCPToolFailureReason::invalidArguments);
    try {
        return found->execute(arguments, m_context);
    } catch (const std::exception& error) {
        // Tools report their own failures; this only keeps an unforeseen one
        // from ending the whole session.
        m_context.store.rollback();
        // The rollback comes first so that changes left half done by this tool are not saved along
        // with a later call's. Only exceptions derived from std::exception are turned into an
        // outcome.
        const MCPStoreError failure = MCPStoreError::from(error);
        return MCPToolOutcome { { MCPContent::textContent(failure.localizedDescription()) }, true,
            MCPToolFailureReason::unspecified, failure.errorFields() };
    }
}

} // namespace corvane
