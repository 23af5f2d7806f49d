/*
 * Exercises the way a typed note body travels from an editor snapshot into storage. A coordinator
 * needs an active session first, then takes snapshots by revision, and persistLatest hands the
 * newest one to a sink. One group of tests runs it over a recording sink, so the order of calls,
 * the retries and the log records can be compared exactly. The other puts ModelContextNoteBodySink
 * over a real store file and reads the rows back with SQL, which tells a body staged in the note
 * from one that reached the disk. In both, a failed save leaves the body staged and the next
 * persistLatest is the retry.
 */
#include "app/editor/NoteBodyPersistence.h"

#include "core/model/NoteHistoryStore.h"
#include "core/sync/SyncTarget.h"
#include "tests/app/editor/EditorPersistenceFakes.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/core/store/StoreFixture.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Acceptance = NoteBodyPersistenceCoordinator::Acceptance;

class CoordinatorTest : public ::testing::Test {
protected:
    std::shared_ptr<test::RecordingBodySink> sink = std::make_shared<test::RecordingBodySink>();
    test::FakeClock clock;
    test::RecordingLog log;
    // Built from the sink, clock and log above, so it must stay declared after them; it is then
    // also destroyed before them.
    NoteBodyPersistenceCoordinator coordinator { "stored", sink, { &clock, log.sink() } };
    QUuid session = QUuid::createUuid();

    // Stamps the fixture's session on the snapshot, so once a test activates another session, what
    // this returns belongs to a retired one.
    EditorSnapshot snap(quint64 revision, const QString& markdown) const { return { session, revision, markdown }; }
};

TEST(RecentEditorSessionIDs, KeepsTheNewestThirtyTwo)
{
    RecentEditorSessionIDs ids;
    QList<QUuid> all;
    // One more than the limit: indexes 0 to 32 go in, so all[0] is pushed out and all[1] becomes
    // the oldest.
    for (int i = 0; i < 33; ++i) {
        all << QUuid::createUuid();
        ids.insert(all.last());
    }
    // If a repeated insert moved the id to the end, order.last() below would be all[5] instead of
    // all[32].
    ids.insert(all[5]); // known: keeps its place
    EXPECT_EQ(ids.order.size(), 32);
    EXPECT_FALSE(ids.contains(all[0]));
    EXPECT_TRUE(ids.contains(all[1]));
    EXPECT_EQ(ids.order.first(), all[1]);
    EXPECT_EQ(ids.order.last(), all[32]);
}

TEST_F(CoordinatorTest, AcceptanceRules)
{
    EXPECT_EQ(coordinator.accept(snap(1, "a")), Acceptance::mismatch); // none active
    ASSERT_TRUE(coordinator.activate(session));
    EXPECT_TRUE(coordinator.activate(session));
    // After an activation any revision is taken once, even 0.
    EXPECT_EQ(coordinator.accept(snap(0, "zero")), Acceptance::accepted);
    // The revision decides, not the text: a different body under revision 0 still counts as a
    // duplicate.
    EXPECT_EQ(coordinator.accept(snap(0, "zero again")), Acceptance::duplicate);
    EXPECT_EQ(coordinator.accept(snap(3, "three")), Acceptance::accepted);
    EXPECT_EQ(coordinator.accept(snap(3, "three b")), Acceptance::duplicate);
    // Unlike accept, this takes an equal revision and replaces its text, so "three b" becomes the
    // latest; only a lower revision such as 2 is refused.
    EXPECT_TRUE(coordinator.acceptIfNotOlder(snap(3, "three b")));
    EXPECT_FALSE(coordinator.acceptIfNotOlder(snap(2, "two")));
    EXPECT_EQ(coordinator.latestSnapshot(), snap(3, "three b"));
    EXPECT_TRUE(coordinator.holdsUnpersisted(snap(3, "three b")));
    // Revision and session match here, so the refusal shows that the text is compared too.
    EXPECT_FALSE(coordinator.holdsUnpersisted(snap(3, "three")));

    // A new session retires the old one for good.
    const QUuid next = QUuid::createUuid();
    ASSERT_TRUE(coordinator.activate(next));
    EXPECT_FALSE(coordinator.activate(session));
    EXPECT_EQ(coordinator.accept(snap(9, "late")), Acceptance::mismatch);

    // The 33rd retirement frees the first, which may then come back.
    QUuid current = next;
    // Activating next retired the first session, and each pass retires the one before it: 1 + 32
    // makes 33 retirements, one more than are remembered.
    for (int i = 0; i < 32; ++i) {
        current = QUuid::createUuid();
        ASSERT_TRUE(coordinator.activate(current));
    }
    EXPECT_FALSE(coordinator.retiredSessionIDs().contains(session));
    EXPECT_TRUE(coordinator.activate(session));
}

