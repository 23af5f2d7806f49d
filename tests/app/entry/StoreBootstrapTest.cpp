/*
 * Runs the store bootstrap against a temporary support folder and checks what it leaves on disk,
 * in the result, in the log and in the defaults. Most cases prepare a file at storePath(), call
 * bootstrap().run() and then read the store, its mirror and the quarantined copies back through
 * SQLite or as raw bytes. The cases cover a first launch, the census, the failures that move a
 * store aside, the fatal stops and relocation. The fixed clock makes quarantine names predictable.
 * A result owns the open container, so a test that deletes the store files or needs a second
 * launch must release it first.
 */
#include "app/entry/StoreBootstrap.h"
#include "app/entry/StoreMirror.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndexer.h"
#include "core/sync/SyncClient.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TmpfsMount.h"

namespace corvane::test {

namespace {

const QString kDebugId = QStringLiteral("io.velbor.lumenscribe.debug");

// Adds a recording log, a fixed clock and a list of registered paths to the startup fixture. The
// bootstrap receives pointers and callbacks into these members, so it must not outlive the test
// object.
class StoreBootstrapTest : public StartupFixture {
protected:
    // Builds a bootstrap wired to the fixture. The mirror hook stays unset, so run() copies the
    // mirror itself, which the first-launch test depends on. The factory parameter lets a test
    // make a container open fail on demand.
    StoreBootstrap bootstrap(
        const QString& identifier = kDebugId, StoreBootstrap::ContainerFactory makeContainer = {})
    {
        StoreBootstrap::Options options;
        options.makeContainer = std::move(makeContainer);
        options.bundleIdentifier = identifier;
        options.applicationSupport = support();
        options.defaults = &defaults();
        options.log = log.sink();
        options.clock = &clock;
        // Both paths go into one flat list, so comparing it with a single store and mirror pair
        // also proves that the handler was registered once and in that argument order.
        options.registerTerminationHandler = [this](const QString& store, const QString& mirror) {
            registered.append(store);
            registered.append(mirror);
        };
        return StoreBootstrap(std::move(options));
    }

    // Plants two sync dates that a reset must remove, one global and one per workspace, and a
    // third key that must survive it. The third shares the "SyncClient." start, so a reset that
    // cleared everything under that start would be caught.
    void setWatermarks()
    {
        defaults().setDate(SyncClient::lastSyncTimestampKey, at(0));
        defaults().setDate(SyncClient::workspaceLastSyncTimestampPrefix + QStringLiteral("A1"), at(0));
        defaults().setString(QStringLiteral("SyncClient.other"), QStringLiteral("kept"));
    }
    void expectWatermarksGone()
    {
        EXPECT_FALSE(defaults().contains(SyncClient::lastSyncTimestampKey));
        EXPECT_FALSE(defaults().contains(SyncClient::workspaceLastSyncTimestampPrefix + QStringLiteral("A1")));
        EXPECT_TRUE(defaults().contains(QStringLiteral("SyncClient.other")));
    }

    // Side files are listed as entries of their own: a store moved aside with its log and shared
    // memory gives three names, not one.
    QStringList quarantined() const { return filesIn(storeFolder()).filter(QStringLiteral(".unopenable-")); }

    // Expects exactly one census in the log, so a test that launches twice must clear the records
    // in between. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value; value(0) then yields a default record instead of reading past an empty
    // list.
    const SentRecord census() const
    {
        const auto found = log.matching(QStringLiteral("Store census at open"));
        EXPECT_EQ(found.size(), 1);
        return found.value(0);
    }

