/*
 * Checks a repair that adds later columns to the note and folder tables of an old store file. A
 * parameterized test writes an old layout with two notes, repairs it twice, and compares the
 * columns, the row values and the schema version across the two passes. Separate tests cover a
 * missing file, a file of junk bytes and a directory in the file's place, and pin the column lists
 * themselves. The tests that touch the disk each work in a temporary directory of their own.
 */
#include "core/store/StoreSchemaRepair.h"

#include "tests/core/store/StoreFileFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using corvane::RepairError;
using corvane::StoreSchemaRepair;
using corvane::test::OldStoreLayout;
using corvane::test::TestDatabase;

namespace {

// The order counts: whole lists are compared, and each expected list is these names followed by
// the added ones, so a column anywhere but at the end would fail.
const QStringList kOldNoteColumns { "Z_PK", "Z_ENT", "Z_OPT", "ZID", "ZTITLE", "ZCONTENT", "ZCREATEDAT" };
const QStringList kOldFolderColumns { "Z_PK", "Z_ENT", "Z_OPT", "ZID", "ZNAME", "ZPARENTID" };

struct RepairCase {
    const char* name;
    OldStoreLayout layout;
    QStringList noteColumnsAfter;
    QStringList folderColumnsAfter; // empty: no folder table
};

class StoreSchemaRepairCases : public testing::TestWithParam<RepairCase> { };

TEST_P(StoreSchemaRepairCases, AddsOnlyTheMissingColumnsAndIsIdempotent)
{
    const RepairCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("default.store");
    corvane::test::writeOldStore(path, 2, c.layout);

    ASSERT_NO_THROW(StoreSchemaRepair::repair(path));
    // Counted before TestDatabase opens the same file, since that connection would add to the
    // number.
    EXPECT_EQ(corvane::test::descriptorsOpenOn(path), 0);
    QString versionAfterFirst;
    {
        // The inner scope destroys this connection before the second repair runs.
        TestDatabase db(path);
        EXPECT_EQ(db.columns("ZNOTE"), c.noteColumnsAfter);
        EXPECT_EQ(db.columns("ZNOTEFOLDER"), c.folderColumnsAfter);
        if (c.folderColumnsAfter.isEmpty()) {
            EXPECT_FALSE(db.tables().contains("ZNOTEFOLDER"));
        }
        // Added columns carry no default: existing rows read them as absent.
        EXPECT_EQ(db.scalar("SELECT count(*) FROM ZNOTE"), "2");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM ZNOTE WHERE ZSCOPERAW IS NULL AND ZVISIBILITYRAW IS NULL "
                            "AND ZCREATEDBYUSERID IS NULL"),
            "2");
        EXPECT_EQ(db.scalar("SELECT dflt_value IS NULL FROM pragma_table_info('ZNOTE') WHERE name = 'ZSCOPERAW'"), "1");
        // SQLite raises this number with each schema change, so the same value after the second
        // repair shows that no column was added again.
        versionAfterFirst = db.scalar("PRAGMA schema_version");
    }

    ASSERT_NO_THROW(StoreSchemaRepair::repair(path));
    TestDatabase db(path);
    EXPECT_EQ(db.columns("ZNOTE"), c.noteColumnsAfter);
    EXPECT_EQ(db.scalar("PRAGMA schema_version"), versionAfterFirst) << "a second repair must change nothing";
}

const QStringList kNoteAdded { "ZWORKSPACEID", "ZCREATEDBYUSERID", "ZSCOPERAW", "ZVISIBILITYRAW" };
const QStringList kFolderAdded { "ZWORKSPACEID", "ZCREATEDBYUSERID", "ZSCOPERAW" };

// In ColumnInOtherLetterCase the old note table already has zWorkspaceId. SQLite ignores letter
// case in column names, so adding ZWORKSPACEID would fail as a duplicate; the old spelling stays
// and only three columns are added.
INSTANTIATE_TEST_SUITE_P(Layouts, StoreSchemaRepairCases,
    testing::Values(
        RepairCase { "AllColumnsMissing", {}, kOldNoteColumns + kNoteAdded, kOldFolderColumns + kFolderAdded },
        RepairCase { "ColumnInOtherLetterCase", { true, { "zWorkspaceId BLOB" }, false },
            kOldNoteColumns + QStringList { "zWorkspaceId", "ZCREATEDBYUSERID", "ZSCOPERAW", "ZVISIBILITYRAW" },
            kOldFolderColumns + kFolderAdded },
        RepairCase { "NoFolderTable", { false, {}, false }, kOldNoteColumns + kNoteAdded, {} },
        RepairCase { "WalStore", { true, {}, true }, kOldNoteColumns + kNoteAdded,
            kOldFolderColumns + kFolderAdded }),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

TEST(StoreSchemaRepair, NoFileIsNothingToRepairAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("default.store");
    EXPECT_NO_THROW(StoreSchemaRepair::repair(path));
    // A plain SQLite open creates a missing file, so the empty directory shows that the repair did
    // not do that.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(StoreSchemaRepair, AFileThatIsNotADatabaseThrowsAndStaysUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("default.store");
    const QByteArray junk(4096, 'x');
    corvane::test::writeBytes(path, junk);
    try {
        StoreSchemaRepair::repair(path);
        FAIL() << "expected RepairError";
    } catch (const RepairError& error) {
        // The kind is execute and not open because SQLite reads the file header only when the
        // first statement needs it: opening junk succeeds, and preparing the query fails.
        EXPECT_EQ(error.kind(), RepairError::Kind::execute);
        EXPECT_EQ(error.errorDescription(),
            "Failed to repair SwiftData store schema: prepare tableExists: file is not a database");
    }
    EXPECT_EQ(corvane::test::descriptorsOpenOn(path), 0) << "the failed repair left a connection open";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
    // The exact list also rules out a journal or WAL file left beside the store.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "default.store" });
}

TEST(StoreSchemaRepair, AnUnopenableFileThrowsOpen)
{
    QTemporaryDir dir;
    // A folder where the store file should be cannot be opened as a database.
    const QString path = dir.filePath("default.store");
    QDir().mkpath(path);
    try {
        StoreSchemaRepair::repair(path);
        FAIL() << "expected RepairError";
    } catch (const RepairError& error) {
        EXPECT_EQ(error.kind(), RepairError::Kind::open);
        EXPECT_TRUE(error.errorDescription().startsWith("Failed to open SwiftData store for schema repair: "))
            << error.what();
    }
}

TEST(StoreSchemaRepair, ColumnListsAreTheModelsLaterColumns)
{
    using Column = StoreSchemaRepair::Column;
    // Names, types and order are all compared. The names repeat kNoteAdded and kFolderAdded, so a
    // new column has to be entered in both places.
    EXPECT_EQ(StoreSchemaRepair::noteColumns(),
        (QList<Column> { { "ZWORKSPACEID", "BLOB" }, { "ZCREATEDBYUSERID", "BLOB" }, { "ZSCOPERAW", "VARCHAR" },
            { "ZVISIBILITYRAW", "VARCHAR" } }));
    EXPECT_EQ(StoreSchemaRepair::folderColumns(),
        (QList<Column> { { "ZWORKSPACEID", "BLOB" }, { "ZCREATEDBYUSERID", "BLOB" }, { "ZSCOPERAW", "VARCHAR" } }));
}

} // namespace