TEST_F(CoordinatorTest, TwoSnapshotsOneSaveOneRevision)
{
    coordinator.activate(session);
    coordinator.accept(snap(1, "first"));
    coordinator.accept(snap(2, "second"));
    ASSERT_TRUE(coordinator.persistLatest());
    // The history revision is asked for before the new body is applied, because afterwards the old
    // body would be gone from the note. "first" never reaches the sink, since the second snapshot
    // replaced it while staged.
    EXPECT_EQ(sink->calls, (QStringList { "revision", "apply:second", "commit" }));
    EXPECT_EQ(coordinator.lastPersistedMarkdown(), "second");
    EXPECT_EQ(coordinator.lastPersistedRevision(), 2u);
    EXPECT_FALSE(coordinator.persistLatest()); // nothing new

    // Unchanged text is nothing to persist either.
    coordinator.accept(snap(3, "second"));
    EXPECT_FALSE(coordinator.persistLatest());
}

TEST_F(CoordinatorTest, FailedSavesStayStagedAndAreReported)
{
    coordinator.activate(session);
    coordinator.accept(snap(4, "body"));
    // The next two commits fail and the third goes through.
    sink->failures = 2;
    EXPECT_FALSE(coordinator.persistLatest()->succeeded());
    // A newer body is restaged without a second history revision.
    coordinator.accept(snap(5, "newer"));
    EXPECT_FALSE(coordinator.persistLatest()->succeeded());
    EXPECT_EQ(coordinator.failureCount(), 2);
    EXPECT_TRUE(coordinator.persistLatest()->succeeded());
    EXPECT_EQ(coordinator.failureCount(), 0);
    // Three attempts, one history revision: the body before the first attempt is still the last
    // one stored, so the retries must not record it again.
    EXPECT_EQ(sink->count("revision"), 1);
    EXPECT_EQ(sink->calls,
        (QStringList { "revision", "apply:body", "commit:failed", "apply:newer", "commit:failed", "commit" }));

    QStringList events;
    for (const auto& r : log.records)
        events << r.metadata.value("event") + "/" + r.metadata.value("result") + "/" + r.metadata.value("attempt");
    // Each entry is event/result/attempt. A retry is logged before its save and carries no result,
    // hence the empty middle part; the attempt is the failure count plus one, so after two
    // failures the last save is attempt 3.
    EXPECT_EQ(events,
        (QStringList { "save/failure/1", "save_retry//2", "save/failure/2", "save_retry//3", "save/success/3" }));
    EXPECT_EQ(log.records[0].level, RemoteLogger::Level::error);
    EXPECT_EQ(log.records[0].category, RemoteLogger::Category::storage);
    EXPECT_EQ(log.records[4].level, RemoteLogger::Level::info);
    EXPECT_EQ(log.records[4].metadata.value("size_bucket"), "small");
    EXPECT_EQ(log.records[4].metadata.value("revision"), "5");
    EXPECT_TRUE(log.records[4].metadata.contains("duration_ms"));
}

TEST_F(CoordinatorTest, RemembersRecentBodiesAndExternalWrites)
{
    coordinator.activate(session);
    coordinator.accept(snap(1, "one"));
    coordinator.persistLatest();
    coordinator.accept(snap(2, "two"));
    coordinator.persistLatest();
    coordinator.accept(snap(3, "three"));
    coordinator.persistLatest();
    // "one" was stored two saves back, at revision 1.
    EXPECT_TRUE(coordinator.isAlreadyPersisted("one", 1));
    // A body stored at revision 1 covers requests at 1 or below. At revision 2 the same text is a
    // return to an older body and has to be saved again.
    EXPECT_TRUE(coordinator.isAlreadyPersisted("one", 0));
    EXPECT_FALSE(coordinator.isAlreadyPersisted("one", 2));
    // This is the body stored last, so its text matches whatever the revision.
    EXPECT_TRUE(coordinator.isAlreadyPersisted("three", 99));
    EXPECT_TRUE(coordinator.isAlreadyPersisted("stored", 0));

    coordinator.accept(snap(4, "pending"));
    // An outside write drops the staged "pending" as well; otherwise the next persistLatest would
    // overwrite the newer text.
    coordinator.markPersisted("written elsewhere");
    EXPECT_FALSE(coordinator.persistLatest());
    EXPECT_EQ(coordinator.lastPersistedMarkdown(), "written elsewhere");
}

