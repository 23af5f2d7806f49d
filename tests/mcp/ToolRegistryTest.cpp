// The registry's look-up, the busy-store test and the save retries against a
// second connection that holds the store's write lock.
#include "mcp/MCPStoreSave.h"
#include "tests/mcp/ToolFixture.h"

using namespace corvane;
using Reason = MCPToolFailureReason;

namespace {

class ToolRegistryTest : public test::ToolFixture { };

// Look-up neither trims nor folds case, so a name one letter or one space away from a real tool is
// unknown.
TEST_F(ToolRegistryTest, NamesMatchExactly)
{
    EXPECT_NE(registry.tool("toggle_favorite"), nullptr);
    for (const char* name : { "Toggle_favorite", " toggle_favorite", "toggle_favorite ", "nope" }) {
        EXPECT_FALSE(registry.hasTool(name)) << name;
        // An unknown name comes back as an ordinary error outcome, not an exception, and counts as
        // an invalid argument. The message repeats the name as it was given, spaces included.
        const MCPToolOutcome outcome = call(name);
        EXPECT_TRUE(outcome.isError);
        EXPECT_EQ(text(outcome), QStringLiteral("Unknown tool: ") + name);
        EXPECT_EQ(outcome.failureReason, std::optional(Reason::invalidArguments));
        EXPECT_TRUE(outcome.telemetryFields.isEmpty());
    }
}

// Errors can nest in two ways, through one underlying error or a list of detailed ones, and the
// search has to follow both. Only the domain and the code decide; the text "x" plays no part.
TEST(MCPStoreSave, BusyOrLockedAtAnyDepth)
{
    const auto error = [](const char* domain, qint64 code) { return MCPStoreError(domain, code, "x"); };
    MCPStoreError wrapped = error("NSCocoaErrorDomain", 134030);
    wrapped.setUnderlyingError(error("SQLiteErrorDomain", 6));
    MCPStoreError detailed = error("NSCocoaErrorDomain", 134050);
    // The busy error is second in the list, so a search that looks only at the first detailed
    // error would miss it.
    detailed.setDetailedErrors({ error("NSCocoaErrorDomain", 1570), error("NSSQLiteErrorDomain", 5) });
    MCPStoreError deep = error("Outer", 1);
    // Mixes both kinds of nesting: the match lies in the detailed list of an underlying error, two
    // levels down.
    deep.setUnderlyingError(detailed);
    MCPStoreError validationOnly = error("NSCocoaErrorDomain", 134050);
    validationOnly.setDetailedErrors({ error("NSCocoaErrorDomain", 1570) });
    // The outer domain fits but code 19 does not. The search must go on to the inner error instead
    // of settling on false here.
    MCPStoreError sqliteOther = error("SQLiteErrorDomain", 19);
    sqliteOther.setUnderlyingError(error("sqlite", 5));

    struct Case {
        const char* label;
        MCPStoreError error;
        bool expected;
    };
    // A match needs both parts: a domain containing "sqlite" in any case, and code 5 (busy) or 6
    // (locked). So "MySQLite" with 6 counts, while "Busy" with 5 and "SQLiteErrorDomain" with 19
    // do not.
    const Case cases[] = {
        { "busy", error("SQLiteErrorDomain", 5), true },
        { "locked, mixed case", error("MySQLite", 6), true },
        { "constraint", error("SQLiteErrorDomain", 19), false },
        { "no sqlite in domain", error("Busy", 5), false },
        { "underlying locked", wrapped, true },
        { "detailed busy after validation", detailed, true },
        { "nested detailed", deep, true },
        { "validation only", validationOnly, false },
        { "sqlite domain with other code goes on to underlying", sqliteOther, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSQLiteBusyOrLocked(c.error), c.expected) << c.label;
}

// Drives the retry helper with a scripted save, so that attempts, waits and rollbacks can be
// counted without a store.
TEST(MCPStoreSave, RetriesOnlyBusyErrorsAtMostTwice)
{
    struct Case {
        const char* label;
        std::vector<qint64> codes; // one per attempt; 0 succeeds
        int attempts;
        int sleeps;
        bool throws;
    };
    // With { 5, 6, 5 } the first two failures are each followed by a wait and the third is thrown:
    // 3 attempts, 2 waits. With { 5, 19 } the busy error earns one retry, and the constraint error
    // then ends it after 2 attempts and 1 wait.
    const Case cases[] = {
        { "busy twice then saved", { 5, 5, 0 }, 3, 2, false },
        { "locked once then saved", { 6, 0 }, 2, 1, false },
        { "busy three times", { 5, 6, 5 }, 3, 2, true },
        { "constraint not retried", { 19 }, 1, 0, true },
        { "busy then constraint", { 5, 19 }, 2, 1, true },
    };
    for (const Case& c : cases) {
        int attempts = 0;
        int rollbacks = 0;
        std::vector<qint64> waits;
        bool threw = false;
        try {
            saveWithBusyRetry(
                [&] {
                    // at() throws if the helper tries more often than the case lists, instead of
                    // reading past the end. The counter has already moved on when the message is
                    // built, so the first failure reads "attempt 1".
                    const qint64 code = c.codes.at(size_t(attempts++));
                    if (code)
                        throw MCPStoreError("SQLiteErrorDomain", code, QString("attempt %1").arg(attempts));
                },
                [&] { ++rollbacks; }, [&](qint64 ms) { waits.push_back(ms); });
        } catch (const MCPStoreError& error) {
            threw = true;
            // The caller must see the error of the last attempt, not the first: for { 5, 19 } that
            // is "attempt 2".
            EXPECT_EQ(error.localizedDescription(), QString("attempt %1").arg(attempts)) << c.label;
        }
        EXPECT_EQ(attempts, c.attempts) << c.label;
        EXPECT_EQ(int(waits.size()), c.sleeps) << c.label;
        for (qint64 ms : waits)
            EXPECT_EQ(ms, 100) << c.label;
        EXPECT_EQ(threw, c.throws) << c.label;
        // Rollback belongs to giving up. Between retries it would discard the very changes the
        // next attempt has to save.
        EXPECT_EQ(rollbacks, c.throws ? 1 : 0) << c.label;
    }
}

// Shows the whole path from tool to file: the call meets a real lock, waits through the registry's
// sleep function and still succeeds.
TEST_F(ToolRegistryTest, ABriefWriteLockIsWaitedOut)
{
    const auto note = addNote("Locked");
    WriteLock lock(storePath());
    ASSERT_TRUE(lock.held());
    // The first attempt fails and wait 1 does nothing; the second fails and wait 2 frees the lock;
    // the third saves. The release has to happen in this callback, because the test's only thread
    // is inside the tool call at that time.
    onSleep = [&](int wait) {
        if (wait == 2)
            lock.release();
    };
    EXPECT_EQ(*result("toggle_favorite", args({ { "note_id", idText(note->id()) } })).find("is_favorite"),
        JSONValue(true));
    EXPECT_EQ(sleeps, (std::vector<qint64> { 100, 100 }));
    EXPECT_TRUE(stored(note->id())->isFavorite());
}

TEST_F(ToolRegistryTest, ALongerWriteLockFailsTheCallAndLeavesNothingPending)
{
    // Seeding comes before the lock, since the application's own save needs the write lock too.
    const auto note = addNote("Locked", [](Note& n) { n.setSyncStatusRaw("synced"); });
    const auto folder = addFolder("F", 0);
    WriteLock lock(storePath());
    ASSERT_TRUE(lock.held());
    // Without this step, an updatedAt stamped by a failed call would equal the original and the
    // check further down could not notice it.
    clock.advance(5000);

    struct Case {
        const char* tool;
        JSONObject arguments;
        const char* prefix;
    };
    // These calls can still read the store under the lock, so they get past their look-ups and
    // fail only when saving. That is why the reason expected below is a write failure.
    const Case cases[] = {
        { "toggle_favorite", args({ { "note_id", idText(note->id()) } }), "Failed to toggle favorite: " },
        { "add_tags", args({ { "note_id", idText(note->id()) }, { "tags", JSONArray { "t" } } }),
            "Failed to add tags: " },
        { "move_note_to_folder", args({ { "note_id", idText(note->id()) }, { "folder_id", idText(folder->id()) } }),
            "Failed to move note: " },
        { "create_folder", args({ { "name", "New" } }), "Failed to create folder: " },
    };
    for (const Case& c : cases) {
        // The list grows over the whole test, so it is emptied to count the waits of one call.
        sleeps.clear();
        const MCPToolOutcome outcome = call(c.tool, c.arguments);
        EXPECT_TRUE(outcome.isError) << c.tool;
        EXPECT_TRUE(text(outcome).startsWith(c.prefix)) << text(outcome).toStdString();
        // Something must follow the prefix, so the cause from the store is not dropped.
        EXPECT_GT(text(outcome).size(), QString(c.prefix).size()) << c.tool;
        EXPECT_EQ(outcome.failureReason, std::optional(Reason::storageWriteFailed)) << c.tool;
        // The fields carry the raw SQLite error; 5 is the busy code.
        EXPECT_EQ(outcome.telemetryFields,
            (QMap<QString, QString> { { "error_domain", "SQLiteErrorDomain" }, { "error_code", "5" } }))
            << c.tool;
        EXPECT_EQ(sleeps.size(), 2u) << c.tool;
        // The next case uses the same context, so a change kept from this one could be saved along
        // with it later.
        EXPECT_FALSE(mcp->hasChanges()) << c.tool;
    }

    // The tools' own view of the note is as it was.
    const auto seen = mcptool::findLiveNote(*mcp, note->id());
    // `seen` comes from the context in which the calls failed, so these checks show that the
    // changes were undone in memory. The ones after the release look at the file itself.
    EXPECT_FALSE(seen->isFavorite());
    EXPECT_TRUE(seen->tags().isEmpty());
    EXPECT_EQ(seen->folderId(), std::nullopt);
    EXPECT_EQ(seen->syncStatusRaw(), "synced");
    EXPECT_EQ(seen->updatedAt(), note->updatedAt());

    lock.release();
    const auto stored = this->stored(note->id());
    EXPECT_FALSE(stored->isFavorite());
    EXPECT_EQ(stored->syncStatusRaw(), "synced");
    // Only the seeded folder is left, so the "New" folder from the failed create_folder was not
    // kept for later.
    EXPECT_EQ(storedCount<NoteFolder>(), 1);

    // And the next call saves normally.
    EXPECT_EQ(*result("toggle_favorite", args({ { "note_id", idText(note->id()) } })).find("is_favorite"),
        JSONValue(true));
}

} // namespace

namespace {

// The application keeps its objects in a long-lived context; what the tools
// save reaches it at its next look at the store, and its saves reach the tools.
TEST_F(ToolRegistryTest, WritesCrossBetweenTheApplicationAndTheTools)
{
    const auto note = addNote("Shared");
    const QString id = idText(note->id());

    ASSERT_FALSE(call("toggle_favorite", args({ { "note_id", id } })).isError);
    ASSERT_FALSE(call("add_tags", args({ { "note_id", id }, { "tags", JSONArray { "mcp" } } })).isError);
    // `note` is an object the application already holds, so it shows the tools' changes only after
    // this refresh, which updates it in place.
    EXPECT_TRUE(app->refreshFromStore());
    EXPECT_TRUE(note->isFavorite());
    EXPECT_EQ(note->tags(), QStringList { "mcp" });

    result("create_note", args({ { "title", "From the assistant" } }));
    FetchDescriptor<Note> byTitle;
    byTitle.predicate = Where("title") == QString("From the assistant");
    // A row the application has never loaded is found by a plain fetch, with no refresh after the
    // tool's save.
    EXPECT_EQ(app->fetch(byTitle).size(), 1u);

    note->setTitle("Edited in the app");
    note->setDeletedAt(std::nullopt);
    app->save();
    EXPECT_EQ(*result("get_note", args({ { "id", id } })).find("title"), JSONValue("Edited in the app"));
    // The tools have already read this note in their own context, so they must notice the deletion
    // rather than answer from what they loaded before.
    note->setDeletedAt(clock.now());
    app->save();
    expectFailure("get_note", args({ { "id", id } }), "Note not found", Reason::notFound);
    // Two notes exist by now, but the deleted one is not counted, which leaves the one made by
    // create_note.
    EXPECT_EQ(*result("get_note_stats").find("total_notes"), JSONValue(1));
}

} // namespace

namespace {

// A store whose tables cannot be read: every tool reports its own prefix,
// the store's text and the error fields, and nothing stays pending.
TEST_F(ToolRegistryTest, ReadFailuresCarryThePrefixAndErrorFields)
{
    // The rows are created while the tables still exist, so the ids below are well formed and each
    // call gets past its argument checks.
    const auto note = addNote("N");
    const auto folder = addFolder("F", 0);
    const QString id = idText(note->id());
    const QString folderId = idText(folder->id());

    // Works on a connection of its own, behind the back of both containers. The name is joined
    // into the statement because SQL cannot bind a table name as a parameter.
    const auto dropTable = [&](const char* table) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const int rc = sqlite3_exec(db, (QByteArray("DROP TABLE ") + table).constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK;
    };

    struct Case {
        const char* tool;
        JSONObject arguments;
        const char* prefix;
    };
    // Both drops have to succeed, or some of the calls below would find their table and not fail
    // as expected.
    ASSERT_TRUE(dropTable("ZNOTEFOLDER"));
    ASSERT_TRUE(dropTable("ZNOTE"));
    // Each of the twelve tools appears once. create_note is given a folder so that it fails while
    // checking that folder, before any save. add_tags gets an empty list, which is valid and so
    // leads on to the look-up.
    const Case cases[] = {
        { "list_folders", args({}), "Failed to list folders: " },
        { "create_folder", args({ { "name", "x" } }), "Failed to create folder: " },
        { "create_note", args({ { "title", "t" }, { "folder_id", folderId } }), "Failed to validate folder: " },
        { "move_note_to_folder", args({ { "note_id", id }, { "folder_id", folderId } }), "Failed to move note: " },
        { "get_note", args({ { "id", id } }), "Failed to fetch note: " },
        { "list_recent_notes", args({}), "Failed to list notes: " },
        { "search_notes", args({ { "query", "n" } }), "Search failed: " },
        { "get_note_stats", args({}), "Failed to get stats: " },
        { "get_transcription", args({ { "note_id", id } }), "Failed to fetch transcription: " },
        { "update_note", args({ { "id", id }, { "title", "x" } }), "Failed to update note: " },
        { "add_tags", args({ { "note_id", id }, { "tags", JSONArray {} } }), "Failed to add tags: " },
        { "toggle_favorite", args({ { "note_id", id } }), "Failed to toggle favorite: " },
    };
    for (const Case& c : cases) {
        const MCPToolOutcome outcome = call(c.tool, c.arguments);
        EXPECT_TRUE(outcome.isError) << c.tool;
        EXPECT_TRUE(text(outcome).startsWith(c.prefix)) << text(outcome).toStdString();
        // The phrase is SQLite's own wording, so this shows that the store's message reaches the
        // client behind the prefix.
        EXPECT_TRUE(text(outcome).contains("no such table")) << text(outcome).toStdString();
        EXPECT_EQ(outcome.failureReason, std::optional(Reason::storageReadFailed)) << c.tool;
        // Code 1 is SQLite's general error, which it reports for a missing table. It is neither
        // busy nor locked.
        EXPECT_EQ(outcome.telemetryFields,
            (QMap<QString, QString> { { "error_domain", "SQLiteErrorDomain" }, { "error_code", "1" } }))
            << c.tool;
        EXPECT_FALSE(mcp->hasChanges()) << c.tool;
    }
}

} // namespace
