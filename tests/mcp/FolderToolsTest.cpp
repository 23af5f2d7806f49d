// list_folders, create_folder and move_note_to_folder on a real store file.
#include "tests/mcp/ToolFixture.h"

using namespace corvane;
using Reason = MCPToolFailureReason;

namespace {

// Adds nothing to the shared fixture; the subclass gives these tests a suite name of their own.
class FolderToolsTest : public test::ToolFixture { };

// Expects folders by sort order, not by insertion: "Second" is stored before "First" but must be
// listed after it.
TEST_F(FolderToolsTest, ListsLiveFoldersInOrderWithLiveNoteCounts)
{
    // Has to run before any folder is added: an empty store answers with an empty array, not with
    // an error.
    EXPECT_EQ(text(call("list_folders")), "[]");

    const auto second = addFolder("Second", 5);
    const auto first = addFolder("First", 0);
    // Sort order 1 lies between the two live folders, so a soft-deleted folder that slipped
    // through would show up in the middle of the list.
    addFolder("Gone", 1, std::nullopt, [&](NoteFolder& f) { f.setDeletedAt(clock.now()); });
    // Four notes go into "First" and the last one is soft-deleted, which leaves the note_count of
    // 3 expected below.
    for (int i = 0; i < 4; ++i) {
        addNote(QString("n%1").arg(i), [&](Note& n) {
            n.setFolderId(first->id());
            if (i == 3)
                n.setDeletedAt(clock.now());
        });
    }
    // This note names a folder id that no folder has. It must neither raise a count nor add an
    // entry.
    addNote("orphan", [&](Note& n) { n.setFolderId(QUuid::createUuid()); });

    // An argument the tool does not know is passed over, not refused.
    const JSONValue list = result("list_folders", args({ { "ignored", 1 } }));
    // Stops the test here on a wrong size, since the lines below index entries 0 and 1.
    ASSERT_EQ(list.toArray().size(), 2u);
    // Comparing the whole object also catches a member that was added, dropped or renamed.
    EXPECT_EQ(list.toArray()[0], JSONValue(JSONObject { { "id", idText(first->id()) }, { "name", "First" },
                                     { "icon", "folder" }, { "color_hex", "FF0000" }, { "sort_order", 0 },
                                     { "note_count", 3 } }));
    EXPECT_EQ(list.toArray()[1].find("id")->toString(), idText(second->id()));
    // A folder without notes still carries the member, with 0 as its value.
    EXPECT_EQ(*list.toArray()[1].find("note_count"), JSONValue(0));
}

// The new sort order is the highest live one plus one: 0 and 5 give 6, and the deleted folder's 9
// does not count. The next folder then gets 7.
TEST_F(FolderToolsTest, CreatesPersonalFolderAfterTheLastLiveOne)
{
    addFolder("A", 0);
    addFolder("B", 5);
    addFolder("Deleted", 9, std::nullopt, [&](NoteFolder& f) { f.setDeletedAt(clock.now()); });

    // A null icon is treated like an absent one and takes the default.
    const JSONValue created = result("create_folder", args({ { "name", "Ideas" }, { "icon", nullptr } }));
    EXPECT_EQ(created.toObject().size(), 5u);
    EXPECT_EQ(*created.find("sort_order"), JSONValue(6));
    EXPECT_EQ(*created.find("icon"), JSONValue("folder.fill"));
    EXPECT_EQ(*created.find("color_hex"), JSONValue("8E8E93"));

    // Names need not be unique: the same name makes a second folder with its own id. The colour
    // text is kept as given, without a check of its form.
    const JSONValue again = result("create_folder", args({ { "name", "Ideas" }, { "color_hex", "#12ab" } }));
    EXPECT_EQ(*again.find("sort_order"), JSONValue(7));
    EXPECT_EQ(*again.find("color_hex"), JSONValue("#12ab"));
    EXPECT_NE(*again.find("id"), *created.find("id"));

    // Defaults replace only absent or null values. An empty icon is kept as it is, and a name of
    // blanks is accepted although an empty name is refused.
    const JSONValue blanks = result("create_folder", args({ { "name", "  " }, { "icon", "" } }));
    EXPECT_EQ(*blanks.find("name"), JSONValue("  "));
    EXPECT_EQ(*blanks.find("icon"), JSONValue(""));

    // What the application sees.
    readers.push_back(appContainer->makeContext());
    // Looking the folder up by the returned id in a newly made context checks what was stored, not
    // just what the reply says.
    FetchDescriptor<NoteFolder> byId;
    byId.predicate = Where("id") == *test::ToolFixture::parseId(created.find("id")->toString());
    const auto folders = readers.back()->fetch(byId);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders.front()->isPersonalFolder());
    EXPECT_EQ(folders.front()->syncStatusRaw(), "local");
    // Exact equality works because the clock is not advanced in this test.
    EXPECT_EQ(folders.front()->createdAt(), clock.now());
}

