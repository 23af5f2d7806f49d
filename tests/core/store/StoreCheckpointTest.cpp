/*
 * Runs a store backed by SQLite with a write-ahead log and checks when saved rows move from the
 * log into the main file, and what survives when the writing process is killed. The in-process
 * tests choose checkpoint thresholds through `open`, fill the log with `saveNotes`, and compare
 * the live store with a copy of the main file alone. The kill tests run a separate saver program
 * on the same path, use its printed output as the signal to strike, then read the store back from
 * this process.
 */
#include "tests/core/store/StoreFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace corvane::test {
namespace {

class StoreCheckpointTest : public StoreFixture {
protected:
    // Hides the fixture's own `open`, so a test that wants the default configuration has to call
    // `StoreFixture::open()` by its qualified name.
    std::unique_ptr<ModelContainer> open(int checkpointPages, int idleCheckpointMs)
    {
        ModelConfiguration config = ModelConfiguration::file(storePath());
        config.checkpointPages = checkpointPages;
        config.idleCheckpointMs = idleCheckpointMs;
        return std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), config);
    }

    // Enough text for the log to pass `pages` of the store's pages.
    void saveNotes(ModelContainer& container, int count, int pages = 0) const
    {
        const int pageSize = query(QStringLiteral("PRAGMA page_size")).value(0).toInt();
        // With 4096-byte pages, 1500 pages over 200 notes gives 1500 * 4096 / 200 + 64 = 30784
        // characters each; the extra 64 also covers the division rounding down. `count` must not
        // be zero when `pages` is set. With `pages` at zero, each note gets 16 characters.
        const QString text = QStringLiteral("x").repeated(pages ? pages * pageSize / count + 64 : 16);
        ModelContext& context = container.mainContext();
        for (int i = 0; i < count; ++i) {
            auto note = makeNote(QStringLiteral("Note %1").arg(i));
            note->setTranscriptionText(text);
            context.insert(note);
        }
        context.save();
    }

    qint64 fileSize() const { return QFileInfo(storePath()).size(); }

    // Notes in the store file alone, as if its log were lost: what
    // checkpoints have copied.
    QString notesInFileAlone() const
    {
        const QString copy = home.path() + QStringLiteral("/file-alone.store");
        // `QFile::copy` refuses to overwrite, so a copy left by an earlier poll has to go first.
        // The copy has a name of its own, so SQLite does not find the live store's log beside it.
        QFile::remove(copy);
        if (!QFile::copy(storePath(), copy))
            return QStringLiteral("copy failed");
        return sqliteFirstColumn(copy, QStringLiteral("SELECT COUNT(*) FROM ZNOTE")).value(0);
    }

    // Tests the condition before the clock, so one that already holds returns without sleeping.
    // The five seconds are checked only between calls, so a slow condition can run past them.
    template <class Condition> static bool eventually(Condition condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > 5000)
                return false;
            QThread::msleep(5);
        }
        return true;
    }
};

TEST_F(StoreCheckpointTest, ASaveReturnsWithItsFramesStillInTheLog)
{
    // Neither a billion pages nor an hour of idling is reached here, which leaves closing the
    // container as the only trigger.
    auto container = open(1 << 30, 60 * 60 * 1000);
    const qint64 before = fileSize();
    // Far past the 1,000 pages at which SQLite's own checkpoint would run in the commit.
    saveNotes(*container, 200, 1500);
    EXPECT_EQ(fileSize(), before);
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE")), QStringList { QStringLiteral("200") });
    container.reset();
    // The last connection to close copies the log.
    EXPECT_EQ(notesInFileAlone(), QStringLiteral("200"));
}

