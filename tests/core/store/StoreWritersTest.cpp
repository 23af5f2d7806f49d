// Two writers on one store file: the write lock, and commits of another
// process seen by a context with unsaved edits of its own.
#include "tests/core/store/StoreFileFixtures.h"
#include "tests/core/store/StoreFixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <thread>

namespace corvane::test {
namespace {

class StoreWriters : public StoreFixture {
protected:
    // Another connection takes the write lock and keeps it.
    struct LockHolder {
        explicit LockHolder(const QString& path)
            : db(path)
        {
            db.exec("BEGIN IMMEDIATE");
        }
        void release() { db.exec("COMMIT"); }
        TestDatabase db;
    };

    // Runs DISABLED_OtherProcessWrites below in a process of its own and
    // returns its exit code.
    int writeInAnotherProcess(const QString& action, const QUuid& id) const
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_TEST_STORE"), storePath());
        env.insert(QStringLiteral("CORVANE_TEST_ACTION"), action);
        env.insert(QStringLiteral("CORVANE_TEST_NOTE"), id.toString());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=StoreWriters.DISABLED_OtherProcessWrites") });
        if (!child.waitForFinished(30000))
            return -1;
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
};

// The other process of the tests above, as corvane-mcp would be: renames
// the note and adds one, or deletes the note.
TEST_F(StoreWriters, DISABLED_OtherProcessWrites)
{
    ModelContainer store(CorvaneModelSchema::schema(), ModelConfiguration::file(qEnvironmentVariable("CORVANE_TEST_STORE")));
    ModelContext& context = store.mainContext();
    FetchDescriptor<Note> byId;
    byId.predicate = Where(QStringLiteral("id")) == QUuid::fromString(qEnvironmentVariable("CORVANE_TEST_NOTE"));
    const auto found = context.fetch(byId);
    ASSERT_EQ(found.size(), 1u);
    if (qEnvironmentVariable("CORVANE_TEST_ACTION") == QStringLiteral("delete")) {
        context.deleteObject(found[0]);
    } else {
        found[0]->setTitle(QStringLiteral("renamed elsewhere"));
        context.insert(makeNote(QStringLiteral("from corvane-mcp")));
    }
    context.save();
}

TEST_F(StoreWriters, ASaveThatCannotGetTheLockThrowsTheBusyCodeAndKeepsItsChanges)
{
    auto container = open(150);
    ModelContext& context = container->mainContext();
    auto note = makeNote(QStringLiteral("saved"));
    context.insert(note);
    context.save();

    note->setTitle(QStringLiteral("edited"));
    auto added = makeNote(QStringLiteral("added"));
    context.insert(added);
    addRecording(added, QStringLiteral("words"));

    LockHolder holder(storePath());
    try {
        context.save();
        ADD_FAILURE() << "saved while another connection held the lock";
    } catch (const PersistenceError& error) {
        EXPECT_TRUE(error.isBusyOrLocked());
        EXPECT_EQ(error.sqliteCode(), SQLITE_BUSY);
        EXPECT_EQ(error.userInfo().value(PersistenceError::storePathKey).toString(), storePath());
    }
    // Everything pending is still pending, and the objects still unsaved.
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(context.insertedModels().size(), 3u);
    EXPECT_EQ(context.changedModels().size(), 1u);
    EXPECT_TRUE(added->isInserted());
    EXPECT_EQ(note->title(), QStringLiteral("edited"));
    holder.release();

    context.save();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY Z_PK")), (QStringList { "edited", "added" }));
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZLOCALTRANSCRIPTION")), QStringList { "1" });
}

TEST_F(StoreWriters, ASaveWaitsForALockFreedWithinTheTimeOut)
{
    auto container = open(5000);
    ModelContext& context = container->mainContext();
    context.insert(makeNote(QStringLiteral("waited")));

    LockHolder holder(storePath());
    // SQLite's busy wait cannot be driven by a clock; a short real hold is the test.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.release();
    });
    EXPECT_NO_THROW(context.save());
    releaser.join();
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE")), QStringList { "waited" });
}

TEST_F(StoreWriters, AnotherProcessesCommitIsSeenAndOurUnsavedEditSurvives)
{
    auto container = open();
    ModelContext& context = container->mainContext();
    auto note = makeNote(QStringLiteral("shared"));
    context.insert(note);
    context.save();
    const QUuid id = note->id();

    // Our unsaved edit of one field...
    note->setUserNotes(QStringLiteral("typed here, not saved"));
    int titleChanges = 0;
    auto token = note->observe(Note::Title, [&] { ++titleChanges; });
    int merged = 0;
    QObject::connect(&context, &ModelContext::storeChangesMerged, &context, [&] { ++merged; });

    // ...while another process renames the note and adds one.
    ASSERT_EQ(writeInAnotherProcess(QStringLiteral("rename and add"), id), 0);

    FetchDescriptor<Note> all;
    all.sortBy = { { QStringLiteral("title"), SortOrder::Forward } };
    const auto notes = context.fetch(all);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->title(), QStringLiteral("from corvane-mcp"));
    EXPECT_EQ(notes[1], note);
    EXPECT_EQ(note->title(), QStringLiteral("renamed elsewhere"));
    EXPECT_EQ(note->userNotes(), QStringLiteral("typed here, not saved"));
    EXPECT_EQ(titleChanges, 1);
    EXPECT_EQ(merged, 1);

    // Saving ours keeps theirs.
    context.save();
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE || ' / ' || ZUSERNOTES FROM ZNOTE WHERE ZTITLE LIKE 'renamed%'")),
        QStringList { "renamed elsewhere / typed here, not saved" });

    // A row the other process deletes leaves this context too.
    ASSERT_EQ(writeInAnotherProcess(QStringLiteral("delete"), id), 0);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Note> {}), 1);
    EXPECT_TRUE(note->PersistentModel::isDeleted());
}

TEST_F(StoreWriters, TheDataVersionMovesOnlyForOtherConnectionsCommits)
{
    auto container = open();
    auto other = open();
    ModelContext& context = container->mainContext();
    auto elsewhere = other->makeContext();

    const qint64 start = context.storeDataVersion();
    context.insert(makeNote(QStringLiteral("ours")));
    context.save();
    EXPECT_EQ(context.storeDataVersion(), start);

    elsewhere->insert(makeNote(QStringLiteral("theirs")));
    elsewhere->save();
    const qint64 moved = context.storeDataVersion();
    EXPECT_NE(moved, start);
    EXPECT_EQ(context.storeDataVersion(), moved);
}

} // namespace
} // namespace corvane::test
