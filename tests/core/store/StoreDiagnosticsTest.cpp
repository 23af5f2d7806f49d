/*
 * Checks the diagnostic fields recorded about a store: descriptor counts and file facts from
 * `StoreForensics::capture`, and the verdict a `StoreVisibilitySnapshot` draws from row counts and
 * flags. The forensics tests compare captured values with what the system reports for the same
 * process and files. The snapshot tests run a table of inputs through diagnosis, recovery and log
 * output, then compare one complete log map.
 */
#include "core/store/StoreForensics.h"
#include "core/store/StoreVisibilitySnapshot.h"

#include "tests/core/store/StoreFileFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

using corvane::StoreForensics;
using corvane::StoreVisibilitySnapshot;

namespace {

TEST(StoreForensics, WithoutAStoreOnlyDescriptorFieldsAreWritten)
{
    const auto fields = StoreForensics::capture(std::nullopt);
    EXPECT_EQ(fields.keys(), (QStringList { "fd_limit", "fd_open" }));
    bool ok = false;
    // Standard input, output and error normally account for three descriptors. A value that fails
    // to parse becomes 0 and fails here too.
    EXPECT_GT(fields.value("fd_open").toLongLong(&ok), 2);
    EXPECT_TRUE(ok);
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(fields.value("fd_limit"), QString::number(quint64(limit.rlim_cur)));
}

TEST(StoreForensics, DescribesTheStoreAndMarksAbsentCompanions)
{
    QTemporaryDir dir;
    const QString store = dir.filePath("default.store");
    corvane::test::writeBytes(store, QByteArray(1234, 's'));
    corvane::test::writeBytes(store + "-shm", QByteArray(32, 'm'));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(store).constData(), &st), 0);

    // Only the store and its `-shm` file exist. The absent `-wal` is reported as "missing" rather
    // than as 0 bytes, and has no inode field. That makes seven fields: two for descriptors, two
    // for the store, one for the log and two for shared memory.
    const auto fields = StoreForensics::capture(store);
    EXPECT_EQ(fields.value("store_store_bytes"), "1234");
    EXPECT_EQ(fields.value("store_store_inode"), QString::number(qint64(st.st_ino)));
    EXPECT_EQ(fields.value("store_wal_bytes"), "missing");
    EXPECT_FALSE(fields.contains("store_wal_inode"));
    EXPECT_EQ(fields.value("store_shm_bytes"), "32");
    EXPECT_TRUE(fields.contains("store_shm_inode"));
    EXPECT_EQ(fields.size(), 7);
}

// One table row: a snapshot and the results expected from it. The snapshot is filled by position,
// starting with live rows and visible rows and ending with the sync watermark flag.
struct VisibilityCase {
    const char* name;
    StoreVisibilitySnapshot snapshot;
    const char* diagnosis;
    bool stranded;
};

class StoreVisibility : public testing::TestWithParam<VisibilityCase> { };

TEST_P(StoreVisibility, DiagnosisAndRecovery)
{
    const VisibilityCase& c = GetParam();
    EXPECT_EQ(corvane::toRaw(c.snapshot.diagnosis()), c.diagnosis);
    EXPECT_EQ(c.snapshot.isSilentlyStranded(), c.stranded);
    // Recovery follows from being stranded alone, so a store whose rows are merely hidden by a
    // filter expects no reset.
    EXPECT_EQ(c.snapshot.recovery(),
        c.stranded ? corvane::StoreVisibilityRecovery::resetWatermarkAndPullEverything
                   : corvane::StoreVisibilityRecovery::none);
    const auto fields = c.snapshot.logMetadata();
    EXPECT_EQ(fields.size(), 9);
    EXPECT_EQ(fields.value("diagnosis"), c.diagnosis);
    EXPECT_EQ(fields.value("silently_stranded"), c.stranded ? "true" : "false");
    EXPECT_EQ(fields.value("recovery"), c.stranded ? "reset_watermark" : "none");
}

// The first two rows differ only in the watermark: an empty store counts as stranded only if it
// has synced before. Twelve live rows with none visible is a filter matter, and a live count of -1
// is treated like zero. The names become test name suffixes, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, StoreVisibility,
    testing::Values(VisibilityCase { "EmptyAfterSync", { 0, 0, "personal", false, false, true }, "store_empty", true },
        VisibilityCase { "EmptyNeverSynced", { 0, 0, "personal", false, false, false }, "store_empty", false },
        VisibilityCase { "HiddenByFolder", { 12, 0, "personal", false, true, true }, "hidden_by_filter", false },
        VisibilityCase { "Visible", { 3, 3, "workspace", true, false, true }, "not_empty", false },
        VisibilityCase { "NegativeLiveCount", { -1, 0, "personal", false, false, true }, "store_empty", true }),
    [](const testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.name); });

// Comparing the whole map means that an extra, missing or renamed key fails. The parameterised
// suite runs under the `Table/` prefix, so this plain test can share its suite name.
TEST(StoreVisibility, LogFieldsCarryEveryInput)
{
    const StoreVisibilitySnapshot snapshot { 12, 0, "workspace", true, true, false };
    EXPECT_EQ(snapshot.logMetadata(),
        (QMap<QString, QString> { { "diagnosis", "hidden_by_filter" }, { "live_rows", "12" }, { "visible_rows", "0" },
            { "scope", "workspace" }, { "has_active_workspace", "true" }, { "has_folder_filter", "true" },
            { "has_sync_watermark", "false" }, { "silently_stranded", "false" }, { "recovery", "none" } }));
}

} // namespace
