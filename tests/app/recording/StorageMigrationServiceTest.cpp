/*
 * Moves recordings between the local and cloud folders through the migration service and checks
 * the files, the stored location and the reported states. A start call either reports an error at
 * once or goes on in the event loop, so tests call finish() before they look at the result of a
 * move. The fixture records each state change in order, which lets the cancel test compare the
 * whole sequence. The location setting is read straight from the defaults, since it can change
 * even when no file was moved.
 */
#include "app/recording/RecordingFileRepair.h"
#include "app/recording/StorageMigrationService.h"
#include "tests/app/recording/StorageFixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace corvane;
using namespace corvane::test;
using State = StorageMigrationService::MigrationState;

namespace {

class StorageMigration : public StorageFixture {
protected:
    StorageMigration()
    {
        // Connected in the constructor so that the first state of a migration is recorded too.
        QObject::connect(
            &service, &StorageMigrationService::stateChanged, [this](const State& s) { states.push_back(s); });
    }
    // Runs the event loop until the migration has ended (or a second passed).
    void finish()
    {
        // Only the completed state ends the wait. An error or a cancelled state does not, because
        // completed can still follow cancelled. A timeout raises no failure here, so callers must
        // check the state themselves.
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        auto conn = QObject::connect(&service, &StorageMigrationService::stateChanged, &loop, [&](const State& s) {
            if (s.kind == State::Kind::completed)
                loop.quit();
        });
        // Without this check a migration that completed inside the start call would keep the loop
        // waiting for the full second.
        if (service.state().kind != State::Kind::completed)
            loop.exec();
        // The handler refers to the local loop, so it must not outlive this call.
        QObject::disconnect(conn);
    }
    static std::optional<QString> setting()
    {
        return UserDefaults::standard().string(StorageManager::storageLocationKey);
    }

    StorageMigrationService service;
    std::vector<State> states;
};

} // namespace

TEST_F(StorageMigration, MovesAudioFilesAndSwitchesTheSetting)
{
    signInToCloud();
    writeFile(localRecordings() + QStringLiteral("/a.m4a"), "a");
    writeFile(localRecordings() + QStringLiteral("/b.WAV"), "b");
    writeFile(localRecordings() + QStringLiteral("/notes.txt"), "t");
    service.migrateToICloud(context);
    // A second start while moving changes nothing.
    service.migrateToICloud(context);
    finish();
    // Two files moved and none failed. The .WAV file counts in spite of its letter case, and
    // notes.txt is left out of the total.
    EXPECT_EQ(service.state(), State::completed(2, 0));
    EXPECT_EQ(states.front(), State::migrating(0, 2));
    EXPECT_EQ(setting(), QStringLiteral("iCloud"));
    EXPECT_EQ(namesIn(cloudRecordings()), (QStringList { QStringLiteral("a.m4a"), QStringLiteral("b.WAV") }));
    EXPECT_EQ(namesIn(localRecordings()), QStringList { QStringLiteral("notes.txt") });

    service.migrateToLocal();
    finish();
    EXPECT_EQ(service.state(), State::completed(2, 0));
    EXPECT_EQ(setting(), QStringLiteral("local"));
}

TEST_F(StorageMigration, TrimmedRecordingsBlockOnlyTheWayToTheCloud)
{
    signInToCloud();
    auto recording = addRecording(makeNote(), 0);
    recording->setIsLocallyTrimmed(true);
    // The service gets only the context, so the trimmed flag has to be in the store for it to be
    // found.
    context.save();
    writeFile(localRecordings() + QStringLiteral("/a.m4a"), "a");
    service.migrateToICloud(context);
    EXPECT_EQ(service.state(), State::error(StorageMigrationService::blockedByTrimMessage(1)));
    // The message opens with the number of recordings that block the move.
    EXPECT_TRUE(service.state().message.startsWith(QStringLiteral("1 ")));
    EXPECT_EQ(namesIn(localRecordings()), QStringList { QStringLiteral("a.m4a") });

    service.migrateToLocal();
    finish();
    // Nothing had reached the cloud, so no file is moved back, yet the setting is still written.
    // The trimmed recording does not stand in the way here.
    EXPECT_EQ(service.state(), State::completed(0, 0));
    EXPECT_EQ(setting(), QStringLiteral("local"));
}

