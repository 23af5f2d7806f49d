/*
 * Checks the two directions of copying between the store and its mirror: restoreStoreByRecency()
 * brings the mirror back over a missing or older store, and mirrorStore() refreshes the mirror
 * from the store. Both decide by file dates, so the tests set those by hand with setModified().
 * The copy carries its source's date, which keeps the two directions from undoing each other.
 * Further tests mirror a store while a thread writes to it and check how side files are replaced.
 */
#include "app/entry/StoreMirror.h"
#include "core/store/SQLiteStoreFile.h"
#include "tests/app/entry/StartupFixture.h"

#include <atomic>
#include <thread>

namespace corvane::test {

namespace {

class StoreMirrorTest : public StartupFixture {
protected:
    QString wal(const QString& path) const { return path + QStringLiteral("-wal"); }
    QString shm(const QString& path) const { return path + QStringLiteral("-shm"); }
};

// Which files exist before the launch, and their dates in minutes.
struct RecencyCase {
    // Unset dates mean that the file does not exist. The last two fields say whether the decision
    // is logged as a warning and whether the store must end up with the mirror's contents.
    const char* name;
    std::optional<int> storeMain;
    std::optional<int> storeWal;
    std::optional<int> mirrorMain;
    StoreMirror::Decision decision;
    bool warning;
    bool storeHoldsMirrorNotes;
};

class RecencyDecisions : public StoreMirrorTest, public ::testing::WithParamInterface<RecencyCase> { };

TEST_P(RecencyDecisions, DecidesLogsAndCopiesOnlyOnRestore)
{
    const RecencyCase& c = GetParam();
    if (c.storeMain) {
        writeStore(storePath(), 1, QStringLiteral("Store"));
        setModified(storePath(), at(*c.storeMain));
    }
    if (c.storeWal) {
        // The log is empty because only its presence and date matter to the decision.
        writeBytes(wal(storePath()), QByteArray());
        setModified(wal(storePath()), at(*c.storeWal));
    }
    if (c.mirrorMain) {
        writeStore(mirrorPath(), 2, QStringLiteral("Mirror"));
        setModified(mirrorPath(), at(*c.mirrorMain));
    }
    // Kept so that a store that is not replaced can be compared byte for byte afterwards.
    const QByteArray storeBefore = readBytes(storePath());

    RecordingLog log;
    EXPECT_EQ(StoreMirror::restoreStoreByRecency(storePath(), mirrorPath(), log.sink()), c.decision);

    ASSERT_EQ(log.records.size(), 1);
    const SentRecord& record = log.records.front();
    EXPECT_EQ(record.level, c.warning ? RemoteLogger::Level::warning : RemoteLogger::Level::info);
    EXPECT_EQ(record.category, RemoteLogger::Category::storage);
    EXPECT_TRUE(record.message.startsWith(QStringLiteral("Persistence")));
    // store_source says whether a mirror exists, not whether it was used: it is "mirror" even when
    // the newer store is kept.
    const RemoteLogger::Metadata expected {
        { QStringLiteral("store_decision"), toRaw(c.decision) },
        { QStringLiteral("store_source"), c.mirrorMain ? QStringLiteral("mirror") : QStringLiteral("none") },
        { QStringLiteral("primary_exists"),
            (c.storeMain || c.storeWal) ? QStringLiteral("true") : QStringLiteral("false") },
        { QStringLiteral("primary_has_wal"), c.storeWal ? QStringLiteral("true") : QStringLiteral("false") },
    };
    EXPECT_EQ(record.metadata, expected);

    if (c.storeHoldsMirrorNotes) {
        // The old store's log must go, since it belongs to the replaced file and not to the copy.
        EXPECT_FALSE(QFileInfo::exists(wal(storePath())));
        // The copy keeps the mirror's date, so the next launch sees them as equal.
        EXPECT_EQ(StoreMirror::fileModificationDate(storePath()), at(*c.mirrorMain));
        EXPECT_EQ(titles(storePath()), (QStringList { QStringLiteral("Mirror 0"), QStringLiteral("Mirror 1") }));
    } else if (c.storeMain) {
        EXPECT_EQ(readBytes(storePath()), storeBefore);
    } else {
        // With neither file present, the check must not create an empty store.
        EXPECT_FALSE(QFileInfo::exists(storePath()));
    }
}

// The store's age is that of its newest file, log included. With the main file at 0, the log at 10
// and the mirror at 10 the ages are equal, so the mirror is not restored although it is newer than
// the main file; that case is logged as suppressed. Without the log, a store at 5 against a mirror
// at 10 is restored.
INSTANTIATE_TEST_SUITE_P(Table, RecencyDecisions,
    ::testing::Values(RecencyCase { "NoStoreNoMirror", {}, {}, {}, StoreMirror::Decision::noCandidates, false, false },
        RecencyCase { "StoreMissingMirrorPresent", {}, {}, 5, StoreMirror::Decision::restore, true, true },
        RecencyCase { "StoreOnlyNoMirror", 5, {}, {}, StoreMirror::Decision::noCandidates, false, false },
        RecencyCase { "EqualDatesMirrorMainNewer", 0, 10, 10, StoreMirror::Decision::suppressed, true, false },
        RecencyCase { "EqualDatesEqualMain", 10, {}, 10, StoreMirror::Decision::keepPrimary, false, false },
        RecencyCase { "StoreNewer", 10, {}, 5, StoreMirror::Decision::keepPrimary, false, false },
        RecencyCase { "MirrorNewer", 5, {}, 10, StoreMirror::Decision::restore, true, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreMirrorTest, MirrorCopiesTheStoreDropsStaleSideFilesAndCarriesTheStoreDate)
{
    writeStore(storePath(), 3, QStringLiteral("Store"));
    setModified(storePath(), at(30));
    // A mirror from another store, with a log and shared memory of its own.
    writeStore(mirrorPath(), 1, QStringLiteral("Old"));
    writeBytes(wal(mirrorPath()), QByteArray("stale log"));
    writeBytes(shm(mirrorPath()), QByteArray("stale shm"));
    // The mirror and its side files are dated before the store's 30 minutes; a newer mirror would
    // be left alone.
    setModified(mirrorPath(), at(0));
    setModified(wal(mirrorPath()), at(0));
    setModified(shm(mirrorPath()), at(0));

    EXPECT_EQ(StoreMirror::mirrorStore(storePath(), mirrorPath()), StoreMirror::MirrorOutcome::mirrored);

    // A log left from the earlier mirror would sit beside a main file it does not belong to.
    EXPECT_FALSE(QFileInfo::exists(wal(mirrorPath())));
    EXPECT_FALSE(QFileInfo::exists(shm(mirrorPath())));
    EXPECT_EQ(query(mirrorPath(), QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    EXPECT_EQ(titles(mirrorPath()),
        (QStringList { QStringLiteral("Store 0"), QStringLiteral("Store 1"), QStringLiteral("Store 2") }));
    // Dated with the time of copying instead, the mirror would look newer than the store and be
    // restored over it at the next launch.
    EXPECT_EQ(StoreMirror::fileModificationDate(mirrorPath()), at(30));
    // The mirror is the only file left in its folder, so the copy leaves no temporary file behind.
    EXPECT_TRUE(filesIn(QFileInfo(mirrorPath()).absolutePath()) == QStringList { QStringLiteral("Corvane.store") });

    // An unchanged store and its fresh mirror are equally new: the next launch keeps the store.
    RecordingLog log;
    EXPECT_EQ(
        StoreMirror::restoreStoreByRecency(storePath(), mirrorPath(), log.sink()), StoreMirror::Decision::keepPrimary);
}

TEST_F(StoreMirrorTest, MirrorLeavesANewerMirrorAloneAndNeedsAStore)
{
    // Without a store there is nothing to copy, and no empty mirror may appear.
    EXPECT_EQ(StoreMirror::mirrorStore(storePath(), mirrorPath()), StoreMirror::MirrorOutcome::noStore);
    EXPECT_FALSE(QFileInfo::exists(mirrorPath()));

    writeStore(storePath(), 1, QStringLiteral("Store"));
    setModified(storePath(), at(0));
    writeStore(mirrorPath(), 2, QStringLiteral("Mirror"));
    setModified(mirrorPath(), at(10));
    const QByteArray before = readBytes(mirrorPath());

    // The store is dated 0 and the mirror 10, so copying would replace newer notes with older
    // ones.
    EXPECT_EQ(StoreMirror::mirrorStore(storePath(), mirrorPath()), StoreMirror::MirrorOutcome::storeOlder);
    EXPECT_EQ(readBytes(mirrorPath()), before);
}

TEST_F(StoreMirrorTest, MirrorOfAStoreBeingWrittenIsConsistent)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    std::thread writer([&] {
        // The writer thread creates a context of its own from the shared container, and the
        // context ends with the thread.
        std::unique_ptr<ModelContext> context = container.makeContext();
        while (!stop.load()) {
            for (int i = 0; i < 20; ++i) {
                auto note = std::make_shared<Note>();
                note->setTitle(QStringLiteral("Busy %1").arg(written.load()));
                note->setUserNotes(QString(500, QLatin1Char('x')));
                note->setSyncStatusRaw(QStringLiteral("local"));
                context->insert(note);
            }
            try {
                context->save();
                // Raised only after a successful save, so the number never exceeds the notes
                // already committed. A failed save is rolled back and the loop goes on with a new
                // batch.
                written += 20;
            } catch (const PersistenceError&) {
                context->rollback();
            }
        }
    });
    // Waits for at least ten saved batches of 20, so the first copy already meets a store with
    // content and an active writer.
    while (written.load() < 200)
        std::this_thread::yield();

    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(StoreMirror::mirrorStore(storePath(), mirrorPath()), StoreMirror::MirrorOutcome::mirrored);
        EXPECT_EQ(query(mirrorPath(), QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
        const QStringList count = query(mirrorPath(), QStringLiteral("SELECT COUNT(*) FROM ZNOTE"));
        ASSERT_EQ(count.size(), 1);
        // The writer keeps adding notes, so the exact count is unknown; the 200 saved before the
        // first round are the lower limit for each copy.
        EXPECT_GE(count.front().toInt(), 200);
        EXPECT_FALSE(QFileInfo::exists(wal(mirrorPath())));
    }
    stop = true;
    // The thread must end before the container and the counters it uses go out of scope.
    writer.join();
}

TEST_F(StoreMirrorTest, CopyStoreFilesRemovesSideFilesTheSourceLacks)
{
    const QString from = support() + QStringLiteral("/from/a.store");
    const QString to = support() + QStringLiteral("/to/b.store");
    writeBytes(from, QByteArray("main"));
    writeBytes(to, QByteArray("old main"));
    writeBytes(wal(to), QByteArray("old wal"));
    // The folder already exists here, since a file was just written into it, and the call has to
    // accept that.
    StoreMirror::ensureParentDirectory(to);

    StoreMirror::copyStoreFiles(from, to);
    EXPECT_EQ(readBytes(to), QByteArray("main"));
    EXPECT_FALSE(QFileInfo::exists(wal(to)));

    // A candidate must exist and must be a different file from the destination. The three calls
    // cover a usable source, the same path twice and a source that is missing.
    EXPECT_TRUE(StoreMirror::isRestoreCandidate(from, to));
    EXPECT_FALSE(StoreMirror::isRestoreCandidate(to, to));
    EXPECT_FALSE(StoreMirror::isRestoreCandidate(support() + QStringLiteral("/none.store"), to));
}

} // namespace

} // namespace corvane::test
