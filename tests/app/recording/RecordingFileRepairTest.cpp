/*
 * Checks how recordings that have lost their file are found again on disk and linked back, using
 * real files and a store file on disk. A test saves a recording without a path, places audio under
 * the documents or cloud folder, and runs the repair or the lookup beneath it. Results are read
 * from the returned counts, from the object in memory and, in one test, through a second
 * connection to the store. Other tests cover the order of candidate paths and stored paths that
 * point outside the base folder.
 */
#include "app/recording/RecordingFileRepair.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "tests/app/recording/StorageFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class FileRepair : public StorageFixture {
protected:
    FileRepair()
    {
        store = openFileStore();
        note = std::make_shared<Note>(QStringLiteral("Note"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        store->mainContext().insert(note);
    }

    // Leaves the local path unset, which is the state the repair looks for. The optional original
    // name supplies the last candidates, those built from a name instead of the id.
    std::shared_ptr<NoteRecording> lostRecording(const std::optional<QString>& originalName = std::nullopt)
    {
        auto recording = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
        recording->setOriginalFilename(originalName);
        note->addToRecordings(recording);
        store->mainContext().save();
        return recording;
    }
    QString uuidName(const NoteRecording& r, const QString& extension) const
    {
        return uuidString(r.id()) + QLatin1Char('.') + extension;
    }
    ModelContext& storeContext() { return store->mainContext(); }
    // What another connection reads from the file.
    std::optional<QString> storedPath(const QUuid& id) const
    {
        // A new container holds no objects yet, so the path it returns comes from the file. A
        // relink made in memory but not saved would not show up here.
        auto other = openFileStore();
        FetchDescriptor<NoteRecording> d;
        d.predicate = Where(QStringLiteral("id")) == id;
        const auto found = other->mainContext().fetch(d);
        return found.empty() ? std::optional<QString>(QStringLiteral("<none>")) : found.front()->localFilePath();
    }

    std::unique_ptr<ModelContainer> store;
    std::shared_ptr<Note> note;
};

} // namespace

TEST_F(FileRepair, RelinksAFileNamedAfterTheRecordingInDocuments)
{
    auto recording = lostRecording();
    writeFile(localRecordings() + QLatin1Char('/') + uuidName(*recording, QStringLiteral("m4a")), "a");
    const auto counts = RecordingFileRepair::repairPaths(storeContext());
    EXPECT_EQ(counts, (RecordingFileRepair::Counts { 1, 0, 0, 0 }));
    EXPECT_EQ(storedPath(recording->id()), QStringLiteral("recordings/") + uuidName(*recording, QStringLiteral("m4a")));
}

TEST_F(FileRepair, CapitalRecordingsFolderIsKept)
{
    auto recording = lostRecording();
    // The stored path must repeat the folder's case as found on disk. On a case-sensitive file
    // system "recordings/" would name another folder and the link would lead nowhere.
    writeFile(documents() + QStringLiteral("/Recordings/") + uuidName(*recording, QStringLiteral("mp3")), "a");
    EXPECT_EQ(RecordingFileRepair::repairPaths(storeContext()).relinked, 1);
    EXPECT_EQ(recording->localFilePath(), QStringLiteral("Recordings/") + uuidName(*recording, QStringLiteral("mp3")));
}

TEST_F(FileRepair, CandidatesStartWithTheOriginalExtensionAndEndWithItsName)
{
    // A full path with an upper-case extension: the id-based names take the extension in lower
    // case, while the last candidate keeps "Meeting Take.WAV" as written and drops the
    // directories.
    auto recording = lostRecording(QStringLiteral("/Users/x/Meeting Take.WAV"));
    const QStringList paths = RecordingFileRepair::candidateRelativePaths(*recording);
    ASSERT_EQ(paths.size(), 16);
    EXPECT_EQ(paths.first(), QStringLiteral("recordings/") + uuidName(*recording, QStringLiteral("wav")));
    EXPECT_EQ(paths.at(2), QStringLiteral("recordings/") + uuidName(*recording, QStringLiteral("m4a")));
    EXPECT_EQ(paths.last(), QStringLiteral("Recordings/Meeting Take.WAV"));

    writeFile(localRecordings() + QStringLiteral("/Meeting Take.WAV"), "a");
    EXPECT_EQ(RecordingFileRepair::locateFile(*recording), localRecordings() + QStringLiteral("/Meeting Take.WAV"));
}

