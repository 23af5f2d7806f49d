/*
 * Runs a StoreSchemaSentinel over a real store file and checks which changes to that file it
 * reports, when, and with which details. The fixture starts the sentinel on a fresh store with a
 * fake clock and no thread of its own, so a check runs inside the test's own call, be it check(),
 * activation() or an advance of the clock. Its reports land in a list that the tests read straight
 * afterwards. Two tests damage, restore or swap the file between such calls; the last one feeds
 * hand-made reports to the default logging function instead.
 */
#include "app/entry/StoreSchemaSentinel.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"

namespace corvane::test {
namespace {

// Members are destroyed in reverse order, so the sentinel goes first, while the clock and the list
// its callback appends to still exist. Keep it declared last.
class StoreSentinelTest : public StartupFixture {
protected:
    StoreSentinelTest()
    {
        writeStore(storePath(), 2);
        // Leaves the store as its main file alone, so `original` holds everything the sentinel
        // finds at its start.
        for (const char* suffix : { "-wal", "-shm" })
            QFile::remove(storePath() + QLatin1String(suffix));
        original = readBytes(storePath());
        StoreSchemaSentinel::Options options;
        options.clock = &clock;
        // The callback appends to a plain list without a lock, and the tests count reports right
        // after the call that triggers them. Both need the checks to run on the test's thread.
        options.ownThread = false;
        options.report = [this](const StoreSchemaSentinel::Report& report) { reports.append(report); };
        sentinel = std::make_unique<StoreSchemaSentinel>(options);
        sentinel->start(storePath(), true);
    }

    // Rewrites the store file in place: same inode, new bytes.
    void rewriteInPlace(const QByteArray& bytes) { writeBytes(storePath(), bytes); }

    // Needs at least one report, hence the ASSERT on the list's size before the first use after a
    // check.
    QString last(const char* key) const { return reports.last().metadata.value(QString::fromLatin1(key)); }

