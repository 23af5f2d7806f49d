/*
 * Checks a store that keeps one finalization record per recording in a file and changes it through
 * a caller's transform. updateRecord() reads the current record, hands it to the transform, checks
 * the result and replaces the file if the record differs; loadRecord() does the reading part
 * alone. The tests look at both the returned record or error and the state on disk, since a
 * refused or unneeded update must leave the file as it was. Some write the record file directly,
 * to stand for damage or for another process.
 */
#include "realtime/journal/FileRealtimeFinalizationStore.h"

#include "core/json/DecodingError.h"
#include "realtime/journal/RealtimeJournalError.h"
#include "tests/realtime/journal/JournalFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/xattr.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using StoreTestCurrent = std::optional<RealtimeFinalizationRecord>;

RealtimeFinalizationRecord pendingRecord(int attempt = 10, int recording = 2)
{
    return { journalKey(attempt, recording), RealtimeFinalizationPhase::pending() };
}

// Catches journal errors alone, so another exception type escapes and fails the test. If nothing
// is thrown the result is empty, which does not equal an expected error.
template <typename Work> std::optional<RealtimeJournalError> journalErrorOf(Work&& work)
{
    try {
        work();
    } catch (const RealtimeJournalError& error) {
        return error;
    }
    return std::nullopt;
}

class FileRealtimeFinalizationStoreTest : public ::testing::Test {
protected:
    // Declared before `store`, whose initializer asks it for the root.
    JournalHome journal;
    FileRealtimeFinalizationStore store { journal.rootUrl() };
    int transformRuns = 0;

    // The record is captured by value because the transform is called after this function has
    // returned. The counter lets a test prove that the store failed before it reached the
    // transform.
    RealtimeFinalizationStore::Transform returning(RealtimeFinalizationRecord record)
    {
        return [this, record](const StoreTestCurrent&) {
            ++transformRuns;
            return record;
        };
    }
};

} // namespace

