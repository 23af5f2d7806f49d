// add_tags and toggle_favorite on a real store file.
#include "tests/mcp/ToolFixture.h"

using namespace corvane;
using Reason = MCPToolFailureReason;

namespace {

class TagToolsTest : public test::ToolFixture { };

// Each case seeds a note marked "synced", moves the clock on, calls add_tags once and then checks
// both the tool's answer and the stored row, so a result that is only reported and never saved
// fails.
TEST_F(TagToolsTest, MergesTagsSortedWithoutDuplicates)
{
    struct Case {
        const char* label;
        QStringList present;
        JSONArray added;
        QStringList expected;
    };
    // The expected order is by character value, not alphabetical: "Work" comes before "idea"
    // because capitals sort ahead of small letters. Tags that differ only in case stay apart, and
    // spaces and empty strings are kept. In the third case { b, a, b } plus nothing becomes { a, b
    // }, so the merge also tidies what the note already had.
    const Case cases[] = {
        { "case differs", { "work" }, { "Work", "work", "idea" }, { "Work", "idea", "work" } },
        { "non-strings dropped", {}, { "a", 5, nullptr, JSONArray {}, "b" }, { "a", "b" } },
        { "nothing added still sorts", { "b", "a", "b" }, {}, { "a", "b" } },
        { "kept as given", {}, { " x ", "" }, { "", " x " } },
        { "composed and decomposed accents are one tag", { QString::fromUtf8("caf\xc3\xa9") },
            { QString::fromUtf8("cafe\xcc\x81") }, { QString::fromUtf8("caf\xc3\xa9") } },
    };
    for (const Case& c : cases) {
        const auto note = addNote(c.label, [&](Note& n) {
            n.setTags(c.present);
            n.setSyncStatusRaw("synced");
        });
        // The step in time lets the updatedAt check below tell a fresh stamp from the one set at
        // seeding.
        clock.advance(1000);
        // The id goes in as lower case while the answer is expected in upper case, so the look-up
        // must ignore case and the reply must use the idText form.
        const JSONValue answer = result(
            "add_tags", args({ { "note_id", idText(note->id()).toLower() }, { "tags", JSONArray(c.added) } }));
        JSONArray expected;
        for (const QString& tag : c.expected)
            expected.emplace_back(tag);
        EXPECT_EQ(answer,
            JSONValue(JSONObject { { "note_id", idText(note->id()) }, { "tags", JSONArray(expected) } }))
            << c.label;
        // The explicit this-> is needed because the new variable hides the method of the same name
        // within its own initialiser.
        const auto stored = this->stored(note->id());
        EXPECT_EQ(stored->tags(), c.expected) << c.label;
        // This holds even for the accent case, where the tag list ends as it began: a successful
        // call marks the note as changed regardless.
        EXPECT_EQ(stored->syncStatusRaw(), "local") << c.label;
        EXPECT_EQ(stored->updatedAt(), clock.now()) << c.label;
    }
}

TEST_F(TagToolsTest, TogglesFavouriteBackAndForth)
{
    // A "conflict" mark must survive the toggle, whereas add_tags above replaces "synced" with
    // "local".
    const auto note = addNote("Fav", [](Note& n) { n.setSyncStatusRaw("conflict"); });
    const JSONObject arguments = args({ { "note_id", idText(note->id()) } });
    EXPECT_EQ(result("toggle_favorite", arguments),
        JSONValue(JSONObject { { "note_id", idText(note->id()) }, { "is_favorite", true } }));
    EXPECT_TRUE(stored(note->id())->isFavorite());
    EXPECT_EQ(stored(note->id())->syncStatusRaw(), "conflict");
    // The same arguments give the opposite answer, since the tool takes no target value and
    // inverts what is stored.
    EXPECT_EQ(*result("toggle_favorite", arguments).find("is_favorite"), JSONValue(false));
    EXPECT_FALSE(stored(note->id())->isFavorite());
}

TEST_F(TagToolsTest, Refusals)
{
    const auto note = addNote("N");
    // Deletion only sets a date, so the row stays in the file: the tools answer "Note not found",
    // yet stored() still finds it at the end of the test.
    const auto deleted = addNote("D", [&](Note& n) { n.setDeletedAt(clock.now()); });
    const QString id = idText(note->id());
    struct Case {
        const char* tool;
        JSONObject arguments;
        const char* message;
        Reason reason;
    };
    // The first case has two bad arguments and expects the note_id message, which fixes the order
    // of the checks. A string or null for tags counts as missing. The deleted note comes with a
    // valid empty list, so that refusal can only come from the look-up.
    const Case cases[] = {
        { "add_tags", args({ { "tags", "x" } }), "Invalid or missing parameter: note_id", Reason::invalidArguments },
        { "add_tags", args({ { "note_id", "not-a-uuid" } }), "Invalid or missing parameter: note_id",
            Reason::invalidArguments },
        { "add_tags", args({ { "note_id", id } }), "Missing required parameter: tags", Reason::invalidArguments },
        { "add_tags", args({ { "note_id", id }, { "tags", "urgent" } }), "Missing required parameter: tags",
            Reason::invalidArguments },
        { "add_tags", args({ { "note_id", id }, { "tags", nullptr } }), "Missing required parameter: tags",
            Reason::invalidArguments },
        { "add_tags", args({ { "note_id", idText(deleted->id()) }, { "tags", JSONArray {} } }), "Note not found",
            Reason::notFound },
        { "toggle_favorite", args({}), "Invalid or missing parameter: note_id", Reason::invalidArguments },
        { "toggle_favorite", args({ { "note_id", nullptr } }), "Invalid or missing parameter: note_id",
            Reason::invalidArguments },
        { "toggle_favorite", args({ { "note_id", idText(deleted->id()) } }), "Note not found", Reason::notFound },
        { "toggle_favorite", args({ { "note_id", idText(QUuid::createUuid()) } }), "Note not found",
            Reason::notFound },
    };
    for (const Case& c : cases)
        expectFailure(c.tool, c.arguments, c.message, c.reason, std::string(c.tool) + ": " + c.message);
    EXPECT_EQ(stored(note->id())->updatedAt(), note->updatedAt());
    EXPECT_FALSE(stored(deleted->id())->isFavorite());
}

} // namespace