// Absent, empty, null and non-string names all end in the same message and reason.
TEST_F(FolderToolsTest, CreateFolderRefusesAMissingName)
{
    for (const JSONObject& arguments : { args({}), args({ { "name", "" } }), args({ { "name", nullptr } }),
             args({ { "name", 3 } }) }) {
        expectFailure("create_folder", arguments, "Missing required parameter: name", Reason::invalidArguments);
    }
    // Counted after all four refusals, so none of them may leave a folder behind.
    EXPECT_EQ(storedCount<NoteFolder>(), 0);
}

// A note may enter a folder only if both are personal or both belong to the same workspace. The
// steps build on one another: each starts from the folder the previous move left the note in.
TEST_F(FolderToolsTest, MovesNotesWithinTheirWorkspace)
{
    const QUuid team = QUuid::createUuid();
    const auto personal = addFolder("Personal", 0);
    const auto teamFolder = addFolder("Team", 1, team);
    // Starts as "synced" so that the later check for "local" shows that the move itself changed
    // the status.
    const auto note = addNote("Plan", [&](Note& n) { n.setSyncStatusRaw("synced"); });
    const auto teamNote = addNote("Team plan", [&](Note& n) {
        n.assignScope(team, std::nullopt, clock);
        n.setFolderId(teamFolder->id());
    });
    // Moves time on, so the update time set by the move can be told from the one set at creation.
    clock.advance(60000);

    // The note id is sent in lower case and must still find the note.
    EXPECT_EQ(text(call("move_note_to_folder", args({ { "note_id", idText(note->id()).toLower() },
                                                   { "folder_id", idText(personal->id()) } }))),
        "Moved note \"Plan\" to folder: Personal");
    // This local hides the fixture's stored(), which is why reads in this test go through this->.
    auto stored = this->stored(note->id());
    EXPECT_EQ(stored->folderId(), std::optional(personal->id()));
    EXPECT_EQ(stored->syncStatusRaw(), "local");
    EXPECT_EQ(stored->updatedAt(), clock.now());

    // Into the folder it is already in: still marked modified.
    clock.advance(1000);
    EXPECT_FALSE(call("move_note_to_folder", args({ { "note_id", idText(note->id()) },
                                                   { "folder_id", idText(personal->id()) } }))
                     .isError);
    EXPECT_EQ(this->stored(note->id())->updatedAt(), clock.now());

    // Leaving folder_id out and sending null both take the note out of its folder. The second
    // round finds it already outside and must answer the same.
    for (const JSONObject& out : { args({ { "note_id", idText(note->id()) } }),
             args({ { "note_id", idText(note->id()) }, { "folder_id", nullptr } }) }) {
        EXPECT_EQ(text(call("move_note_to_folder", out)), "Moved note \"Plan\" to folder: none");
        EXPECT_EQ(this->stored(note->id())->folderId(), std::nullopt);
    }

    const QDateTime before = this->stored(note->id())->updatedAt();
    expectFailure("move_note_to_folder",
        args({ { "note_id", idText(note->id()) }, { "folder_id", idText(teamFolder->id()) } }),
        "Cannot move note across workspaces", Reason::workspaceScope, "personal into team");
    expectFailure("move_note_to_folder",
        args({ { "note_id", idText(teamNote->id()) }, { "folder_id", idText(personal->id()) } }),
        "Cannot move note across workspaces", Reason::workspaceScope, "team into personal");
    // Belonging to some workspace is not enough: a folder of another workspace is refused as well.
    const auto otherTeam = addFolder("Other team", 2, QUuid::createUuid());
    expectFailure("move_note_to_folder",
        args({ { "note_id", idText(teamNote->id()) }, { "folder_id", idText(otherTeam->id()) } }),
        "Cannot move note across workspaces", Reason::workspaceScope, "other team");
    EXPECT_EQ(this->stored(note->id())->updatedAt(), before);
    // The refused moves must leave the workspace note in the folder it started in.
    EXPECT_EQ(this->stored(teamNote->id())->folderId(), std::optional(teamFolder->id()));

    // Out of a workspace folder is allowed.
    EXPECT_EQ(text(call("move_note_to_folder", args({ { "note_id", idText(teamNote->id()) } }))),
        "Moved note \"Team plan\" to folder: none");
}