    RecordingLog log;
    // Quarantine names are built from this moment: 19:27:45 UTC on 15 December 2026 becomes
    // "2026-12-15T19-27-45Z", with hyphens in place of the colons.
    FakeClock clock { QDateTime(QDate(2026, 12, 15), QTime(19, 27, 45), Qt::UTC) };
    QStringList registered;
};

TEST_F(StoreBootstrapTest, FirstLaunchCreatesTheStoreAndItsMirror)
{
    // The result stays alive to the end of the test because the log file checked below exists
    // beside the store while the container is open.
    StoreBootstrap::Result result = bootstrap().run();

    ASSERT_TRUE(result.container);
    EXPECT_EQ(result.store, storePath());
    EXPECT_EQ(result.mirror, mirrorPath());
    EXPECT_FALSE(result.startedFreshAfterQuarantine);
    EXPECT_EQ(registered, (QStringList { storePath(), mirrorPath() }));
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_TRUE(QFileInfo::exists(mirrorPath()));
    EXPECT_FALSE(QFileInfo::exists(storeFolder() + QStringLiteral("/StoreBackup")));
    EXPECT_TRUE(quarantined().isEmpty());

    // Guards front() below and expects at least two records: the recency decision, which comes
    // first, and the census.
    ASSERT_GE(log.records.size(), 2);
    EXPECT_EQ(log.records.front().metadata.value(QStringLiteral("store_decision")), QStringLiteral("no_candidates"));
    const SentRecord record = census();
    EXPECT_EQ(record.level, RemoteLogger::Level::info);
    EXPECT_EQ(record.category, RemoteLogger::Category::storage);
    EXPECT_EQ(record.metadata.value(QStringLiteral("live_notes")), QStringLiteral("0"));
    EXPECT_EQ(record.metadata.value(QStringLiteral("signed_in")), QStringLiteral("false"));
    // No flag was stored in the defaults, and an absent flag counts as an unclean shutdown.
    EXPECT_EQ(record.metadata.value(QStringLiteral("clean_shutdown")), QStringLiteral("false"));
    // The open container keeps a log beside the store; the census gives its size.
    const QFileInfo wal(storePath() + QStringLiteral("-wal"));
    ASSERT_TRUE(wal.exists());
    EXPECT_EQ(record.metadata.value(QStringLiteral("wal_bytes")), QString::number(wal.size()));
    EXPECT_GT(record.metadata.value(QStringLiteral("store_bytes")).toLongLong(), 0);
}

// A first launch makes the store whole: the text index's tables and
// triggers are there at once, as after any later launch.
TEST_F(StoreBootstrapTest, ANewStoreHasItsWholeSchemaAtOnce)
{
    // Each row joins type and name, for example "table Z_PENDINGNOTESEARCH", so one list
    // comparison covers tables, indexes and triggers alike.
    const QString schema = QStringLiteral("SELECT type || ' ' || name FROM sqlite_master ORDER BY type, name");
    {
        // The inner scope closes the first container before the schema is read and the second
        // launch begins.
        StoreBootstrap::Result first = bootstrap().run();
        ASSERT_TRUE(first.container);
    }
    const QStringList afterFirst = query(storePath(), schema);
    EXPECT_TRUE(afterFirst.contains(QStringLiteral("table Z_PENDINGNOTESEARCH")))
        << afterFirst.join(u'\n').toStdString();
    {
        StoreBootstrap::Result second = bootstrap().run();
        ASSERT_TRUE(second.container);
    }
    // On a complete store this call has nothing to add. Had the launches left out a table or
    // trigger of the index, it would appear now and the list would differ from the first one.
    StoreSchemaRepair::ensureTextIndex(storePath());
    EXPECT_EQ(query(storePath(), schema), afterFirst);
}

// An existing store without the index opens without building it: that is
// the indexer's work on a worker once the window is up.
TEST_F(StoreBootstrapTest, AStoreWithoutItsTextIndexOpensAndTheIndexerBuildsIt)
{
    writeStore(storePath(), 3);
    const QString tables = QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Z_PENDINGNOTESEARCH'");
    // Checks the starting point: if writeStore() made the index itself, the rest of the test would
    // prove nothing.
    ASSERT_EQ(query(storePath(), tables), QStringList { QStringLiteral("0") });

    StoreBootstrap::Result result = bootstrap().run();
    ASSERT_TRUE(result.container);
    EXPECT_EQ(query(storePath(), tables), QStringList { QStringLiteral("0") });

    StoreTextIndexer indexer(storePath());
    indexer.ensureIndex();
    // The index is built on a worker, so querying before it is idle would race with the build.
    indexer.waitUntilIdle();
    EXPECT_EQ(query(storePath(), tables), QStringList { QStringLiteral("1") });
    // The table is there but holds no rows, although the store has three notes: no work is left
    // pending.
    EXPECT_EQ(query(storePath(), QStringLiteral("SELECT COUNT(*) FROM Z_PENDINGNOTESEARCH")),
        QStringList { QStringLiteral("0") });
}

TEST_F(StoreBootstrapTest, CensusCountsNotesByDeletionAndWarnsASignedInUserWithNone)
{
    {
        // Creates the store with no notes, so the five inserted below are the whole count.
        writeStore(storePath(), 0);
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        ModelContext& context = container.mainContext();
        // Makes a note from its two deletion dates, which are what the census sorts by. An empty
        // deletedAt means live; a deletedAt with a request date counts as deleted with intent, and
        // one without it as deleted without intent.
        const auto add = [&](std::optional<QDateTime> deletedAt, std::optional<QDateTime> requestedAt) {
            auto note = std::make_shared<Note>();
            note->setTitle(QStringLiteral("n"));
            note->setSyncStatusRaw(QStringLiteral("local"));
            note->setDeletedAt(deletedAt);
            note->setDeleteRequestedAt(requestedAt);
            context.insert(note);
        };
        // Two live notes, one deleted with a request and two deleted without one, so the census
        // must report 2, 1 and 2. Counting every deleted note together would give 3 and fail.
        add({}, {});
        add({}, {});
        add(at(1), at(1));
        add(at(1), {});
        add(at(1), {});
        context.save();
    }
    // These three values feed the census fields clean_shutdown, signed_in and has_sync_watermark.
    // The stored email address is what makes the user count as signed in.
    defaults().setBool(QStringLiteral("clean_shutdown"), true);
    defaults().setString(QStringLiteral("corvane_user_email"), QStringLiteral("a@example.com"));
    defaults().setDate(SyncClient::lastSyncTimestampKey, at(0));

    StoreBootstrap::Result result = bootstrap().run();
    ASSERT_TRUE(result.container);
    // The backup taken before opening is gone once the store opened.
    EXPECT_FALSE(QFileInfo::exists(storeFolder() + QStringLiteral("/StoreBackup")));
    SentRecord record = census();
    EXPECT_EQ(record.level, RemoteLogger::Level::info);
    EXPECT_EQ(record.metadata.value(QStringLiteral("live_notes")), QStringLiteral("2"));
    EXPECT_EQ(record.metadata.value(QStringLiteral("deleted_with_intent")), QStringLiteral("1"));
    EXPECT_EQ(record.metadata.value(QStringLiteral("deleted_without_intent")), QStringLiteral("2"));
    EXPECT_EQ(record.metadata.value(QStringLiteral("clean_shutdown")), QStringLiteral("true"));
    EXPECT_EQ(record.metadata.value(QStringLiteral("signed_in")), QStringLiteral("true"));
    EXPECT_EQ(record.metadata.value(QStringLiteral("has_sync_watermark")), QStringLiteral("true"));

    // The same user with an empty store is worth a warning.
    result.container.reset();
    // The mirror has to go as well: with the store missing and a mirror present, the launch would
    // restore the mirror and the census would count its notes again.
    StoreRelocation::removeStoreFiles(storePath());
    StoreRelocation::removeStoreFiles(mirrorPath());
    // Drops the first launch's census, since census() accepts only one.
    log.records.clear();
    bootstrap().run();
    record = census();
    // Zero live notes alone is no warning: the first-launch test has the same count at info level
    // because nobody is signed in there.
    EXPECT_EQ(record.level, RemoteLogger::Level::warning);
    EXPECT_EQ(record.metadata.value(QStringLiteral("live_notes")), QStringLiteral("0"));
}

TEST_F(StoreBootstrapTest, RepairFailureMovesTheStoreAndSideFilesAsideAndStartsFresh)
{
    // 4096 bytes of 'x' have no SQLite header, so the launch already fails at the schema repair,
    // before a container is tried.
    writeBytes(storePath(), QByteArray(4096, 'x'));
    writeBytes(storePath() + QStringLiteral("-wal"), QByteArray("wal bytes"));
    writeBytes(storePath() + QStringLiteral("-shm"), QByteArray("shm bytes"));
    setWatermarks();

    StoreBootstrap::Result result = bootstrap().run();

    ASSERT_TRUE(result.container);
    EXPECT_TRUE(result.startedFreshAfterQuarantine);
    const QString stamp = QStringLiteral("default.store.unopenable-2026-12-15T19-27-45Z");
    // The suffix of a side file follows the stamp, so SQLite still finds the log and shared memory
    // under the moved store's name.
    EXPECT_EQ(quarantined(), (QStringList { stamp, stamp + QStringLiteral("-shm"), stamp + QStringLiteral("-wal") }));
    EXPECT_EQ(readBytes(storeFolder() + QLatin1Char('/') + stamp), QByteArray(4096, 'x'));
    EXPECT_EQ(readBytes(storeFolder() + QLatin1Char('/') + stamp + QStringLiteral("-wal")), QByteArray("wal bytes"));
    // The usual path now holds a new store with the notes table in place and no rows.
    EXPECT_EQ(query(storePath(), QStringLiteral("SELECT COUNT(*) FROM ZNOTE")), QStringList { QStringLiteral("0") });
    // The sync dates describe the store that was moved aside, so they must not stay behind to
    // describe the empty one.
    expectWatermarksGone();

    const auto repair = log.matching(QStringLiteral("Persistence schema repair failed"));
    ASSERT_EQ(repair.size(), 1);
    EXPECT_EQ(repair.front().level, RemoteLogger::Level::error);
    EXPECT_EQ(repair.front().metadata.value(QStringLiteral("store_exists")), QStringLiteral("true"));
    // The backup was taken before the repair began and is still there when the failure is logged.
    // The record names its folder only, not the full path.
    EXPECT_EQ(repair.front().metadata.value(QStringLiteral("backup_exists")), QStringLiteral("true"));
    EXPECT_EQ(repair.front().metadata.value(QStringLiteral("backup_path")), QStringLiteral("StoreBackup"));
    EXPECT_FALSE(repair.front().metadata.value(QStringLiteral("error")).isEmpty());
    const auto moved = log.matching(QStringLiteral("Persistence store quarantined"));
    ASSERT_EQ(moved.size(), 1);
    // The whole map is compared, so an extra or missing field fails the test as well as a wrong
    // value.
    EXPECT_EQ(moved.front().metadata,
        (RemoteLogger::Metadata { { QStringLiteral("reason"), QStringLiteral("schema_repair") },
            { QStringLiteral("quarantined_to"), stamp },
            { QStringLiteral("watermarks_reset"), QStringLiteral("true") } }));
}

TEST_F(StoreBootstrapTest, ContainerFailureQuarantinesOpensFreshAndKeepsTheBackup)
{
    // Another application's database where the store belongs.
    QDir().mkpath(storeFolder());
    // This is a valid SQLite file, so unlike the block of 'x' bytes it gets past the schema repair
    // and fails only when the container opens it. That is why the reason below is
    // "container_open".
    exec(storePath(), QStringLiteral("CREATE TABLE ZOTHER (Z_PK INTEGER PRIMARY KEY); INSERT INTO ZOTHER VALUES (1);"));
    setWatermarks();

    StoreBootstrap::Result result = bootstrap().run();

    ASSERT_TRUE(result.container);
    EXPECT_TRUE(result.startedFreshAfterQuarantine);
    ASSERT_EQ(quarantined().size(), 1);
    // Reading the row back shows that the other application's data was moved whole, not altered by
    // the failed open.
    EXPECT_EQ(
        query(storeFolder() + QLatin1Char('/') + quarantined().front(), QStringLiteral("SELECT COUNT(*) FROM ZOTHER")),
        QStringList { QStringLiteral("1") });
    // A backup is removed once the store it was taken from has opened. Here that store never did,
    // so the copy stays even though the fresh one opened.
    EXPECT_TRUE(QFileInfo::exists(storeFolder() + QStringLiteral("/StoreBackup/default.store")));
    EXPECT_EQ(log.matching(QStringLiteral("Persistence migration failed")).size(), 1);
    EXPECT_EQ(
        log.matching(QStringLiteral("Persistence store quarantined")).value(0).metadata.value(QStringLiteral("reason")),
        QStringLiteral("container_open"));
    expectWatermarksGone();
    // No mirror existed, so the fresh store may have one, at quit too.
    EXPECT_TRUE(QFileInfo::exists(mirrorPath()));
    EXPECT_FALSE(result.preserveMirror);
}

// The backup is a full copy of the store: it is taken when opening will
// write to the file, and skipped when the file is already as this build
// leaves it. A first open that fails keeps the backup, which shows whether
// one was taken.
TEST_F(StoreBootstrapTest, BackupIsTakenOnlyWhenOpeningChangesTheStore)
{
    struct Case {
        const char* name;
        const char* change; // SQL run on a store two launches have opened; empty for none
        bool backedUp;
    };
    // Adding back a missing column writes to the file, and so does leaving the rollback journal,
    // because SQLite records write-ahead logging in the database header. The other two rows need
    // no write while opening.
    const Case cases[] = {
        { "opened before", "", false },
        { "a repaired column missing", "ALTER TABLE ZNOTEFOLDER DROP COLUMN ZSCOPERAW", true },
        // The indexer brings the text index in order after the launch.
        { "text index trigger missing", "DROP TRIGGER Z_NOTESEARCH_INSERT", false },
        { "rollback journal", "PRAGMA journal_mode = DELETE", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing. A leftover mirror could be restored over the new store,
        // and a leftover StoreBackup would make the next case look backed up.
        StoreRelocation::removeStoreFiles(storePath());
        StoreRelocation::removeStoreFiles(mirrorPath());
        QDir(storeFolder()).removeRecursively();
        // Opened twice, as by two launches.
        bootstrap().run();
        bootstrap().run();
        // An empty string begins with the terminating zero, so the case without a change runs no
        // SQL.
        if (*c.change)
            exec(storePath(), QString::fromLatin1(c.change));

        // Counts container opens. The first call sees 0 and throws, which keeps any backup on
        // disk; the second sees 1 and returns a real container, so the launch can finish with a
        // fresh store.
        int attempts = 0;
        StoreBootstrap::Result result
            = bootstrap(kDebugId, [&attempts](const ModelConfiguration& configuration) {
                  if (attempts++ == 0)
                      throw std::runtime_error("refused");
                  return std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
              }).run();
        ASSERT_TRUE(result.container);
        EXPECT_EQ(QFileInfo::exists(storeFolder() + QStringLiteral("/StoreBackup/default.store")), c.backedUp);
    }
}

// The application takes the launch mirror on a worker through the hook;
// the bootstrap hands it the settled paths and copies nothing itself.
TEST_F(StoreBootstrapTest, MirrorHookTakesTheLaunchMirror)
{
    QStringList mirrored;
    // The options are filled in by hand because bootstrap() offers no way to set the mirror hook.
    StoreBootstrap::Options options;
    options.bundleIdentifier = kDebugId;
    options.applicationSupport = support();
    options.defaults = &defaults();
    options.log = log.sink();
    options.clock = &clock;
    options.mirror = [&mirrored](const QString& store, const QString& mirror) { mirrored << store << mirror; };
    StoreBootstrap::Result result = StoreBootstrap(std::move(options)).run();

    ASSERT_TRUE(result.container);
    // One pair in the list means one call, with the store first and the mirror second.
    EXPECT_EQ(mirrored, (QStringList { storePath(), mirrorPath() }));
    EXPECT_FALSE(QFileInfo::exists(mirrorPath()));
}

TEST_F(StoreBootstrapTest, AFreshStoreNeverOverwritesAnExistingMirror)
{
    writeStore(mirrorPath(), 2, QStringLiteral("Mirror"));
    // The damaged store is dated ten minutes after the mirror, so the recency check keeps it and
    // the launch reaches the quarantine. With the dates reversed the mirror would be restored
    // first and nothing would be quarantined.
    setModified(mirrorPath(), at(0));
    writeBytes(storePath(), QByteArray(4096, 'x'));
    setModified(storePath(), at(10));

    StoreBootstrap::Result result = bootstrap().run();

    ASSERT_TRUE(result.startedFreshAfterQuarantine);
    EXPECT_EQ(titles(mirrorPath()), (QStringList { QStringLiteral("Mirror 0"), QStringLiteral("Mirror 1") }));
    // Carries the decision beyond the launch: the mirror must also be left alone at quit. Where no
    // mirror existed, as in the container failure test, the flag is false.
    EXPECT_TRUE(result.preserveMirror);
}

TEST_F(StoreBootstrapTest, ContainerFailureWithNothingOnDiskStopsWithThePath)
{
    // The store's folder cannot be made: a file holds its name.
    writeBytes(storeFolder(), QByteArray("not a folder"));

    // A try block is used instead of EXPECT_THROW because the text of the error is checked too.
    try {
        bootstrap().run();
        FAIL() << "the bootstrap went on without a store";
    } catch (const StoreBootstrapFatalError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("The original is at ") + storePath() + QLatin1Char('.')))
            << error.message().toStdString();
    }
    // The log is flushed once before the error leaves run(), so the records of a launch that stops
    // are not left waiting.
    EXPECT_EQ(log.flushes, 1);
    EXPECT_TRUE(log.matching(QStringLiteral("Persistence store quarantined")).isEmpty());
}

// A library on a folder that cannot be written (here a read-only mount, which
// holds for root as well): the message names the folder and the cause, and
// the store stays as it was.
TEST_F(StoreBootstrapTest, AReadOnlyFolderIsNamedAsTheCause)
{
    TmpfsMount mount(storeFolder(), 8 * 1024 * 1024);
    // Mounting needs rights that a test machine may not grant, so the test is skipped there
    // instead of failing.
    if (!mount.isMounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << mount.failure().toStdString();
    // The store has to be written before the mount turns read-only.
    writeStore(storePath(), 2);
    ASSERT_TRUE(mount.setReadOnly(true));

    try {
        bootstrap().run();
        FAIL() << "the bootstrap went on without a store";
    } catch (const StoreBootstrapFatalError& error) {
        // Only the start and the end of the message are pinned: the folder and cause first, the
        // store's path last. The wording between them may change.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The folder ") + storeFolder()
            + QStringLiteral(" is read-only, so the notes store in it cannot be repaired or replaced. ")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(storePath() + QLatin1Char('.'))) << error.message().toStdString();
    }
    // Reading a store through SQLite can create side files next to it, so the mount is made
    // writable again before the notes are checked.
    ASSERT_TRUE(mount.setReadOnly(false));
    EXPECT_EQ(titles(storePath()), (QStringList { QStringLiteral("Note 0"), QStringLiteral("Note 1") }));
}

TEST_F(StoreBootstrapTest, TableVerificationFailureRebuildsTheStoreWithoutMirroringIt)
{
    writeStore(storePath(), 1);
    // A damaged page where the revisions table starts: the file opens, the
    // notes table reads, the revisions table does not.
    exec(storePath(), QStringLiteral("PRAGMA journal_mode = DELETE"));
    // The root page is where the table's b-tree begins; damaging it makes that one table
    // unreadable and leaves the others alone.
    const QStringList root
        = query(storePath(), QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'ZNOTEREVISION'"));
    const QStringList pageSize = query(storePath(), QStringLiteral("PRAGMA page_size"));
    ASSERT_EQ(root.size(), 1);
    // With a log still present, SQLite could read an intact copy of the page from it and the
    // damage would go unnoticed.
    ASSERT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-wal")));
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1, so page n starts at (n - 1) times the page size: root page
        // 5 with 4096-byte pages starts at byte 16384.
        file.seek((root.front().toLongLong() - 1) * pageSize.front().toLongLong());
        // 0x7f is not a valid b-tree page type, so SQLite reports the page as corrupt when the
        // table is read.
        file.write(QByteArray(pageSize.front().toInt(), char(0x7f)));
    }

    StoreBootstrap::Result result = bootstrap().run();

    ASSERT_TRUE(result.container);
    EXPECT_TRUE(result.startedFreshAfterQuarantine);
    EXPECT_EQ(log.matching(QStringLiteral("Persistence table verification failed")).size(), 1);
    EXPECT_EQ(
        log.matching(QStringLiteral("Persistence store quarantined")).value(0).metadata.value(QStringLiteral("reason")),
        QStringLiteral("table_verification"));
    // The main file's name ends with the Z of the stamp. The pattern leaves out names ending in
    // -wal or -shm, so exactly one store was moved.
    ASSERT_EQ(quarantined().filter(QRegularExpression(QStringLiteral("Z$"))).size(), 1);
    // The note's own table still read: the note is back in the rebuilt store.
    EXPECT_EQ(query(storePath(), QStringLiteral("SELECT COUNT(*) FROM ZNOTE")), QStringList { QStringLiteral("1") });
    ASSERT_TRUE(result.recovery);
    EXPECT_EQ(result.recovery->notesFromFile, 1);
    EXPECT_FALSE(QFileInfo::exists(mirrorPath()));
}

TEST_F(StoreBootstrapTest, QuarantineNamesAreUniqueWithinOneSecond)
{
    StoreBootstrap boot = bootstrap();
    // With no file at the path there is nothing to move, and the call reports that with a false
    // result.
    EXPECT_FALSE(boot.quarantineStore(storePath(), StoreBootstrap::containerOpenReason));

    writeBytes(storePath(), QByteArray("first"));
    writeBytes(storePath() + QStringLiteral("-wal"), QByteArray("first wal"));
    ASSERT_TRUE(boot.quarantineStore(storePath(), StoreBootstrap::schemaRepairReason));
    writeBytes(storePath(), QByteArray("second"));
    // The clock has not advanced, so this move gets the same stamp as the first. The name is
    // taken, and "-2" is added rather than the first copy being overwritten. The first move took
    // the log with it, so the second has none.
    ASSERT_TRUE(boot.quarantineStore(storePath(), StoreBootstrap::containerOpenReason));

    const QString stamp = QStringLiteral("default.store.unopenable-2026-12-15T19-27-45Z");
    EXPECT_EQ(quarantined(), (QStringList { stamp, stamp + QStringLiteral("-2"), stamp + QStringLiteral("-wal") }));
    EXPECT_EQ(readBytes(storeFolder() + QLatin1Char('/') + stamp), QByteArray("first"));
    EXPECT_EQ(readBytes(storeFolder() + QLatin1Char('/') + stamp + QStringLiteral("-2")), QByteArray("second"));
}

TEST_F(StoreBootstrapTest, ALegacyReleaseStoreIsRelocatedAndTheWatermarksReset)
{
    // The old location is directly in the support folder; the release identifier puts the new one
    // in a subfolder of that name. storePath() is not used here, and the test goes by
    // result.store.
    const QString legacy = support() + QStringLiteral("/default.store");
    writeStore(legacy, 2, QStringLiteral("Legacy"));
    setWatermarks();

    StoreBootstrap::Result result = bootstrap(QStringLiteral("io.velbor.lumenscribe")).run();

    EXPECT_EQ(result.store, support() + QStringLiteral("/io.velbor.lumenscribe/default.store"));
    // Closes the container before the relocated file is read.
    result.container.reset();
    EXPECT_EQ(titles(result.store), (QStringList { QStringLiteral("Legacy 0"), QStringLiteral("Legacy 1") }));
    expectWatermarksGone();
    const auto relocated = log.matching(QStringLiteral("Persistence store relocated"));
    ASSERT_EQ(relocated.size(), 1);
    EXPECT_EQ(relocated.front().level, RemoteLogger::Level::warning);
    EXPECT_EQ(relocated.front().metadata.value(QStringLiteral("relocation_outcome")), QStringLiteral("copied"));
    EXPECT_EQ(relocated.front().metadata.value(QStringLiteral("watermarks_reset")), QStringLiteral("true"));
    // The legacy file is left as it was.
    EXPECT_EQ(titles(legacy), (QStringList { QStringLiteral("Legacy 0"), QStringLiteral("Legacy 1") }));
}

} // namespace

} // namespace corvane::test
