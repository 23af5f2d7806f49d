/*
 * Checks where recordings are stored, how storage use is counted and what the clean-up calls
 * delete, all on real files in the fixture's home folder. The StorageFolders tests go through
 * static functions, whose answers depend on the stored location setting and the cloud root
 * provider. The StorageUsage tests hold a StorageManager, whose figures are filled by
 * refreshStorageInfo and brought up to date again by the clean-up calls. Setting and provider are
 * shared by the whole process, so a test must set both before it asks for a path. Session markers
 * decide which temporary files count as in use.
 */
#include "app/dictation/DictationService.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/recording/StorageManager.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/paths/StandardPaths.h"
#include "tests/app/recording/StorageFixture.h"
#include "tests/support/RunTask.h"

#include <QFileInfo>

using namespace corvane;
using namespace corvane::test;

namespace {

class StorageFolders : public StorageFixture { };

class StorageUsage : public StorageFixture {
protected:
    QString temp() const { return StorageManager::tempRecordingsDirectory(); }
    // Marks a session as running. The id has to match the one in the temporary file names for
    // those files to be spared.
    static void marker(const QString& sessionId)
    {
        RecordingSessionMarker::save(
            { sessionId, std::nullopt, QDateTime::currentDateTimeUtc(), QStringLiteral("coreAudioTap") });
    }
    // Counts entries with exactly this message. The logger is shared, so callers compare with a
    // count taken beforehand instead of expecting a fixed number.
    static int remoteCount(const QString& message)
    {
        int count = 0;
        for (const auto& entry : runTask(RemoteLogger::shared().recentEntries()))
            count += entry.message == message ? 1 : 0;
        return count;
    }
    StorageManager manager;
};

} // namespace

// The setting must match in letter case: "icloud" counts as local. Choosing the cloud while signed
// out still reads as selected, but the base falls back to the documents folder until a cloud root
// exists.
TEST_F(StorageFolders, LocationTable)
{
    const QString docs = documents();
    const struct {
        const char* name;
        std::optional<QString> stored;
        bool cloudSignedIn;
        bool cloudSelected;
        QString base;
    } cases[] = {
        { "absent", std::nullopt, true, false, docs },
        { "local", QStringLiteral("local"), true, false, docs },
        { "other letter case", QStringLiteral("icloud"), true, false, docs },
        { "cloud, signed out", QStringLiteral("iCloud"), false, true, docs },
        { "cloud, signed in", QStringLiteral("iCloud"), true, true, cloudContainer() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, as the signed-out row would otherwise inherit the cloud root from
        // the row before it.
        StorageManager::cloudDriveRootProvider = nullptr;
        if (c.cloudSignedIn)
            signInToCloud();
        select(c.stored);
        EXPECT_EQ(StorageManager::isICloudStorageSelected(), c.cloudSelected);
        EXPECT_EQ(StorageManager::storageBaseDirectory(), c.base);
        EXPECT_EQ(StorageManager::recordingsDirectory(), c.base + QStringLiteral("/recordings"));
        EXPECT_EQ(StorageManager::iCloudContainerDirectory().has_value(), c.cloudSignedIn);
    }
    // The local recordings folder is left for the notes model to create.
    EXPECT_FALSE(QFileInfo::exists(localRecordings()));
    // Asking for the recordings folder in the signed-in cloud row is enough to create it, unlike
    // the local one.
    EXPECT_TRUE(QFileInfo(cloudRecordings()).isDir());
}

TEST_F(StorageFolders, TemporaryFolderIsPrivateAndComesBack)
{
    const QString temp = StorageManager::tempRecordingsDirectory();
    EXPECT_EQ(temp, StandardPaths::temporaryFolder() + QStringLiteral("/CorvaneRecordings"));
    // Qt keeps permission flags in hexadecimal digits, and 0x0077 covers read, write and execute
    // for group and others. The folder checked is the parent of the recordings folder.
    EXPECT_EQ(QFileInfo(QFileInfo(temp).path()).permissions() & 0x0077, 0);
    ASSERT_TRUE(QDir(temp).removeRecursively());
    // Asking for the path makes the folder again, so callers need not create it first.
    EXPECT_TRUE(QFileInfo(StorageManager::tempRecordingsDirectory()).isDir());
}

TEST_F(StorageFolders, AvailabilityIsExistenceAndDownloadsAreRefused)
{
    signInToCloud();
    select(QStringLiteral("iCloud"));
    const QString present = cloudRecordings() + QStringLiteral("/a.m4a");
    writeFile(present, "x");
    EXPECT_EQ(StorageManager::fileAvailability(present), RecordingFileAvailability::available);
    EXPECT_TRUE(StorageManager::isRecordingFilePresent(present));
    EXPECT_EQ(StorageManager::fileAvailability(present + QStringLiteral(".gone")), RecordingFileAvailability::missing);
    try {
        // The file is present, and the call is refused all the same.
        StorageManager::startDownloading(present);
        FAIL() << "download started";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("cloud storage unavailable"));
    }
}