// Starts with no record at all, so this covers both the empty answer and the creation of
// everything the store needs on disk.
TEST_F(FileRealtimeFinalizationStoreTest, FirstWriteCreatesPrivateFoldersAndFiles)
{
    // An existing parent keeps its own permissions.
    QDir().mkpath(journal.home.dataHome());
    ::chmod(QFile::encodeName(journal.home.dataHome()).constData(), 0755);

    EXPECT_EQ(store.loadRecord(journalIdentity()), std::nullopt);
    // Starts with a record so that an empty value afterwards proves that the transform ran and was
    // given nothing.
    StoreTestCurrent seen = pendingRecord(99);
    const auto written = store.updateRecord(journalIdentity(), [&](const StoreTestCurrent& current) {
        seen = current;
        return pendingRecord();
    });
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_EQ(written, pendingRecord());
    EXPECT_EQ(store.loadRecord(journalIdentity()), pendingRecord());

    // The folder was there before the store, which must not tighten it to the 0700 of the folders
    // it makes itself.
    EXPECT_EQ(journalMode(journal.home.dataHome()), 0755u);
    EXPECT_EQ(journalMode(journal.root() + QStringLiteral("/..")), 0700u);
    EXPECT_EQ(journalMode(journal.root()), 0700u);
    EXPECT_EQ(journalMode(journal.accountFolder()), 0700u);
    EXPECT_EQ(journalMode(journal.accountFolder() + QStringLiteral("/finalization.lock")), 0600u);
    EXPECT_EQ(journalMode(journal.recordPath()), 0600u);
    // Only the lock and the record: no temporary file is left behind.
    EXPECT_EQ(QDir(journal.accountFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    char value[16] = {};
    // The value comes without a terminating zero, so the returned length decides how much of
    // `value` is compared.
    const ssize_t length = ::getxattr(
        QFile::encodeName(journal.accountFolder()).constData(), "user.xdg.robots.backup", value, sizeof value);
    // Comes last in the test, so a file system without such attributes skips this check and not
    // the permission checks above.
    if (length < 0 && errno == ENOTSUP)
        GTEST_SKIP() << "file system without user attributes";
    EXPECT_EQ(QByteArray(value, int(length)), QByteArray("false"));
}

TEST_F(FileRealtimeFinalizationStoreTest, UnchangedOrRefusedTransformsWriteNothing)
{
    store.updateRecord(journalIdentity(), returning(pendingRecord()));
    const QByteArray before = journal.readRecordFile();
    // Comparing bytes alone would miss a rewrite with identical content; the stamp is there to
    // show it.
    const JournalFileStamp stamp = JournalFileStamp::of(journal.recordPath());

    EXPECT_EQ(store.updateRecord(journalIdentity(), returning(pendingRecord())), pendingRecord());
    EXPECT_EQ(JournalFileStamp::of(journal.recordPath()), stamp);

    // Another recording, another account, another schema, a failing transform.
    RealtimeFinalizationRecord otherAccount = pendingRecord();
    // The recording part of the key stays the same, so the account alone has to cause the
    // mismatch.
    otherAccount.key.recording.accountID = journalUuid(7);
    RealtimeFinalizationRecord newerSchema = pendingRecord();
    newerSchema.schemaVersion = 2;
    EXPECT_EQ(journalErrorOf([&] { store.updateRecord(journalIdentity(), returning(pendingRecord(10, 3))); }),
        RealtimeJournalError::recordingMismatch());
    EXPECT_EQ(journalErrorOf([&] { store.updateRecord(journalIdentity(), returning(otherAccount)); }),
        RealtimeJournalError::recordingMismatch());
    EXPECT_EQ(journalErrorOf([&] { store.updateRecord(journalIdentity(), returning(newerSchema)); }),
        RealtimeJournalError::unsupportedSchema());
    EXPECT_THROW(
        store.updateRecord(journalIdentity(),
            [](const StoreTestCurrent&) -> RealtimeFinalizationRecord { throw std::runtime_error("refused"); }),
        std::runtime_error);
    // A document past the limit is refused before it reaches the disk.
    RealtimeCompletedTranscript huge = journalTranscript();
    // Each letter takes one byte in the encoded text, so the text alone fills the limit and the
    // JSON around it goes over.
    huge.text = QString(int(FileRealtimeFinalizationStore::maximumDocumentBytes), QLatin1Char('a'));
    const RealtimeFinalizationRecord oversized(
        journalKey(), RealtimeFinalizationPhase::decided(RealtimeFinalizationDecision::live(huge)));
    EXPECT_EQ(journalErrorOf([&] { store.updateRecord(journalIdentity(), returning(oversized)); }),
        RealtimeJournalError::oversizedDocument());

    // Checked once after all the refusals, as any of them could have disturbed the file.
    EXPECT_EQ(journal.readRecordFile(), before);
    EXPECT_EQ(JournalFileStamp::of(journal.recordPath()), stamp);
    // The record for recording 3 was refused, not filed under its own key.
    EXPECT_FALSE(QFile::exists(journal.recordPath(3)));
    EXPECT_EQ(QDir(journal.accountFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A changed record replaces the file.
    RealtimeFinalizationRecord cancelled(journalKey(), RealtimeFinalizationPhase::cancelled());
    // The same store takes a valid change after the failures, so none of them left it locked or
    // unusable.
    EXPECT_EQ(store.updateRecord(journalIdentity(), returning(cancelled)), cancelled);
    EXPECT_EQ(store.loadRecord(journalIdentity()), cancelled);
}

// The file is read and checked before the transform is called, and an unreadable one is kept.
// Otherwise an update could replace a record that the store does not understand.
TEST_F(FileRealtimeFinalizationStoreTest, UnreadableRecordsFailEveryOperationWithoutRunningTheTransform)
{
    QByteArray valid = pendingRecord().encoded();
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<RealtimeJournalError> error; // nothing: a DecodingError
    };
    // The schema case edits a copy, because replace() works in place and `valid` is needed for the
    // later cases. Trailing spaces are legal in JSON, so the padded document is wrong in its size
    // alone.
    const Case cases[] = {
        { "schema 2", QByteArray(valid).replace("\"schemaVersion\":1", "\"schemaVersion\":2"),
            RealtimeJournalError::unsupportedSchema() },
        { "filed under another recording", pendingRecord(10, 3).encoded(), RealtimeJournalError::recordingMismatch() },
        { "one byte over the limit",
            valid + QByteArray(int(FileRealtimeFinalizationStore::maximumDocumentBytes) - valid.size() + 1, ' '),
            RealtimeJournalError::oversizedDocument() },
        { "garbage over the limit", QByteArray(int(FileRealtimeFinalizationStore::maximumDocumentBytes) + 1, 'x'),
            RealtimeJournalError::oversizedDocument() },
        { "not JSON", QByteArray("{\"schemaVersion\":1,"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.writeRecordFile(c.bytes);
        // Reset per case, so a transform run in one case is not blamed on the next.
        transformRuns = 0;
        if (c.error) {
            // Garbage over the limit must give the size error and not a decoding error, which
            // means that the size is checked before the bytes are parsed.
            EXPECT_EQ(journalErrorOf([&] { store.loadRecord(journalIdentity()); }), c.error);
            EXPECT_EQ(
                journalErrorOf([&] { store.updateRecord(journalIdentity(), returning(pendingRecord())); }), c.error);
        } else {
            EXPECT_THROW(store.loadRecord(journalIdentity()), DecodingError);
            EXPECT_THROW(store.updateRecord(journalIdentity(), returning(pendingRecord())), DecodingError);
        }
        EXPECT_EQ(transformRuns, 0);
        EXPECT_EQ(journal.readRecordFile(), c.bytes);
    }

    // Exactly at the limit is still a record.
    journal.writeRecordFile(
        valid + QByteArray(int(FileRealtimeFinalizationStore::maximumDocumentBytes) - valid.size(), ' '));
    EXPECT_EQ(QFileInfo(journal.recordPath()).size(), FileRealtimeFinalizationStore::maximumDocumentBytes);
    EXPECT_EQ(store.loadRecord(journalIdentity()), pendingRecord());
}

// A bad root fails in the constructor, whereas a bad lock shows up when an operation needs it.
// Loading takes the lock as well, so it can fail this way without any write.
TEST_F(FileRealtimeFinalizationStoreTest, RootAndLockFailuresAreTheJournalsOwn)
{
    const QString elsewhere = journal.home.path() + QStringLiteral("/untouched");
    for (const QUrl& root :
        { QUrl(QStringLiteral("https://example.com/journal")), QUrl(QStringLiteral("journal/relative")), QUrl() }) {
        SCOPED_TRACE(root.toString().toStdString());
        // The braces matter: with parentheses the statement would declare a new variable called
        // `root` and not pass the URL to the constructor.
        EXPECT_EQ(journalErrorOf([&] { FileRealtimeFinalizationStore { root }; }), RealtimeJournalError::invalidRoot());
    }
    // Construction alone creates nothing.
    FileRealtimeFinalizationStore idle { QUrl::fromLocalFile(elsewhere) };
    EXPECT_FALSE(QFileInfo::exists(elsewhere));

    // A lock file that cannot be opened for writing.
    QDir().mkpath(journal.accountFolder() + QStringLiteral("/finalization.lock"));
    EXPECT_EQ(
        journalErrorOf([&] { store.loadRecord(journalIdentity()); }), RealtimeJournalError::lockUnavailable(EISDIR));
    // Shows that the error code takes part in the comparison, so the check above really proves
    // EISDIR.
    EXPECT_NE(RealtimeJournalError::lockUnavailable(EISDIR), RealtimeJournalError::lockUnavailable(EACCES));
}

// A store keeps the record it last read or wrote, so an unchanged file is not
// decoded again; whatever else touches the file is still seen at once: a
// second store (another process), a file replaced or rewritten in place.
TEST_F(FileRealtimeFinalizationStoreTest, ARecordChangedElsewhereIsReadAfresh)
{
    const RealtimeFinalizationRecord cancelled(journalKey(), RealtimeFinalizationPhase::cancelled());
    store.updateRecord(journalIdentity(), returning(pendingRecord()));
    // Makes sure that the store has the pending record in memory before the other one changes the
    // file.
    ASSERT_EQ(store.loadRecord(journalIdentity()), pendingRecord());

    FileRealtimeFinalizationStore other { journal.rootUrl() };
    other.updateRecord(journalIdentity(), returning(cancelled));
    EXPECT_EQ(store.loadRecord(journalIdentity()), cancelled);

    // The same bytes as before, written over the file in place.
    const RealtimeFinalizationRecord pending = pendingRecord();
    {
        // The inner block closes the file, and so flushes the buffered bytes, before the store
        // looks at it.
        QFile file(journal.recordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pending.encoded());
    }
    StoreTestCurrent seen;
    // The store last read the cancelled record, so seeing the pending one proves a fresh read.
    // Returning the current record asks for no change to the file.
    store.updateRecord(journalIdentity(), [&](const StoreTestCurrent& current) {
        seen = current;
        return *current;
    });
    EXPECT_EQ(seen, pending);

    // A file that no longer decodes is refused, not answered from memory.
    {
        QFile file(journal.recordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{");
    }
    // The pending record is still held in memory here, so a store that trusted it would return
    // normally.
    EXPECT_THROW(store.loadRecord(journalIdentity()), std::exception);
}
