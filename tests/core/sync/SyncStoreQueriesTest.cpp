/*
 * Checks which stored notes and folders each sync predicate selects. The fixture writes a fixed
 * population to the file, and the tables in the tests pair a predicate with the titles or names it
 * must match. The lookup helpers open a new context for each call, so a predicate runs against
 * saved rows. The last tests cover the fetch helpers with unsaved notes, unknown ids and a store
 * that fails.
 */
#include "core/sync/SyncStoreQueries.h"
#include "tests/core/sync/SyncStoreFixture.h"

#include <sqlite3.h>

#include <set>

using namespace corvane;
using namespace corvane::test;

namespace {

// The workspace queries ask for the first id; a note of the second is there to show that they
// leave other workspaces out.
const QUuid kQueriesWorkspace = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f"));
const QUuid kOtherWorkspace = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d"));

// What was logged while it lives (a capture of the test support would clash
// with a test of the same unity that has one of its own).
class SyncQueriesLogLines {
public:
    // Qt takes a plain function pointer as message handler, so the lambda can capture nothing and
    // writes to a static list instead. That list is shared and emptied here, which rules out
    // nesting two captures. While this handler is installed, messages are not passed on to the
    // previous one.
    SyncQueriesLogLines()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
    }
    ~SyncQueriesLogLines() { qInstallMessageHandler(m_previous); }
    // A copy would put the previous handler back a second time when it is destroyed.
    SyncQueriesLogLines(const SyncQueriesLogLines&) = delete;
    SyncQueriesLogLines& operator=(const SyncQueriesLogLines&) = delete;