TEST_F(StorageFolders, HooksResolveRecordingsAgainstTheBaseInUse)
{
    // Installed before sign-in and selection, so the checks below pass only if the hooks look up
    // the base at each call and do not keep the one from installation.
    StorageManager::installRecordingHooks();
    signInToCloud();
    select(QStringLiteral("iCloud"));
    auto note = makeNote();
    auto recording = addRecording(note, 0);
    recording->setLocalFilePath(QStringLiteral("recordings/take.m4a"));
    writeFile(cloudRecordings() + QStringLiteral("/take.m4a"), "audio");
    EXPECT_EQ(recording->resolvedFileURL(), QUrl::fromLocalFile(cloudRecordings() + QStringLiteral("/take.m4a")));
    EXPECT_TRUE(recording->hasAudioFile());

    // The file left behind in Documents is still found through the fallback.
    select(QStringLiteral("local"));
    recording->setLocalFilePath(QStringLiteral("recordings/left.m4a"));
    // Local storage is selected now and the file exists only in the cloud container, so the lookup
    // has to go past the base in use.
    writeFile(cloudRecordings() + QStringLiteral("/left.m4a"), "audio");
    EXPECT_EQ(
        recording->resolvedFileURL(), QUrl::fromLocalFile(cloudContainer() + QStringLiteral("/recordings/left.m4a")));
}

// The size of 5 comes from a.M4A alone, matched whatever its letter case. The .aac file is not
// counted, and folder.wav counts as an entry by its name while the 7 bytes inside it are left out.
// That makes two entries.
TEST_F(StorageUsage, RecordingsCountOnlyTheFiveAudioExtensions)
{
    writeFile(localRecordings() + QStringLiteral("/a.M4A"), "12345");
    writeFile(localRecordings() + QStringLiteral("/b.aac"), "123");
    QDir().mkpath(localRecordings() + QStringLiteral("/folder.wav"));
    writeFile(localRecordings() + QStringLiteral("/folder.wav/inner.wav"), "1234567");
    runTask(manager.refreshStorageInfo());
    EXPECT_EQ(manager.info().recordingsSize, 5);
    // A sub-folder counts with no bytes of its own.
    EXPECT_EQ(manager.info().recordingsCount, 2);
    // A folder that does not exist gives zero bytes and zero files, not an error.
    EXPECT_EQ(StorageManager::directorySize(home.path() + QStringLiteral("/missing")), std::make_pair(qint64(0), 0));
}