// The sink over a real store file.
class BodySinkTest : public test::StoreFixture {
protected:
    struct SyncRequest {
        ModelContext* context;
        SyncTarget target;
    };

    void SetUp() override
    {
        container = open(100);
        note = makeNote("Plan");
        note->setUserNotes("old body");
        note->setUserNotesMarkdown(QString("old body"));
        // Starts as synced so that a test can see the save turn the status to local.
        note->setSyncStatusRaw("synced");
        context().insert(note);
        context().save();
    }

    ModelContext& context() { return container->mainContext(); }

    std::shared_ptr<ModelContextNoteBodySink> makeSink(bool screenshotMode)
    {
        ModelContextNoteBodySink::Options options;
        options.screenshotMode = screenshotMode;
        options.clock = &clock;
        // Records the request instead of running a round, keeping the context's address so a test
        // can check which context was passed.
        options.requestSync = [this](ModelContext& c, const SyncTarget& target) { syncs.push_back({ &c, target }); };
        return std::make_shared<ModelContextNoteBodySink>(note, context(), options);
    }

    // Reads the file itself rather than the context, so unsaved changes in the note don't show.
    // The fixture stores one note, so a column comes back as a list of one value.
    QStringList stored(const QString& column)
    {
        return test::sqliteFirstColumn(storePath(), QStringLiteral("SELECT %1 FROM ZNOTE").arg(column));
    }

    test::FakeClock clock;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    std::vector<SyncRequest> syncs;
};

TEST_F(BodySinkTest, SavesBothBodiesARevisionAndAsksForASync)
{
    test::RecordingLog log;
    NoteBodyPersistenceCoordinator coordinator("old body", makeSink(false), { &clock, log.sink() });
    const QUuid session = QUuid::createUuid();
    coordinator.activate(session);
    coordinator.accept({ session, 1, "# New\n\nbody" });
    ASSERT_TRUE(coordinator.persistLatest()->succeeded());

    EXPECT_EQ(stored("ZUSERNOTESMARKDOWN"), QStringList { "# New\n\nbody" });
    EXPECT_EQ(stored("ZUSERNOTES"), QStringList { "# New\n\nbody" });
    EXPECT_EQ(stored("ZSYNCSTATUSRAW"), QStringList { "local" });
    const auto revisions = NoteHistoryStore::revisions(note->id(), context());
    ASSERT_EQ(revisions.size(), 1u);
    // The revision holds the body from before the save, not the one just written.
    EXPECT_EQ(revisions[0]->userNotesMarkdown(), QString("old body"));
    EXPECT_EQ(revisions[0]->reasonRaw(), "bodySave");
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].context, &context());
    EXPECT_TRUE(syncs[0].target.isPersonal());
}

TEST_F(BodySinkTest, ScreenshotModeSavesWithoutSync)
{
    test::RecordingLog log; // the sink writes into it for the coordinator's life
    NoteBodyPersistenceCoordinator coordinator("old body", makeSink(true), { &clock, log.sink() });
    const QUuid session = QUuid::createUuid();
    coordinator.activate(session);
    coordinator.accept({ session, 1, "demo" });
    ASSERT_TRUE(coordinator.persistLatest()->succeeded());
    EXPECT_EQ(stored("ZUSERNOTES"), QStringList { "demo" });
    EXPECT_TRUE(syncs.empty());
}

TEST_F(BodySinkTest, ALockedStoreKeepsTheBodyStagedUntilTheRetry)
{
    test::RecordingLog log;
    NoteBodyPersistenceCoordinator coordinator("old body", makeSink(false), { &clock, log.sink() });
    const QUuid session = QUuid::createUuid();
    coordinator.activate(session);
    coordinator.accept({ session, 1, "kept safe" });

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the coordinator's save fails until
    // this second connection rolls back.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const PersistResult failed = coordinator.persistLatest();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->succeeded());
    EXPECT_TRUE(syncs.empty());
    EXPECT_EQ(note->userNotes(), "kept safe"); // staged in the note
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The note already says "kept safe" while the file still has the old body: the failed save
    // changed memory only.
    EXPECT_EQ(stored("ZUSERNOTES"), QStringList { "old body" });

    ASSERT_TRUE(coordinator.persistLatest()->succeeded());
    EXPECT_EQ(stored("ZUSERNOTES"), QStringList { "kept safe" });
    // The failed attempt left no extra revision behind, and a sync is asked for only once the save
    // has succeeded, so both counts are 1.
    EXPECT_EQ(NoteHistoryStore::revisions(note->id(), context()).size(), 1u);
    EXPECT_EQ(syncs.size(), 1u);
}

} // namespace
} // namespace corvane