    static QStringList& lines()
    {
        static QStringList logged;
        return logged;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

class SyncStoreQueries : public SyncStoreFixture {
protected:
    // One note per status, soft-deleted with and without intent, plus
    // workspace notes and folders of every kind, saved to the file.
    SyncStoreQueries()
    {
        // The raw status serves as the title, so an expected set reads as a list of statuses.
        // These five get no server id, which matters for the server-known predicate.
        for (SyncStatus status :
            { SyncStatus::local, SyncStatus::syncing, SyncStatus::synced, SyncStatus::conflict, SyncStatus::failed })
            makeNote(toRaw(status), status);
        makeNote(QStringLiteral("syncing-with-server-id"), SyncStatus::syncing)->setServerId(QUuid::createUuid());
        // Soft-deleted and synced, but with no deleteRequestedAt: the intentless predicate must
        // find it and the pending one must not.
        auto phantom = makeNote(QStringLiteral("synced-phantom"), SyncStatus::synced);
        phantom->setDeletedAt(at(1));
        // A complete deletion, with both date and request, is pending although the status is
        // synced.
        auto intended = makeNote(QStringLiteral("synced-deleted"), SyncStatus::synced);
        intended->setServerId(intended->id());
        intended->setDeletedAt(at(1));
        intended->setDeleteRequestedAt(at(1));
        // A request without deletedAt leaves the note live: it is neither soft-deleted nor
        // pending.
        makeNote(QStringLiteral("intent-only"), SyncStatus::synced)->setDeleteRequestedAt(at(1));
        makeNote(QStringLiteral("workspace"), SyncStatus::synced, kQueriesWorkspace)->setServerId(QUuid::createUuid());
        makeNote(QStringLiteral("other-workspace"), SyncStatus::synced, kOtherWorkspace)
            ->setServerId(QUuid::createUuid());

        makeFolder(QStringLiteral("f-local"));
        makeFolder(QStringLiteral("f-syncing"), SyncStatus::syncing);
        makeFolder(QStringLiteral("f-synced"), SyncStatus::synced);
        makeFolder(QStringLiteral("f-conflict"), SyncStatus::conflict);
        makeFolder(QStringLiteral("f-failed"), SyncStatus::failed);
        makeFolder(QStringLiteral("f-synced-deleted"), SyncStatus::synced)->setDeletedAt(at(1));
        // The queries read through new contexts, so without this save they would find nothing.
        context.save();
    }

    // Titles (names) matched when a fresh context runs the predicate in SQL.
    std::set<QString> noteTitles(const Predicate& predicate)
    {
        auto fresh = store->makeContext();
        std::set<QString> titles;
        for (const auto& note : fetchOrEmpty<Note>(*fresh, predicate))
            titles.insert(note->title());
        // The same predicate over the loaded objects agrees with SQL.
        FetchDescriptor<Note> count;
        count.predicate = predicate;
        // Titles have to be unique in the fixture: two matches with the same title would shrink
        // the set below the count and fail here.
        EXPECT_EQ(titles.size(), size_t(fresh->fetchCount(count)));
        return titles;
    }
    std::set<QString> folderNames(const Predicate& predicate)
    {
        auto fresh = store->makeContext();
        std::set<QString> names;
        for (const auto& folder : fetchOrEmpty<NoteFolder>(*fresh, predicate))
            names.insert(folder->name());
        return names;
    }
};

} // namespace

TEST_F(SyncStoreQueries, NotePredicates)
{
    using namespace SyncQueries;
    // The soft-deleted notes belong here too, since the server-known predicate does not look at
    // deletedAt.
    const std::set<QString> allSynced { QStringLiteral("synced"), QStringLiteral("synced-phantom"),
        QStringLiteral("synced-deleted"), QStringLiteral("intent-only"), QStringLiteral("workspace"),
        QStringLiteral("other-workspace") };
    struct Case {
        const char* name;
        Predicate predicate;
        std::set<QString> expected;
    };
    // Adds the notes that have no server id but are past the local state. "local" stays out, and
    // so does "syncing-with-server-id", which has an id but is not synced.
    std::set<QString> serverKnown = allSynced;
    serverKnown.insert({ QStringLiteral("syncing"), QStringLiteral("conflict"), QStringLiteral("failed") });
    // In the three live cases a workspace id selects that workspace and `true` selects personal
    // notes. Both together give the union, here 7 + 1 = 8 titles. Soft-deleted notes and the other
    // workspace appear in none of them.
    const Case cases[] = {
        { "pending", pendingNotePredicate(),
            { QStringLiteral("local"), QStringLiteral("conflict"), QStringLiteral("failed"),
                QStringLiteral("synced-deleted") } },
        { "unsynced", unsyncedNotePredicate(), { QStringLiteral("local"), QStringLiteral("failed") } },
        { "syncing", syncingNotePredicate(), { QStringLiteral("syncing"), QStringLiteral("syncing-with-server-id") } },
        { "status in",
            noteStatusInPredicate({ QStringLiteral("local"), QStringLiteral("failed"), QStringLiteral("conflict") }),
            { QStringLiteral("local"), QStringLiteral("conflict"), QStringLiteral("failed") } },
        // Without a server id and not local, or synced whatever its id.
        { "server known", serverKnownNotePredicate(), serverKnown },
        { "soft-deleted", softDeletedNotePredicate(),
            { QStringLiteral("synced-phantom"), QStringLiteral("synced-deleted") } },
        { "intentless", intentlessDeletedNotePredicate(), { QStringLiteral("synced-phantom") } },
        { "live workspace", liveTargetNotePredicate(kQueriesWorkspace, false), { QStringLiteral("workspace") } },
        { "live personal", liveTargetNotePredicate(std::nullopt, true),
            { QStringLiteral("local"), QStringLiteral("syncing"), QStringLiteral("synced"), QStringLiteral("conflict"),
                QStringLiteral("failed"), QStringLiteral("syncing-with-server-id"), QStringLiteral("intent-only") } },
        { "live personal and default workspace", liveTargetNotePredicate(kQueriesWorkspace, true),
            { QStringLiteral("local"), QStringLiteral("syncing"), QStringLiteral("synced"), QStringLiteral("conflict"),
                QStringLiteral("failed"), QStringLiteral("syncing-with-server-id"), QStringLiteral("intent-only"),
                QStringLiteral("workspace") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteTitles(c.predicate), c.expected) << c.name;
}

TEST_F(SyncStoreQueries, ByIdAndFolderPredicates)
{
    using namespace SyncQueries;
    auto fresh = store->makeContext();
    const auto local = fetchOrEmpty<Note>(*fresh, Where(QStringLiteral("title")) == QStringLiteral("local"));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(noteTitles(noteByIdPredicate(local.front()->id())), std::set<QString> { QStringLiteral("local") });
    EXPECT_TRUE(noteTitles(noteByIdPredicate(QUuid::createUuid())).empty());

    struct Case {
        const char* name;
        Predicate predicate;
        std::set<QString> expected;
    };
    // Unlike a note, a soft-deleted folder is pending on its deletedAt alone, with no request date
    // beside it.
    const Case cases[] = {
        // A folder's soft deletion is pushed whatever its status.
        { "pending", pendingFolderPredicate(),
            { QStringLiteral("f-local"), QStringLiteral("f-conflict"), QStringLiteral("f-failed"),
                QStringLiteral("f-synced-deleted") } },
        { "syncing", syncingFolderPredicate(), { QStringLiteral("f-syncing") } },
        { "status in", folderStatusInPredicate({ QStringLiteral("syncing") }), { QStringLiteral("f-syncing") } },
        { "soft-deleted", softDeletedFolderPredicate(), { QStringLiteral("f-synced-deleted") } },
        { "live", liveFolderPredicate(),
            { QStringLiteral("f-local"), QStringLiteral("f-syncing"), QStringLiteral("f-synced"),
                QStringLiteral("f-conflict"), QStringLiteral("f-failed") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(folderNames(c.predicate), c.expected) << c.name;
    // The fetch asks for no order, so which live folder comes first is open; the check therefore
    // compares with that folder's own name.
    const auto folder = fetchOrEmpty<NoteFolder>(*fresh, liveFolderPredicate()).front();
    EXPECT_EQ(folderNames(folderByIdPredicate(folder->id())), std::set<QString> { folder->name() });
}

// fetchOrEmpty turns the error into an empty list. An empty result alone thus does not prove that
// nothing matched, which is why a test that needs rows asserts their number first.
TEST_F(SyncStoreQueries, FailedFetchIsEmpty)
{
    // A property the model lacks makes the store layer throw.
    EXPECT_TRUE(fetchOrEmpty<Note>(context, Where(QStringLiteral("noSuchField")) == 1).empty());
}

// Notes looked up by id, a batch of ids a fetch: saved and unsaved ones are
// found across batches and unknown ids skipped; a store that cannot answer
// gives none and says so in the log.
TEST_F(SyncStoreQueries, NotesWithIdsAreFetchedInBatchesAndAFailureIsLogged)
{
    // 520 saved ids, one unsaved and one unknown make 522 asked for and 521 found. The notes from
    // the fixture's constructor are not in the list and do not count.
    std::vector<QUuid> ids;
    for (int i = 0; i < 520; ++i)
        ids.push_back(makeNote(QStringLiteral("Note %1").arg(i))->id());
    context.save();
    // Inserted after the save, so only the context knows it; a lookup that read the file alone
    // would miss it.
    const auto unsaved = makeNote(QStringLiteral("Unsaved"));
    ids.push_back(unsaved->id());
    ids.push_back(QUuid::createUuid());
    std::set<QUuid> found;
    for (const auto& note : fetchNotesWithIds(ids, context, ModelContext::PageReads::copied))
        found.insert(note->id());
    EXPECT_EQ(found.size(), 521u);
    EXPECT_TRUE(found.count(unsaved->id()));
    // The first and the last saved id stand for the two ends of the list, which lie in different
    // batches if a batch holds fewer than 520 ids.
    EXPECT_TRUE(found.count(ids.front()) && found.count(ids[519]));

    // A second connection drops the table underneath the open store, so the next fetch meets a
    // real database error. It is closed before the store is asked again.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open((home.dataHome() + QStringLiteral("/store/default.store")).toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE ZNOTE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Declared outside the block and filled inside it, so the lines outlive the capture and the
    // previous handler is back before the check below.
    QStringList lines;
    {
        const SyncQueriesLogLines log;
        EXPECT_TRUE(fetchNotesWithIds(ids, context).empty());
        lines = SyncQueriesLogLines::lines();
    }
    // Only the start of the line is matched; what follows the colon is left open. If no line fits,
    // the captured ones are printed with the failure.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("SyncClient: fetch failed, treated as empty:"));
    })) << lines.join(u'\n').toStdString();
}