    FakeClock clock;
    QByteArray original;
    QList<StoreSchemaSentinel::Report> reports;
    std::unique_ptr<StoreSchemaSentinel> sentinel;
};

TEST_F(StoreSentinelTest, ReportsEachNewVerdictOnceAndAPersistentOneEveryHalfHour)
{
    using Verdict = StoreSchemaProbe::Verdict;
    // A store that is healthy from the start is no change of verdict, so nothing is reported.
    sentinel->check(QStringLiteral("timer"));
    EXPECT_TRUE(reports.isEmpty());

    // The file stays a valid database here; what is wrong is its schema, and the report names the
    // table.
    exec(storePath(), QStringLiteral("DROP TABLE ZNOTEFOLDER"));
    sentinel->check(QStringLiteral("timer"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last().verdict, Verdict::tablesMissing);
    EXPECT_EQ(last("missing_tables"), QStringLiteral("ZNOTEFOLDER"));
    EXPECT_EQ(last("report_kind"), QStringLiteral("transition"));

    // Now the bytes are no database. The side files go too, which is what the "absent" WAL size
    // below rests on. The unhealthy count reaches 2 because it runs on from the missing table,
    // although the verdict changed.
    rewriteInPlace("not a database at all, only text that is long enough to be read as a header of one");
    for (const char* suffix : { "-wal", "-shm" })
        QFile::remove(storePath() + QLatin1String(suffix));
    sentinel->check(QStringLiteral("timer"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last().verdict, Verdict::unreadable);
    EXPECT_EQ(last("unhealthy_checks"), QStringLiteral("2"));
    EXPECT_EQ(last("wal_bytes"), QStringLiteral("absent"));
    EXPECT_EQ(last("seconds_since_wake"), QStringLiteral("no_wake_this_session"));
    EXPECT_EQ(last("parent_attributes"), QStringLiteral("readable"));

    rewriteInPlace(original);
    sentinel->check(QStringLiteral("timer"));
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports.last().verdict, Verdict::healthy);
    EXPECT_EQ(last("unhealthy_checks"), QStringLiteral("0"));
    EXPECT_EQ(last("report_kind"), QStringLiteral("transition"));

    // Another file takes the store's place.
    const QString other = storePath() + QStringLiteral(".other");
    // Written while the store still exists, so the two files cannot share an inode. The old store
    // is removed first because QFile::rename does not overwrite.
    writeBytes(other, original);
    ASSERT_TRUE(QFile::remove(storePath()));
    ASSERT_TRUE(QFile::rename(other, storePath()));
    sentinel->check(QStringLiteral("timer"));
    ASSERT_EQ(reports.size(), 4);
    EXPECT_EQ(reports.last().verdict, Verdict::fileReplaced);
    EXPECT_NE(last("inode_now"), last("inode_baseline"));
    EXPECT_EQ(last("store_bytes"), QString::number(original.size()));
    // Silent at the 600 s and 1200 s checks, reported again at 1800 s.
    clock.advance(1200 * 1000);
    EXPECT_EQ(reports.size(), 4);
    clock.advance(600 * 1000);
    ASSERT_EQ(reports.size(), 5);
    EXPECT_EQ(last("report_kind"), QStringLiteral("persistent"));
    EXPECT_EQ(last("trigger"), QStringLiteral("timer"));
    EXPECT_EQ(last("seconds_since_launch"), QStringLiteral("1800"));
    // Counted afresh since the healthy check: the one that found the replacement, then those at
    // 600, 1200 and 1800 s, make 4.
    EXPECT_EQ(last("unhealthy_checks"), QStringLiteral("4"));
}

TEST_F(StoreSentinelTest, ActivationChecksAtMostOnceAMinuteAndAWakeChecksFiveSecondsLater)
{
    rewriteInPlace("garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage");
    sentinel->activation();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(last("trigger"), QStringLiteral("activation"));

    // Healthy again, but the next activation within the minute checks nothing.
    rewriteInPlace(original);
    clock.advance(30 * 1000);
    sentinel->activation();
    EXPECT_EQ(reports.size(), 1);
    // 30 + 31 = 61 s after the first activation. The skipped one at 30 s did not restart the
    // minute, or only 31 s would have passed.
    clock.advance(31 * 1000);
    sentinel->activation();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last().verdict, StoreSchemaProbe::Verdict::healthy);

    rewriteInPlace("garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage garbage");
    sentinel->wake();
    // Pins the delay to the millisecond: nothing at 4999, the report at 5000. The activation check
    // 5 s earlier does not hold this one back.
    clock.advance(4999);
    EXPECT_EQ(reports.size(), 2);
    clock.advance(1);
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(last("trigger"), QStringLiteral("wake"));
    EXPECT_EQ(last("seconds_since_wake"), QStringLiteral("5"));
}

TEST_F(StoreSentinelTest, TheDefaultReportGoesToTheRemoteLogByVerdict)
{
    RecordingLog log;
    // Called directly, without the fixture's sentinel, whose reports go to the list. The metadata
    // must come through unchanged, and recovery is logged a level below the damage.
    StoreSchemaSentinel::logReport(log.sink(), { StoreSchemaProbe::Verdict::fileReplaced, { { "verdict", "x" } } });
    StoreSchemaSentinel::logReport(log.sink(), { StoreSchemaProbe::Verdict::healthy, {} });
    ASSERT_EQ(log.records.size(), 2);
    EXPECT_EQ(log.records[0].message, QStringLiteral("Store schema changed under the running app"));
    EXPECT_EQ(log.records[0].level, RemoteLogger::Level::error);
    EXPECT_EQ(log.records[0].category, RemoteLogger::Category::storage);
    EXPECT_EQ(log.records[0].metadata.value(QStringLiteral("verdict")), QStringLiteral("x"));
    EXPECT_EQ(log.records[1].message, QStringLiteral("Store schema healthy again"));
    EXPECT_EQ(log.records[1].level, RemoteLogger::Level::warning);
}

} // namespace
} // namespace corvane::test
