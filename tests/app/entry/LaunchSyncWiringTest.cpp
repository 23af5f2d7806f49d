// The main window's start-up sync over a real sync client, store file and
// the fake sync server.
#include "app/entry/MainWindowWiring.h"

#include "tests/core/sync/SyncDevice.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using LaunchSyncWiring = SyncDeviceTest;

TEST_F(LaunchSyncWiring, AuditsPhantomDeletesOnceThenRunsThePersonalRound)
{
    a.note(QStringLiteral("Kept"));
    auto phantom = a.note(QStringLiteral("Hidden without a delete"));
    phantom->setDeletedAt(clock.now());
    phantom->setSyncStatus(SyncStatus::synced);
    a.context.save();
    const QDateTime watermark(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    a.client.setLastSyncTimestamp(watermark, SyncTarget::personal());

    LogCapture log("Sync");
    const auto launch = MainWindowWiring::launchSync(a.client);
    runTask(launch(a.context));
    const auto heals = [&] { return log.lines().filter(QStringLiteral("SyncClient: phantom-delete heal")).size(); };
    EXPECT_EQ(heals(), 1);
    EXPECT_TRUE(a.client.didHealPhantomsThisSession());
    // The heal cleared the watermark, so the round pulled everything and
    // stored the server's time; then it pushed the kept note.
    EXPECT_GE(server.requestCount(), 1u);
    ASSERT_TRUE(a.client.lastSyncTimestamp());
    EXPECT_NE(*a.client.lastSyncTimestamp(), watermark);
    EXPECT_EQ(server.notes().size(), 1);

    // A failed round still ends the launch sync with its error, and the
    // audit does not run again in the same process.
    server.queueAnswer(FakeHttpServer::Response::text(500, "down"));
    EXPECT_TRUE(failureOf(launch(a.context)));
    EXPECT_EQ(heals(), 1);
}

} // namespace
} // namespace corvane::test