TEST_F(StorageUsage, CleanupSparesFilesOfRunningSessions)
{
    marker(QStringLiteral("1700000000"));
    writeFile(temp() + QStringLiteral("/corvane_sys_1700000000.aac"), "111");
    writeFile(temp() + QStringLiteral("/corvane_mic_1700000000.aac"), "22");
    writeFile(temp() + QStringLiteral("/corvane_sys_1600000000.aac"), "4444");
    QDir().mkpath(temp() + QStringLiteral("/leftover"));
    writeFile(temp() + QStringLiteral("/leftover/inner.bin"), "55555");

    runTask(manager.refreshStorageInfo());
    // The two files of the marked session are left out. What remains is the 4-byte file of the
    // older session and the leftover folder, which counts as one entry without its 5 inner bytes.
    EXPECT_EQ(manager.info().tempFilesCount, 2);
    EXPECT_EQ(manager.info().tempFilesSize, 4);

    const int before = remoteCount(QStringLiteral("User cleaned temp files"));
    runTask(manager.cleanTempFiles());
    // The leftover folder goes with its contents. Names come back sorted, so mic stands before
    // sys.
    EXPECT_EQ(namesIn(temp()),
        (QStringList { QStringLiteral("corvane_mic_1700000000.aac"), QStringLiteral("corvane_sys_1700000000.aac") }));
    EXPECT_EQ(manager.info().tempFilesCount, 0);
    EXPECT_FALSE(manager.isCleaning());
    EXPECT_EQ(remoteCount(QStringLiteral("User cleaned temp files")), before + 1);

    // Nothing left to remove: no record, figures refreshed all the same.
    runTask(manager.cleanTempFiles());
    EXPECT_EQ(remoteCount(QStringLiteral("User cleaned temp files")), before + 1);
}

// Covers a folder link at the top level, one inside a real folder that is removed recursively, and
// a link to a file. Following either folder link while deleting would take keep.m4a with it.
TEST_F(StorageUsage, RemovingALinkNeverTouchesItsTarget)
{
    const QString outside = home.path() + QStringLiteral("/precious");
    writeFile(outside + QStringLiteral("/keep.m4a"), "keep");
    ASSERT_TRUE(QFile::link(outside, temp() + QStringLiteral("/linked-folder")));
    QDir().mkpath(temp() + QStringLiteral("/nested"));
    ASSERT_TRUE(QFile::link(outside, temp() + QStringLiteral("/nested/inner-link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.m4a"), temp() + QStringLiteral("/file-link")));

    runTask(manager.cleanTempFiles());
    EXPECT_TRUE(namesIn(temp()).isEmpty());
    EXPECT_EQ(readFile(outside + QStringLiteral("/keep.m4a")), QByteArray("keep"));
}

TEST_F(StorageUsage, DictationRecoveryIsEmptiedWhole)
{
    // The folder the application hands over at start-up.
    StorageManager::dictationRecoveryDirectoryProvider = &DictationService::recoveryDirectory;
    const QString recovery = DictationService::recoveryDirectory();
    EXPECT_EQ(recovery, home.dataHome() + QStringLiteral("/Corvane/DictationRecovery"));
    writeFile(recovery + QStringLiteral("/a.m4a"), "123");
    writeFile(recovery + QStringLiteral("/b.txt"), "45");
    runTask(manager.refreshStorageInfo());
    EXPECT_EQ(manager.info().dictationRecoveryCount, 2);
    EXPECT_EQ(manager.info().dictationRecoverySize, 5);
    runTask(manager.cleanDictationRecovery());
    EXPECT_TRUE(namesIn(recovery).isEmpty());
    EXPECT_EQ(manager.info().dictationRecoveryCount, 0);
}

TEST_F(StorageUsage, UnlistableTemporaryFolderLeavesTheFigures)
{
    writeFile(temp() + QStringLiteral("/old.aac"), "123");
    runTask(manager.refreshStorageInfo());
    const StorageManager::StorageInfo before = manager.info();
    // A file where the folder should be: it can be neither made nor listed.
    const QString folder = temp();
    // The path was taken beforehand because asking for it again would recreate the folder, and the
    // plain file could not take its place.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "in the way");
    runTask(manager.cleanTempFiles());
    // A clean-up that cannot list the folder keeps the last good figures instead of zeroing them,
    // and still clears the cleaning flag.
    EXPECT_EQ(manager.info(), before);
    EXPECT_FALSE(manager.isCleaning());
}
