// The self-healing relaunch as the application installs it, over a real sync
// client and store file whose saves another connection blocks.
#include "app/entry/MainWindowWiring.h"

#include "app/entry/Relaunch.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const SyncClientStatus recovering = SyncClientStatus::error(QStringLiteral("Local storage problem — recovering…"));
const SyncClientStatus restartMessage = SyncClientStatus::error(
    QStringLiteral("Local storage problem — restart Corvane, or sign out and back in, to recover your notes."));

class StoreSelfHealWiring : public SyncDeviceTest {
protected:
    StoreSelfHealWiring()
    {
        services.defaults = &a.standard;
        services.clock = &clock;
        services.relaunch = [this](const Bundle&) {
            ++relaunches;
            return true;
        };
        MainWindowWiring::installStoreSelfHeal(a.client, [this] { return recording; }, services);
        a.pendingNotes(1);
    }

    // One process's life over a store that refuses every save: the second
    // failed round in a row asks for the heal.
    void failingProcess()
    {
        a.client.resetLocalPersistFailureState(); // what a fresh process starts with
        WriteLock lock(a.storePath);
        for (int round = 0; round < 2; ++round)
            EXPECT_THROW(a.sync(), std::exception);
    }

    StoreAutoRecovery::Services services;
    bool recording = false;
    int relaunches = 0;
};

TEST_F(StoreSelfHealWiring, RelaunchesUntilTheyDoNotHealThenShowsTheMessageUntilTheStoreSaves)
{
    LogCapture log("Sync");
    for (int process = 1; process <= 3; ++process) {
        SCOPED_TRACE(process);
        failingProcess();
        EXPECT_EQ(relaunches, process);
        EXPECT_EQ(a.client.status(), recovering);
        clock.advance(200 * 1000);
    }
    // The relaunches did not help: the application stays up and says so,
    // however long it has been.
    for (const qint64 later : { 0, 3 * 3600 }) {
        clock.advance(later * 1000);
        failingProcess();
        EXPECT_EQ(relaunches, 3);
        EXPECT_EQ(a.client.status(), restartMessage);
    }
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral(
                      "StoreAutoRecovery: 3 relaunches did not heal the store; no more until it saves again"))
                  .size(),
        2);

    // A round that saves re-arms the relaunch for the next failure.
    a.client.resetLocalPersistFailureState();
    a.sync();
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);
    EXPECT_FALSE(a.standard.contains(StoreAutoRecovery::unhealedRelaunchCountKey));
    a.note(QStringLiteral("Written after the heal"));
    a.context.save();
    failingProcess();
    EXPECT_EQ(relaunches, 4);
}

TEST_F(StoreSelfHealWiring, ARecordingIsNeverCutShortAndTheMessageShows)
{
    recording = true;
    LogCapture log("Sync");
    failingProcess();
    EXPECT_EQ(relaunches, 0);
    EXPECT_EQ(a.client.status(), restartMessage);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("StoreAutoRecovery: skipped self-heal relaunch (recording=1, lastRelaunch=never)")));

    // Installing again (the window shown once more) keeps one handler.
    MainWindowWiring::installStoreSelfHeal(a.client, [] { return false; }, services);
    failingProcess();
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(a.client.findChildren<QObject*>(QStringLiteral("storeSelfHeal.rearm")).size(), 1);
}

} // namespace
} // namespace corvane::test