// Deleted notes and folders get the same answer as ones that never existed.
TEST_F(FolderToolsTest, MoveRefusals)
{
    const auto note = addNote("Plan");
    const auto deletedNote = addNote("Old", [&](Note& n) { n.setDeletedAt(clock.now()); });
    const auto gone = addFolder("Gone", 0, std::nullopt, [&](NoteFolder& f) { f.setDeletedAt(clock.now()); });
    const QString id = idText(note->id());
    const QString unknown = idText(QUuid::createUuid());

    struct Case {
        const char* label;
        JSONObject arguments;
        const char* message;
        Reason reason;
    };
    // The rows also fix the order of checks: a numeric folder_id with an unknown note reports the
    // folder_id, so argument formats are judged before anything is looked up. An empty folder_id
    // is an error, unlike null or none. The braced id is refused although QUuid itself can read
    // that form.
    const Case cases[] = {
        { "no note_id", args({}), "Invalid or missing parameter: note_id", Reason::invalidArguments },
        { "numeric note_id", args({ { "note_id", 7 } }), "Invalid or missing parameter: note_id",
            Reason::invalidArguments },
        { "braced note_id", args({ { "note_id", "{" + id + "}" } }), "Invalid or missing parameter: note_id",
            Reason::invalidArguments },
        { "numeric folder_id, unknown note", args({ { "note_id", unknown }, { "folder_id", 12 } }),
            "Invalid folder_id UUID format", Reason::invalidArguments },
        { "empty folder_id", args({ { "note_id", id }, { "folder_id", "" } }), "Invalid folder_id UUID format",
            Reason::invalidArguments },
        { "unknown note", args({ { "note_id", unknown } }), "Note not found", Reason::notFound },
        { "soft-deleted note", args({ { "note_id", idText(deletedNote->id()) } }), "Note not found",
            Reason::notFound },
        { "soft-deleted folder", args({ { "note_id", id }, { "folder_id", idText(gone->id()) } }),
            "Folder not found", Reason::notFound },
        { "unknown folder", args({ { "note_id", id }, { "folder_id", unknown } }), "Folder not found",
            Reason::notFound },
    };
    // The label tells the rows apart in failure output, since several share one message.
    for (const Case& c : cases)
        expectFailure("move_note_to_folder", c.arguments, c.message, c.reason, c.label);
    EXPECT_EQ(stored(note->id())->updatedAt(), note->updatedAt());
}

} // namespace
