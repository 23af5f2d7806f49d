// create_note and update_note on a real store file.
#include "tests/mcp/ToolFixture.h"

using namespace corvane;
using Reason = MCPToolFailureReason;

namespace {

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class NoteWritingToolsTest : public test::ToolFixture { };

TEST_F(NoteWritingToolsTest, CreatesAPersonalNote)
{
    // A title of three blanks counts as a title and is kept untrimmed. The wrongly typed content
    // (a number) and tags (a bare string) are ignored, not refused, so the call still succeeds.
    const JSONValue bare = result("create_note", args({ { "title", "   " }, { "content", 5 }, { "tags", "single" } }));
    // With no usable tags and no folder, the reply has just id, title and created_at.
    EXPECT_EQ(bare.toObject().size(), 3u);
    EXPECT_EQ(*bare.find("title"), JSONValue("   "));
    EXPECT_EQ(*bare.find("created_at"), JSONValue("2026-01-01T12:00:00Z"));
    auto stored = this->stored(*parseId(bare.find("id")->toString()));
    ASSERT_TRUE(stored);
    // Ignored content leaves the plain body empty but the Markdown body unset, which is a
    // different state from an empty Markdown body.
    EXPECT_EQ(stored->userNotes(), "");
    EXPECT_EQ(stored->userNotesMarkdown(), std::nullopt);
    EXPECT_TRUE(stored->tags().isEmpty());
    EXPECT_EQ(stored->syncStatusRaw(), "local");
    EXPECT_TRUE(stored->isPersonalNote());
    EXPECT_EQ(stored->visibility(), NoteVisibility::private_);
    // A new note has no earlier text to keep, so creation adds no revision.
    EXPECT_TRUE(storedRevisions(stored->id()).empty());

    const auto folder = addFolder("Personal", 0);
    // The folder id goes in as lower case, yet the reply must give it as idText() writes it. The
    // tag list mixes in a number and a null: six items go in and four strings come out, with their
    // order, the repeated "b" and the empty string kept.
    const JSONValue full = result("create_note",
        args({ { "title", "Plan" }, { "content", "# Plan" }, { "folder_id", idText(folder->id()).toLower() },
            { "tags", JSONArray { "b", 1, nullptr, "a", "b", "" } } }));
    EXPECT_EQ(*full.find("tags"), JSONValue(JSONArray { "b", "a", "b", "" }));
    EXPECT_EQ(*full.find("folder_id"), JSONValue(idText(folder->id())));
    stored = this->stored(*parseId(full.find("id")->toString()));
    EXPECT_EQ(stored->userNotes(), "# Plan");
    EXPECT_EQ(stored->userNotesMarkdown(), std::optional<QString>("# Plan"));
    EXPECT_EQ(stored->folderId(), std::optional(folder->id()));
}

TEST_F(NoteWritingToolsTest, CreateRefusalsLeaveNoNote)
{
    // Two folders that exist but must be refused: the third argument ties this one to a workspace,
    // and the next is soft-deleted.
    const auto team = addFolder("Team", 0, QUuid::createUuid());
    const auto gone = addFolder("Gone", 1, std::nullopt, [&](NoteFolder& f) { f.setDeletedAt(clock.now()); });
    struct Case {
        JSONObject arguments;
        const char* message;
        Reason reason;
    };
    const char* invalidFolder = "Invalid parameter: folder_id must be a valid UUID";
    // The title is checked before the folder: in the third case both are wrong and the title is
    // reported. A null folder_id counts as a bad id, not as one left out, and a deleted folder
    // gets the same answer as an unknown id.
    const Case cases[] = {
        { args({}), "Missing required parameter: title", Reason::invalidArguments },
        { args({ { "title", "" } }), "Missing required parameter: title", Reason::invalidArguments },
        { args({ { "title", 1 }, { "folder_id", 2 } }), "Missing required parameter: title", Reason::invalidArguments },
        { args({ { "title", "t" }, { "folder_id", nullptr } }), invalidFolder, Reason::invalidArguments },
        { args({ { "title", "t" }, { "folder_id", "x" } }), invalidFolder, Reason::invalidArguments },
        { args({ { "title", "t" }, { "folder_id", idText(gone->id()) } }), "Folder not found", Reason::notFound },
        { args({ { "title", "t" }, { "folder_id", idText(QUuid::createUuid()) } }), "Folder not found",
            Reason::notFound },
        { args({ { "title", "t" }, { "folder_id", idText(team->id()) } }),
            "Cannot create a personal note in a workspace folder", Reason::workspaceScope },
    };
    for (const Case& c : cases)
        expectFailure("create_note", c.arguments, c.message, c.reason, c.message);
    // One count after all cases is enough: this test adds no note itself, so a refusal that wrote
    // one would leave the count above zero.
    EXPECT_EQ(storedCount<Note>(), 0);
}

TEST_F(NoteWritingToolsTest, UpdateChangesOnlyWhatDiffers)
{
    const auto note = addNote("Title", [](Note& n) {
        n.setUserNotes("Body");
        n.setTags({ "a", "b" });
        n.setSyncStatusRaw("synced");
    });
    const QString id = idText(note->id());
    const QDateTime created = note->updatedAt();
    clock.advance(60000);

    struct Step {
        const char* label;
        JSONObject arguments;
        bool modified;
        std::optional<NoteRevisionReason> revision;
    };
    // The steps build on each other: each starts from the note and the kept versions the one
    // before it left, so moving or removing a step changes what later ones should give.
    const Step steps[] = {
        { "only id", args({ { "id", id } }), false, std::nullopt },
        { "same title, same tags, tags as a string", args({ { "id", id }, { "title", "Title" },
                                                          { "tags", JSONArray { "a", "b" } } }),
            false, std::nullopt },
        { "tags reordered", args({ { "id", id }, { "tags", JSONArray { "b", "a" } } }), true, std::nullopt },
        { "new title", args({ { "id", id }, { "title", "New title" } }), true, NoteRevisionReason::titleSave },
        { "plain body restated without a Markdown body", args({ { "id", id }, { "content", "Body" } }), true,
            NoteRevisionReason::bodySave },
        { "same body again", args({ { "id", id }, { "content", "Body" }, { "tags", "x" } }), false, std::nullopt },
        // Its version would equal the newest kept one, so none is added.
        { "title and body", args({ { "id", id }, { "title", "T3" }, { "content", "B3" } }), true, std::nullopt },
        { "body again", args({ { "id", id }, { "content", "B4" } }), true, NoteRevisionReason::bodySave },
    };
    // Running total of kept versions, raised only by steps that name a reason. Other steps must
    // leave the stored number alone even when they modify the note, as reordering the tags does.
    size_t revisions = 0;
    QDateTime updated = created;
    for (const Step& step : steps) {
        clock.advance(1000);
        const JSONValue answer = result("update_note", step.arguments);
        const auto stored = this->stored(note->id());
        // The expected time moves only on a modifying step, so after "only id" the note must still
        // carry its first time although the clock has gone on.
        if (step.modified)
            updated = clock.now();
        EXPECT_EQ(stored->updatedAt(), updated) << step.label;
        EXPECT_EQ(*answer.find("updated_at"), JSONValue(iso8601Formatter().string(updated))) << step.label;
        EXPECT_EQ(*answer.find("title"), JSONValue(stored->title())) << step.label;
        EXPECT_EQ(*answer.find("tags"), test::ToolFixture::stringList(stored->tags())) << step.label;
        const auto kept = storedRevisions(note->id());
        if (step.revision) {
            ++revisions;
            ASSERT_EQ(kept.size(), revisions) << step.label;
        }
        EXPECT_EQ(kept.size(), revisions) << step.label;
    }
    const auto stored = this->stored(note->id());
    EXPECT_EQ(stored->title(), "T3");
    EXPECT_EQ(stored->userNotes(), "B4");
    EXPECT_EQ(stored->userNotesMarkdown(), std::optional<QString>("B4"));
    // The reordering stuck, and the bare string "x" sent later did not clear or replace the list.
    EXPECT_EQ(stored->tags(), (QStringList { "b", "a" }));
    EXPECT_EQ(stored->syncStatusRaw(), "local");

    // The kept versions hold the text before each change.
    auto kept = storedRevisions(note->id());
    // Sorting keeps the checks by position independent of the order storedRevisions() returns. The
    // steps run a second apart, so creation times do not tie.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]->reason(), NoteRevisionReason::titleSave);
    EXPECT_EQ(kept[0]->title(), "Title");
    EXPECT_EQ(kept[1]->reason(), NoteRevisionReason::bodySave);
    EXPECT_EQ(kept[1]->title(), "New title");
    // Taken when "Body" was restated, before that call set a Markdown body, so it holds none.
    EXPECT_EQ(kept[1]->userNotesMarkdown(), std::nullopt);
    EXPECT_EQ(kept[2]->title(), "T3");
    EXPECT_EQ(kept[2]->userNotesMarkdown(), std::optional<QString>("B3"));
}

TEST_F(NoteWritingToolsTest, UpdateEmptiesBodiesButNotRichText)
{
    const auto note = addNote("Rich", [](Note& n) {
        n.setUserNotes("x");
        n.setUserNotesMarkdown(QString("x"));
        n.setUserNotesRTF(QByteArray("{\\rtf1 x}"));
        n.setSyncStatusRaw("conflict");
    });
    // Empty content is still content: it clears both bodies, leaving the Markdown one as an empty
    // string rather than unset.
    result("update_note", args({ { "id", idText(note->id()) }, { "content", "" } }));
    const auto stored = this->stored(note->id());
    EXPECT_EQ(stored->userNotes(), "");
    EXPECT_EQ(stored->userNotesMarkdown(), std::optional<QString>(""));
    EXPECT_EQ(stored->userNotesRTF(), std::optional<QByteArray>("{\\rtf1 x}"));
    // A conflict outlasts the edit, whereas "synced" became "local" in the test above.
    EXPECT_EQ(stored->syncStatusRaw(), "conflict");
}

TEST_F(NoteWritingToolsTest, UpdateRefusals)
{
    const auto deleted = addNote("Gone", [&](Note& n) { n.setDeletedAt(clock.now()); });
    const char* invalid = "Invalid or missing parameter: id (must be a valid UUID)";
    expectFailure("update_note", args({ { "title", "x" } }), invalid, Reason::invalidArguments, "missing");
    expectFailure("update_note", args({ { "id", nullptr } }), invalid, Reason::invalidArguments, "null");
    // The soft-deleted note still has its row, but the tool answers as if there were none and
    // leaves the title alone.
    expectFailure("update_note", args({ { "id", idText(deleted->id()) }, { "title", "x" } }), "Note not found",
        Reason::notFound, "deleted");
    EXPECT_EQ(stored(deleted->id())->title(), "Gone");
}

TEST_F(NoteWritingToolsTest, AFailedSaveRestoresEveryField)
{
    const auto note = addNote("Old", [](Note& n) {
        n.setUserNotes("old body");
        n.setTags({ "t" });
        n.setSyncStatusRaw("synced");
    });
    const QDateTime before = note->updatedAt();
    clock.advance(60000);
    // Holding the write lock makes the tool's save fail. If the lock were not held, the update
    // would go through and every check below would mislead, hence the assertion.
    WriteLock lock(storePath());
    ASSERT_TRUE(lock.held());

    const MCPToolOutcome outcome = call("update_note",
        args({ { "id", idText(note->id()) }, { "title", "New" }, { "content", "new body" },
            { "tags", JSONArray { "u" } } }));
    EXPECT_TRUE(outcome.isError);
    EXPECT_TRUE(text(outcome).startsWith("Failed to update note: ")) << text(outcome).toStdString();
    EXPECT_EQ(outcome.failureReason, std::optional(Reason::storageWriteFailed));
    EXPECT_EQ(outcome.telemetryFields.value("error_code"), "5");
    // The whole list of waits is compared, so this has to come before the create_note call below,
    // which meets the same lock.
    EXPECT_EQ(sleeps, (std::vector<qint64> { 100, 100 }));
    EXPECT_FALSE(mcp->hasChanges());

    // Looks through the tools' own context instead of the file: the failed save left the file as
    // it was, so only the objects in memory can show whether the old values were put back.
    const auto seen = mcptool::findLiveNote(*mcp, note->id());
    EXPECT_EQ(seen->title(), "Old");
    EXPECT_EQ(seen->userNotes(), "old body");
    EXPECT_EQ(seen->userNotesMarkdown(), std::nullopt);
    EXPECT_EQ(seen->tags(), QStringList { "t" });
    EXPECT_EQ(seen->updatedAt(), before);
    EXPECT_EQ(seen->syncStatusRaw(), "synced");

    const MCPToolOutcome create = call("create_note", args({ { "title", "Never" } }));
    EXPECT_EQ(create.failureReason, std::optional(Reason::storageWriteFailed));
    EXPECT_TRUE(text(create).startsWith("Failed to create note: "));
    EXPECT_FALSE(mcp->hasChanges());

    lock.release();
    EXPECT_EQ(stored(note->id())->title(), "Old");
    EXPECT_TRUE(storedRevisions(note->id()).empty());
    EXPECT_EQ(storedCount<Note>(), 1);

    // Nothing of the failed call comes back with the next save.
    result("toggle_favorite", args({ { "note_id", idText(note->id()) } }));
    EXPECT_EQ(stored(note->id())->title(), "Old");
    EXPECT_TRUE(storedRevisions(note->id()).empty());
    EXPECT_EQ(storedCount<Note>(), 1);
}

} // namespace