TEST_F(StoreCheckpointTest, TheLogReachesTheFileInTheBackgroundWhileTheStoreIsOpen)
{
    struct Case {
        const char* name;
        int checkpointPages;
        int idleCheckpointMs;
        int notes;
        int logPages;
    };
    // Each row puts one trigger out of reach so that only the other can copy the log: 300 pages
    // against a limit of 100 with an hour's idle time, then three short notes against a 20 ms idle
    // time.
    const Case cases[] = {
        { "a large save, at once", 100, 60 * 60 * 1000, 200, 300 },
        { "a small save, once idle", 1 << 30, 20, 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows use the same path. The previous container is destroyed at the end of its loop
        // pass, so nothing here holds these files open when they are removed.
        QFile::remove(storePath());
        QFile::remove(storePath() + QStringLiteral("-wal"));
        QFile::remove(storePath() + QStringLiteral("-shm"));
        auto container = open(c.checkpointPages, c.idleCheckpointMs);
        saveNotes(*container, c.notes, c.logPages);
        const QString expected = QString::number(c.notes);
        EXPECT_TRUE(eventually([&] { return notesInFileAlone() == expected; })) << notesInFileAlone().toStdString();
        // The store goes on working beside the checkpoints.
        saveNotes(*container, 1);
        EXPECT_EQ(container->mainContext().fetchCount(FetchDescriptor<Note>()), c.notes + 1);
    }
}

TEST_F(StoreCheckpointTest, AProcessKilledRightAfterASaveLosesNothing)
{
    QProcess child;
    child.start(QStringLiteral(CORVANE_TEST_STORE_SAVER), { storePath(), QStringLiteral("2000") });
    ASSERT_TRUE(child.waitForStarted(5000));
    // The child's first output is the cue to kill it; the text itself is checked further down,
    // from what was buffered. SIGKILL cannot be caught, so the child gets no chance to close its
    // store.
    ASSERT_TRUE(child.waitForReadyRead(30000)) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    EXPECT_EQ(child.readLine().trimmed(), QByteArray("saved 2000"));

    EXPECT_EQ(query(QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    auto container = StoreFixture::open();
    ModelContext& context = container->mainContext();
    EXPECT_EQ(context.fetchCount(FetchDescriptor<Note>()), 2000);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<LocalTranscription>()), 2000);
    FetchDescriptor<Note> last;
    // Titles count from zero, so the last of 2000 notes is 1999.
    last.predicate = Where(QStringLiteral("title")) == QStringLiteral("Note 1999");
    const auto notes = context.fetch(last);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(notes[0]->recordings().size(), 1u);
    EXPECT_EQ(notes[0]->recordings()[0]->transcription()->text(), QStringLiteral("transcript 1999"));
}

// Killed while a save marks thousands of long notes, with pages of that
// save already written to the log, the store has none of its changes and
// every note it held before.
TEST_F(StoreCheckpointTest, AProcessKilledDuringASaveOfManyChangedRowsLosesNothing)
{
    constexpr int count = 3000;
    QProcess child;
    child.start(QStringLiteral(CORVANE_TEST_STORE_SAVER), { storePath(), QString::number(count), QStringLiteral("mark") });
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    // Output may arrive in pieces, so it is gathered until the word appears. The loop also ends on
    // timeout or when the child exits, and the assertion after it tells these apart.
    while (!said.contains("marking") && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAll();
    }
    ASSERT_TRUE(said.contains("marking")) << child.readAllStandardError().toStdString();
    // Most of the save's time is spent writing the rows.
    QThread::msleep(150);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    // Picks up a "marked" printed between the last read and the kill, which decides how strict the
    // next check is.
    said += child.readAll();

    EXPECT_EQ(query(QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    // All or nothing: none unless the save had committed.
    const QStringList synced = query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZSYNCSTATUSRAW = 'synced'"));
    // The commit comes before its message can be read, so silence allows either 0 or 3000 synced
    // rows, but a count such as 1200 would mean a torn save.
    if (said.contains("marked"))
        EXPECT_EQ(synced, QStringList { QString::number(count) });
    else
        EXPECT_TRUE(synced == QStringList { QStringLiteral("0") } || synced == QStringList { QString::number(count) })
            << synced.join(u' ').toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE length(ZTRANSCRIPTIONTEXT) > 10000")),
        QStringList { QString::number(count) });
}

} // namespace
} // namespace corvane::test