TEST_F(FileRepair, NothingRelinkedMeansNoSaveAndNoRecord)
{
    lostRecording();
    // The shared logger may already hold entries from other tests, so the sizes before and after
    // are compared instead of expecting an empty list.
    auto entries = [] { return runTask(RemoteLogger::shared().recentEntries()).size(); };
    const auto before = entries();
    LogCapture log(".Storage");
    EXPECT_EQ(RecordingFileRepair::repairPaths(storeContext()), (RecordingFileRepair::Counts { 0, 0, 0, 1 }));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(entries(), before);
}

TEST_F(FileRepair, StoredPathsNeverLeaveTheirBase)
{
    // The file exists, so a negative result must come from the path check and not from a missing
    // file. "recordings/../../secret.m4a" begins inside the folder but reduces to "../secret.m4a".
    const QString outside = home.path() + QStringLiteral("/secret.m4a");
    writeFile(outside, "secret");
    auto recording = lostRecording(QStringLiteral("../../secret.m4a"));
    for (const QString& stored :
        { QStringLiteral("../secret.m4a"), outside, QStringLiteral("recordings/../../secret.m4a") }) {
        SCOPED_TRACE(stored.toStdString());
        recording->setLocalFilePath(stored);
        EXPECT_FALSE(RecordingFileRepair::locateFile(*recording));
    }
    // A link inside the base that leads out of it is not followed either.
    QDir().mkpath(localRecordings());
    // The link's own path lies inside the base, so checking the text of the path is not enough;
    // its target has to be resolved.
    ASSERT_TRUE(QFile::link(outside, localRecordings() + QStringLiteral("/escape.m4a")));
    recording->setLocalFilePath(QStringLiteral("recordings/escape.m4a"));
    EXPECT_FALSE(RecordingFileRepair::locateFile(*recording));
}

TEST_F(FileRepair, CloudSelectedCopiesIntoTheCloudFolderOnce)
{
    signInToCloud();
    select(QStringLiteral("iCloud"));
    auto copied = lostRecording();
    auto existing = lostRecording();
    const QString copiedName = uuidName(*copied, QStringLiteral("m4a"));
    const QString existingName = uuidName(*existing, QStringLiteral("m4a"));
    writeFile(localRecordings() + QLatin1Char('/') + copiedName, "local copy");
    writeFile(localRecordings() + QLatin1Char('/') + existingName, "local");
    // The cloud file differs in content from the local one, so an overwrite would show.
    writeFile(cloudRecordings() + QLatin1Char('/') + existingName, "already in the cloud");

    // Two are relinked but only one is copied, because the second recording already has its cloud
    // file. The local original stays in place: this is a copy, not a move.
    EXPECT_EQ(RecordingFileRepair::repairPaths(storeContext()), (RecordingFileRepair::Counts { 2, 1, 0, 0 }));
    EXPECT_EQ(readFile(cloudRecordings() + QLatin1Char('/') + copiedName), QByteArray("local copy"));
    EXPECT_EQ(readFile(localRecordings() + QLatin1Char('/') + copiedName), QByteArray("local copy"));
    EXPECT_EQ(readFile(cloudRecordings() + QLatin1Char('/') + existingName), QByteArray("already in the cloud"));
    EXPECT_EQ(copied->localFilePath(), QStringLiteral("recordings/") + copiedName);
    EXPECT_EQ(existing->localFilePath(), QStringLiteral("recordings/") + existingName);
}