// Both refusals are set before the call returns, so there is no finish() here. The setting stays
// absent and the file stays where it was.
TEST_F(StorageMigration, NoCloudDriveIsAnErrorBothWays)
{
    writeFile(localRecordings() + QStringLiteral("/a.m4a"), "a");
    service.migrateToICloud(context);
    EXPECT_EQ(service.state(),
        State::error(QStringLiteral("iCloud Drive is not available. Make sure you're signed in "
                                    "to iCloud and the app has iCloud permissions.")));
    service.migrateToLocal();
    EXPECT_EQ(
        service.state(), State::error(QStringLiteral("iCloud Drive is not available. Cannot move recordings back.")));
    EXPECT_FALSE(setting());
    EXPECT_EQ(namesIn(localRecordings()), QStringList { QStringLiteral("a.m4a") });
}

TEST_F(StorageMigration, EmptyOrMissingSourceFolders)
{
    signInToCloud();
    // Missing source: nothing to do, and the setting stays.
    service.migrateToICloud(context);
    finish();
    EXPECT_EQ(service.state(), State::completed(0, 0));
    EXPECT_FALSE(setting());

    // Source without audio files: the setting switches at once.
    writeFile(localRecordings() + QStringLiteral("/readme.txt"), "t");
    service.migrateToICloud(context);
    finish();
    EXPECT_EQ(service.state(), State::completed(0, 0));
    // Both halves end in completed(0, 0), so only the setting tells a missing folder from one
    // without audio.
    EXPECT_EQ(setting(), QStringLiteral("iCloud"));
}

// The file already at the target is never overwritten. One failure out of one file still ends in
// completed and still switches the setting, while the local copy keeps its own content.
TEST_F(StorageMigration, NameClashIsCountedFailedAndLeftInPlace)
{
    signInToCloud();
    writeFile(localRecordings() + QStringLiteral("/a.m4a"), "local");
    writeFile(cloudRecordings() + QStringLiteral("/a.m4a"), "cloud");
    service.migrateToICloud(context);
    finish();
    EXPECT_EQ(service.state(), State::completed(0, 1));
    EXPECT_EQ(readFile(localRecordings() + QStringLiteral("/a.m4a")), QByteArray("local"));
    EXPECT_EQ(readFile(cloudRecordings() + QStringLiteral("/a.m4a")), QByteArray("cloud"));
    EXPECT_EQ(setting(), QStringLiteral("iCloud"));
}

TEST_F(StorageMigration, CancelAfterTheFirstOfThreeFiles)
{
    signInToCloud();
    for (const char* name : { "1.m4a", "2.m4a", "3.m4a" })
        writeFile(localRecordings() + QLatin1Char('/') + QLatin1String(name), "x");
    QObject::connect(&service, &StorageMigrationService::stateChanged, &service, [this](const State& s) {
        // Queued before the first file's move finishes its turn.
        if (s == State::migrating(0, 3))
            QMetaObject::invokeMethod(
                &service, [this] { service.cancelMigration(); }, Qt::QueuedConnection);
    });
    service.migrateToICloud(context);
    finish();
    // Cancelling does not undo or interrupt the first file. Its move is still reported as
    // migrating(1, 3), and the run then ends as completed with one file moved and two left behind.
    EXPECT_EQ(states,
        (std::vector<State> {
            State::migrating(0, 3), State::cancelled(), State::migrating(1, 3), State::completed(1, 0) }));
    EXPECT_EQ(setting(), QStringLiteral("iCloud"));
    // Only the numbers are checked, so the test does not depend on which file is moved first.
    EXPECT_EQ(namesIn(localRecordings()).size(), 2);
    EXPECT_EQ(namesIn(cloudRecordings()).size(), 1);

    // The files left behind are still found for their recordings.
    auto recording = addRecording(makeNote(), 0);
    recording->setLocalFilePath(QStringLiteral("recordings/") + namesIn(localRecordings()).first());
    EXPECT_TRUE(RecordingFileRepair::locateFile(*recording));
}
