// The tool list as a client sees it: order, descriptions and schemas.
#include "tests/mcp/ToolFixture.h"

using namespace corvane;

namespace {

// Nothing is seeded here, because the definitions come from the registry alone and do not depend
// on what the store holds.
class ToolListTest : public test::ToolFixture { };

// One line per tool, in listing order.
const char* const kGolden[] = {
    R"json({"description":"Add tags to a note. Duplicates are automatically removed.","inputSchema":{"additionalProperties":false,"properties":{"note_id":{"description":"Note UUID","type":"string"},"tags":{"description":"Tags to add","items":{"type":"string"},"type":"array"}},"required":["note_id","tags"],"type":"object"},"name":"add_tags"})json",
    R"json({"description":"Create a new folder for organizing notes.","inputSchema":{"additionalProperties":false,"properties":{"color_hex":{"description":"Color hex string without # (default: 8E8E93)","type":"string"},"icon":{"description":"SF Symbol name (default: folder.fill)","type":"string"},"name":{"description":"Folder name","type":"string"}},"required":["name"],"type":"object"},"name":"create_folder"})json",
    R"json({"description":"Create a new note with title, optional content (markdown), folder, and tags.","inputSchema":{"additionalProperties":false,"properties":{"content":{"description":"Note content in markdown format (optional)","type":"string"},"folder_id":{"description":"Folder UUID to place the note in (optional)","type":"string"},"tags":{"description":"Tags to add (optional)","items":{"type":"string"},"type":"array"},"title":{"description":"Note title","type":"string"}},"required":["title"],"type":"object"},"name":"create_note"})json",
    R"json({"description":"Get full details of a note by ID, including title, content, transcription, summary, tags, folder, and recordings.","inputSchema":{"additionalProperties":false,"properties":{"id":{"description":"Note UUID","type":"string"}},"required":["id"],"type":"object"},"name":"get_note"})json",
    R"json({"description":"Get summary statistics: total notes, recordings, folders, and transcriptions.","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"get_note_stats"})json",
    R"json({"description":"Get the transcription for a note, including full text and timestamped segments with speaker labels.","inputSchema":{"additionalProperties":false,"properties":{"note_id":{"description":"Note UUID","type":"string"}},"required":["note_id"],"type":"object"},"name":"get_transcription"})json",
    R"json({"description":"List all folders with their names, icons, colors, and note counts.","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"list_folders"})json",
    R"json({"description":"List recent notes sorted by last modified date. Optionally filter by folder.","inputSchema":{"additionalProperties":false,"properties":{"folder_id":{"description":"Filter by folder UUID (optional)","type":"string"},"limit":{"description":"Max results (default: 20)","maximum":100,"minimum":1,"type":"integer"}},"type":"object"},"name":"list_recent_notes"})json",
    R"json({"description":"Move a note to a folder, or remove from folder by passing null folder_id.","inputSchema":{"additionalProperties":false,"properties":{"folder_id":{"description":"Folder UUID (omit or null to remove from folder)","type":"string"},"note_id":{"description":"Note UUID","type":"string"}},"required":["note_id"],"type":"object"},"name":"move_note_to_folder"})json",
    R"json({"description":"Search notes by title, content, or transcription text. Returns matching notes with snippets.","inputSchema":{"additionalProperties":false,"properties":{"limit":{"description":"Max results to return (default: 20)","maximum":100,"minimum":1,"type":"integer"},"query":{"description":"Search query (case-insensitive, matches title, notes, or transcription)","type":"string"}},"required":["query"],"type":"object"},"name":"search_notes"})json",
    R"json({"description":"Toggle the favorite status of a note. Returns the new state.","inputSchema":{"additionalProperties":false,"properties":{"note_id":{"description":"Note UUID","type":"string"}},"required":["note_id"],"type":"object"},"name":"toggle_favorite"})json",
    R"json({"description":"Update an existing note. Only provided fields are changed.","inputSchema":{"additionalProperties":false,"properties":{"content":{"description":"New content in markdown (optional)","type":"string"},"id":{"description":"Note UUID","type":"string"},"tags":{"description":"Replace all tags (optional)","items":{"type":"string"},"type":"array"},"title":{"description":"New title (optional)","type":"string"}},"required":["id"],"type":"object"},"name":"update_note"})json",
};

// Each definition is written as JSON and compared with the golden line at the same index, so one
// comparison covers wording, schema and position. The match is exact to the character: a changed
// description, a new optional property or a different key order fails. The golden lines have their
// keys in alphabetical order at every level, for example description, inputSchema, name, and the
// writer has to produce the same. Tools without mandatory arguments, such as get_note_stats and
// list_recent_notes, have no "required" key at all rather than an empty list.
TEST_F(ToolListTest, TwelveToolsSortedByNameWithTheirSchemas)
{
    // The order is part of what clients see, so the list is used as it comes and not sorted here.
    // A new tool needs its golden line at its sorted place: one called delete_note would go
    // between create_note and get_note, at index 3, and move the later ones down by one.
    const QList<MCPToolDefinition> definitions = registry.definitions();
    // This must be fatal, because the loop runs over the definitions and would read past the end
    // of kGolden if there were more of them. The cast makes both sides signed, as QList sizes are.
    ASSERT_EQ(definitions.size(), qsizetype(std::size(kGolden)));
    for (qsizetype i = 0; i < definitions.size(); ++i) {
        const auto written = tryWriteJSON(definitions[i].toJSON());
        // Writing can fail and then gives no value, so the test stops here before the result is
        // dereferenced.
        ASSERT_TRUE(written.has_value());
        // Comparing as std::string compares the characters rather than pointers and prints both
        // texts in full on a mismatch. The index names the tool: 0 is add_tags and 11 is
        // update_note.
        EXPECT_EQ(written->toStdString(), std::string(kGolden[i])) << i;
        // Listing and look-up have to agree: a name a client reads in the list must also be one it
        // can call.
        EXPECT_TRUE(registry.hasTool(definitions[i].name));
        // The description in the list must be the one the tool itself gives, so the two cannot
        // drift apart.
        EXPECT_EQ(registry.tool(definitions[i].name)->description(), definitions[i].description);
    }
}

} // namespace
