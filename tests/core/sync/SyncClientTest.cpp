/*
 * Checks the rules a sync client follows around its rounds, without running one: how phases,
 * progress and statuses compare and print, how long failed saves back off, and what is remembered
 * between launches. The first tests are plain tables over value types and static functions. The
 * rest use the fixture, where state goes in through setters, two defaults files, the keychain or a
 * path signal, and is read back through the client, its Qt signals, the files or the captured log.
 * Rebuilding the client over the same files stands for a restart, and only advancing the fake
 * clock moves the ticker. Rows of one table share one client, so each row must overwrite what the
 * row before it left.
 */
#include "core/sync/SyncClient.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/Persistence.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/support/LogCapture.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

// Two unrelated ids, plus the first again in upper case. Stored keys, stored ids and log lines use
// the upper-case form, while QUuid prints lower case, so expected strings must not come straight
// from toString().
const QUuid kWorkspaceA = QUuid::fromString(QStringLiteral("0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d"));
const QUuid kWorkspaceB = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4789-8abc-def012345678"));
const QString kWorkspaceAUpper = QStringLiteral("0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D");

// Whole seconds after one fixed UTC instant, so at(0) and at(1) always differ by exactly one
// second and no expectation depends on the real time.
QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(1767225600 + seconds, Qt::UTC); }

TEST(SyncPhaseTest, ProgressAndDisplayText)
{
    // An empty fraction means the phase has no measurable progress, which is different from a
    // fraction of 0.
    struct Row {
        SyncPhase phase;
        std::optional<double> fraction;
        const char* text;
    };
    // A total of zero or less counts as finished, so nothing is divided by it, and 12 of 10 is
    // capped at 1.0 although the text keeps the raw numbers. Waiting time drops part seconds (75.9
    // gives 1:15), treats negatives as zero, and has no hours field: 3725 is 62 * 60 + 5, shown as
    // 62:05.
    const Row rows[] = {
        { SyncPhase::applying(5, 0), 1.0, "5 / 0" },
        { SyncPhase::applying(12, 10), 1.0, "12 / 10" },
        { SyncPhase::applying(3, 10), 0.3, "3 / 10" },
        { SyncPhase::applying(0, -1), 1.0, "0 / -1" },
        { SyncPhase::receiving(75.9), std::nullopt, "1:15" },
        { SyncPhase::receiving(-3), std::nullopt, "0:00" },
        { SyncPhase::receiving(3725), std::nullopt, "62:05" },
        { SyncPhase::receiving(0.99), std::nullopt, "0:00" },
    };
    // The trace names the failing row by its text; 0:00 appears twice, so for that text the trace
    // alone does not tell the rows apart.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.phase.progressFraction().has_value(), row.fraction.has_value());
        if (row.fraction) {
            EXPECT_DOUBLE_EQ(*row.phase.progressFraction(), *row.fraction);
        }
        EXPECT_EQ(row.phase.displayText(), QString::fromLatin1(row.text));
    }
    EXPECT_EQ(SyncPhase::receiving(2), SyncPhase::receiving(2));
    EXPECT_NE(SyncPhase::receiving(2), SyncPhase::receiving(3));
    // Both carry only zeros, so it is the case itself that must tell them apart.
    EXPECT_NE(SyncPhase::applying(0, 0), SyncPhase::receiving(0));
}

TEST(SyncProgressTest, PercentAndCompletion)
{
    // With the third field at zero the result is 0 rather than a division by zero, even though the
    // first pair is already 1 of 2. Otherwise the percentage is the fourth field over the third:
    // 20 of 40 is 50.
    EXPECT_DOUBLE_EQ((SyncProgress { 2, 1, 0, 0 }).percentComplete(), 0.0);
    EXPECT_DOUBLE_EQ((SyncProgress { 2, 1, 40, 20 }).percentComplete(), 50.0);
    EXPECT_FALSE((SyncProgress { 2, 1, 40, 20 }).isComplete());
    EXPECT_TRUE((SyncProgress { 2, 2, 40, 40 }).isComplete());
    // A round with nothing to do is complete, although its percentage has nothing to divide by.
    EXPECT_TRUE((SyncProgress { 0, 0, 0, 0 }).isComplete());
}

TEST(SyncClientStatusTest, EqualityComparesThePayloadOfItsCase)
{
    EXPECT_NE(SyncClientStatus::success(at(0)), SyncClientStatus::success(at(1)));
    EXPECT_EQ(SyncClientStatus::success(at(0)), SyncClientStatus::success(at(0)));
    // Error texts compare exactly, so a change of letter case alone makes a different status.
    EXPECT_NE(SyncClientStatus::error(QStringLiteral("Failed")), SyncClientStatus::error(QStringLiteral("failed")));
    EXPECT_EQ(SyncClientStatus::offline(), SyncClientStatus::offline());
    EXPECT_NE(SyncClientStatus::idle(), SyncClientStatus::syncing());

    // A first sync needs both a running sync and no earlier timestamp; the next two lines each
    // take one of these away.
    EXPECT_TRUE(SyncClientStatus::syncing().isFirstSync(std::nullopt));
    EXPECT_FALSE(SyncClientStatus::syncing().isFirstSync(at(0)));
    EXPECT_FALSE(SyncClientStatus::idle().isFirstSync(std::nullopt));
}

// The first failure costs no wait. From the second on the delay is 300 * 2^(failures - 2) seconds,
// capped at 3600: five failures give 2400, and six would give 4800 but give 3600. The row with
// 1000 failures guards the cap against an exponent far too large for the integer type.
TEST(SyncClientBackoffTest, DelayAndRecoveryDecisionByFailureCount)
{
    using Decision = SyncClient::LocalPersistRecoveryDecision;
    struct Row {
        int failures;
        qint64 delay;
        Decision withCallback;
    };
    const Row rows[] = {
        { 1, 0, Decision::backoffOnly },
        { 2, 300, Decision::attemptRecovery },
        { 3, 600, Decision::attemptRecovery },
        { 4, 1200, Decision::attemptRecovery },
        { 5, 2400, Decision::attemptRecovery },
        { 6, 3600, Decision::attemptRecovery },
        { 7, 3600, Decision::attemptRecovery },
        { 1000, 3600, Decision::attemptRecovery },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failures);
        EXPECT_EQ(SyncClient::localPersistBackoffDelay(row.failures), row.delay);
        EXPECT_EQ(SyncClient::localPersistRecoveryDecision(row.failures, true, false), row.withCallback);
        // Recovery is attempted only when the second argument is true and the third is false.
        // Failing either condition has the same outcome: the first failure still just backs off,
        // and from the second on the message is surfaced.
        const Decision without = row.failures < 2 ? Decision::backoffOnly : Decision::surfaceMessage;
        EXPECT_EQ(SyncClient::localPersistRecoveryDecision(row.failures, false, false), without);
        EXPECT_EQ(SyncClient::localPersistRecoveryDecision(row.failures, true, true), without);
    }
}

TEST(SyncTargetTest, KeysLabelsAndTheTargetOfANote)
{
    EXPECT_EQ(SyncTarget::personal().timestampDefaultsKey(), QStringLiteral("SyncClient.lastSyncTimestamp"));
    // The workspace key is the personal key plus a suffix, so code that clears workspace keys by
    // prefix has to include the ".workspace." part or it would take the personal one too.
    EXPECT_EQ(SyncTarget::workspace(kWorkspaceA).timestampDefaultsKey(),
        QStringLiteral("SyncClient.lastSyncTimestamp.workspace.") + kWorkspaceAUpper);
    EXPECT_EQ(SyncTarget::personal().logLabel(), QStringLiteral("personal"));
    EXPECT_EQ(SyncTarget::workspace(kWorkspaceA).logLabel(), QStringLiteral("workspace:") + kWorkspaceAUpper);
    EXPECT_NE(SyncTarget::personal(), SyncTarget::workspace(kWorkspaceA));
    EXPECT_NE(SyncTarget::workspace(kWorkspaceB), SyncTarget::workspace(kWorkspaceA));

    Note note;
    // A new note with no workspace and an untouched scope goes to the personal target.
    EXPECT_EQ(syncTarget(note), SyncTarget::personal());
    note.setWorkspaceId(kWorkspaceA);
    note.setScope(NoteScope::personal);
    // Scope decides here, not the id: a note that carries a workspace id still syncs as personal
    // until its scope is changed to workspace.
    EXPECT_EQ(syncTarget(note), SyncTarget::personal());
    note.setScope(NoteScope::workspace);
    EXPECT_EQ(syncTarget(note), SyncTarget::workspace(kWorkspaceA));
}

using SyncClientStateTest = SyncClientFixture;

// The fixture's constructor has already built the client, so these are the values before any
// signal arrives. The network counts as available until the monitor says otherwise.
TEST_F(SyncClientStateTest, StartsIdleAndWatchesTheNetwork)
{
    EXPECT_TRUE(monitor.started);
    EXPECT_EQ(client->status(), SyncClientStatus::idle());
    EXPECT_FALSE(client->isSyncing());
    EXPECT_EQ(client->pendingChangesCount(), 0);
    EXPECT_FALSE(client->syncPhase());
    EXPECT_FALSE(client->syncProgress());
    EXPECT_TRUE(client->isNetworkAvailable());
}

TEST_F(SyncClientStateTest, PublishedSettersNotifyOnlyOnChange)
{
    QSignalSpy status(client.get(), &SyncClient::statusChanged);
    QSignalSpy count(client.get(), &SyncClient::pendingChangesCountChanged);
    // Three calls but two distinct values in a row, so two signals; the repeated count below
    // likewise gives one.
    client->setStatus(SyncClientStatus::error(QStringLiteral("x")));
    client->setStatus(SyncClientStatus::error(QStringLiteral("x")));
    client->setStatus(SyncClientStatus::error(QStringLiteral("y")));
    client->setPendingChangesCount(3);
    client->setPendingChangesCount(3);
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(count.count(), 1);
}

TEST_F(SyncClientStateTest, WatermarksArePerTargetAndOnlyDatesCount)
{
    const auto personal = SyncTarget::personal();
    const auto workspaceA = SyncTarget::workspace(kWorkspaceA);

    client->setLastSyncTimestamp(at(10), workspaceA);
    EXPECT_EQ(client->lastSyncTimestampForTarget(workspaceA), at(10));
    // Writing one workspace's watermark must not show up under the personal target or another
    // workspace.
    EXPECT_FALSE(client->lastSyncTimestampForTarget(personal));
    EXPECT_FALSE(client->lastSyncTimestampForTarget(SyncTarget::workspace(kWorkspaceB)));

    // Without a target argument the setter and getter mean the personal target.
    client->setLastSyncTimestamp(at(20));
    EXPECT_EQ(client->lastSyncTimestamp(), at(20));
    EXPECT_EQ(client->lastSyncTimestampForTarget(personal), at(20));
    // The value has to be stored as a date, since the reader accepts no other type.
    EXPECT_TRUE(standard.date(QStringLiteral("SyncClient.lastSyncTimestamp")));

    // Another writer's text, even a date's text, is no watermark.
    standard.setString(QStringLiteral("SyncClient.lastSyncTimestamp"), QStringLiteral("2026-01-01T00:00:00Z"));
    EXPECT_FALSE(client->lastSyncTimestamp());

    // A lower-case identifier is not the reader's key, but the prefix reset finds it.
    const QString lowerKey = QStringLiteral("SyncClient.lastSyncTimestamp.workspace.") + kWorkspaceAUpper.toLower();
    standard.setDate(lowerKey, at(5));
    client->setLastSyncTimestamp(at(30), workspaceA);
    EXPECT_EQ(client->lastSyncTimestampForTarget(workspaceA), at(30));
    // Puts back the personal date that the text above replaced, so that the check after the
    // workspace reset has something to find.
    client->setLastSyncTimestamp(at(20));

    // Removes every key under the workspace prefix, whatever the letter case of the id, and leaves
    // the personal watermark alone.
    client->resetWorkspaceSyncTimestamps();
    EXPECT_FALSE(standard.contains(lowerKey));
    EXPECT_FALSE(client->lastSyncTimestampForTarget(workspaceA));
    EXPECT_EQ(client->lastSyncTimestamp(), at(20));

    client->setLastSyncTimestamp(at(40), workspaceA);
    // Capture starts after the prefix reset, so the exact list below covers the two single resets
    // and also shows that setting a watermark logs nothing to this category.
    LogCapture log("Sync");
    // Clears the personal watermark only; workspace A keeps at(40).
    client->resetLastSyncTimestamp();
    EXPECT_FALSE(client->lastSyncTimestamp());
    EXPECT_EQ(client->lastSyncTimestampForTarget(workspaceA), at(40));
    client->setLastSyncTimestamp(at(50), SyncTarget::workspace(kWorkspaceB));
    client->resetWorkspaceSyncTimestamp(kWorkspaceA);
    EXPECT_FALSE(client->lastSyncTimestampForTarget(workspaceA));
    EXPECT_EQ(client->lastSyncTimestampForTarget(SyncTarget::workspace(kWorkspaceB)), at(50));
    EXPECT_EQ(log.lines(),
        QStringList({ QStringLiteral("SyncClient: Reset last sync timestamp for full sync"),
            QStringLiteral("SyncClient: Reset workspace sync timestamp for ") + kWorkspaceAUpper }));

    // Survives a restart; removing a missing key changes nothing.
    client->setLastSyncTimestamp(std::nullopt, workspaceA);
    // A second reader of the same file sees the value, so it was written to disk while the first
    // object was still alive.
    UserDefaults reread(standard.filePath());
    EXPECT_EQ(reread.date(SyncTarget::workspace(kWorkspaceB).timestampDefaultsKey()), at(50));
}

// The default workspace is stored with the e-mail it was set under, and reading it back compares
// that owner with the current e-mail. After a change of account the id therefore stays stored but
// reads as absent, and it returns when the same person signs in again.
TEST_F(SyncClientStateTest, PersonalDefaultWorkspaceIsBoundToTheSignedInEmail)
{
    account.setString(QStringLiteral("corvane_user_email"), QStringLiteral("A@x.com"));
    client->setPersonalDefaultWorkspaceId(kWorkspaceA);
    EXPECT_EQ(account.string(QStringLiteral("SyncClient.personalDefaultWorkspaceId")), kWorkspaceAUpper);
    EXPECT_EQ(account.string(QStringLiteral("SyncClient.personalDefaultWorkspaceOwner")), QStringLiteral("a@x.com"));
    EXPECT_FALSE(standard.contains(QStringLiteral("SyncClient.personalDefaultWorkspaceId")));
    EXPECT_EQ(client->personalDefaultWorkspaceId(), kWorkspaceA);

    account.setString(QStringLiteral("corvane_user_email"), QStringLiteral("b@x.com"));
    EXPECT_FALSE(client->personalDefaultWorkspaceId());
    account.setString(QStringLiteral("corvane_user_email"), QStringLiteral(" A@x.com \n"));
    EXPECT_EQ(client->personalDefaultWorkspaceId(), kWorkspaceA);
    account.remove(QStringLiteral("corvane_user_email"));
    // An id with an owner needs a matching e-mail, so having none stored hides it as well.
    EXPECT_FALSE(client->personalDefaultWorkspaceId());

    // Nobody's e-mail stored: no owner, and the id reads back.
    client->setPersonalDefaultWorkspaceId(kWorkspaceB);
    // The owner written earlier must be removed here, otherwise the new id would be tied to an
    // account that did not set it.
    EXPECT_FALSE(account.contains(QStringLiteral("SyncClient.personalDefaultWorkspaceOwner")));
    EXPECT_EQ(client->personalDefaultWorkspaceId(), kWorkspaceB);

    // No owner is stored at this point, so it is the unparsable id alone that makes the read come
    // back empty.
    account.setString(QStringLiteral("SyncClient.personalDefaultWorkspaceId"), QStringLiteral("not-a-uuid"));
    EXPECT_FALSE(client->personalDefaultWorkspaceId());

    client->setPersonalDefaultWorkspaceId(std::nullopt);
    EXPECT_FALSE(account.contains(QStringLiteral("SyncClient.personalDefaultWorkspaceId")));
    EXPECT_FALSE(account.contains(QStringLiteral("SyncClient.personalDefaultWorkspaceOwner")));
}

// Unlike syncTarget, membership ignores scope. Items without a workspace are personal, and so are
// items in the default workspace, which then belong to two targets at once: its own workspace and
// personal.
TEST_F(SyncClientStateTest, MembershipLooksAtTheWorkspaceIdOnly)
{
    struct Row {
        const char* name;
        std::optional<QUuid> workspaceId;
        std::optional<QUuid> personalDefault;
        bool personal;
        bool inA;
    };
    const Row rows[] = {
        { "no workspace", std::nullopt, std::nullopt, true, false },
        { "no workspace, default set", std::nullopt, kWorkspaceA, true, false },
        { "workspace A, no default", kWorkspaceA, std::nullopt, false, true },
        { "workspace A is the default", kWorkspaceA, kWorkspaceA, true, true },
        { "workspace B, default A", kWorkspaceB, kWorkspaceA, false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No e-mail is stored in this test, so the id reads back without an owner check. An empty
        // value clears the default left by the previous row.
        client->setPersonalDefaultWorkspaceId(row.personalDefault);
        Note note;
        note.setWorkspaceId(row.workspaceId);
        // Personal scope is set on every row, including those that must not count as personal, to
        // show that it has no influence.
        note.setScope(NoteScope::personal);
        NoteFolder folder;
        folder.setWorkspaceId(row.workspaceId);
        EXPECT_EQ(client->noteBelongsToTarget(note, SyncTarget::personal()), row.personal);
        EXPECT_EQ(client->noteBelongsToTarget(note, SyncTarget::workspace(kWorkspaceA)), row.inA);
        EXPECT_EQ(client->folderBelongsToTarget(folder, SyncTarget::personal()), row.personal);
        EXPECT_EQ(client->folderBelongsToTarget(folder, SyncTarget::workspace(kWorkspaceA)), row.inA);
    }
}

TEST_F(SyncClientStateTest, DeletedRecordingIdsLoadMoveAndRewrite)
{
    const QString idA = kWorkspaceAUpper;
    const QString idB = kWorkspaceB.toString(QUuid::WithoutBraces).toUpper();
    const QString legacyKey = QStringLiteral("sync.deletedRecordingIds");
    const QString key = QStringLiteral("SyncClient.deletedRecordingIds");

    // Legacy only: moved once, unparsable strings dropped at load.
    standard.setArray(legacyKey, { idA, QStringLiteral("nope"), 7 });
    // The ids are read from the defaults, so a new client is built to load what was just written
    // to the file.
    makeClient();
    EXPECT_EQ(client->deletedRecordingIds(), QSet<QUuid>({ kWorkspaceA }));
    EXPECT_FALSE(standard.contains(legacyKey));
    EXPECT_EQ(standard.array(key)->size(), 3); // moved as stored; the load does not rewrite

    // Both: a non-empty new array wins and the legacy one stays untouched.
    standard.setArray(key, { idB });
    standard.setArray(legacyKey, { idA });
    makeClient();
    EXPECT_EQ(client->deletedRecordingIds(), QSet<QUuid>({ kWorkspaceB }));
    EXPECT_TRUE(standard.contains(legacyKey));

    // Tracking the same id twice keeps one entry, stored upper-case.
    LogCapture log("Sync");
    client->trackDeletedRecording(kWorkspaceA);
    client->trackDeletedRecording(kWorkspaceA);
    EXPECT_EQ(client->deletedRecordingIds(), QSet<QUuid>({ kWorkspaceA, kWorkspaceB }));
    auto stored = standard.array(key).value();
    QStringList texts;
    for (const auto& value : stored)
        texts << value.toString();
    // The ids come from a set, which has no fixed order, so they are sorted before comparing.
    texts.sort();
    EXPECT_EQ(texts, QStringList({ idA, idB }));
    // The second call adds no entry but is still logged.
    EXPECT_EQ(log.lines().count(QStringLiteral("SyncClient: Tracked deleted recording: ") + idA), 2);

    // The legacy array still holds only A, so finding both ids shows that the new key is the one
    // loaded.
    makeClient();
    EXPECT_EQ(client->deletedRecordingIds(), QSet<QUuid>({ kWorkspaceA, kWorkspaceB }));
}

TEST_F(SyncClientStateTest, ResetAllSyncStateForgetsWhatTheDeletedDataNeeded)
{
    account.setString(QStringLiteral("corvane_user_email"), QStringLiteral("a@x.com"));
    client->setPersonalDefaultWorkspaceId(kWorkspaceA);
    client->setLastSyncTimestamp(at(1));
    client->setLastSyncTimestamp(at(2), SyncTarget::workspace(kWorkspaceB));
    client->setPendingChangesCount(4);
    client->trackDeletedRecording(kWorkspaceB);
    client->setStatus(SyncClientStatus::error(QStringLiteral("x")));
    client->setDidHealPhantomsThisSession(true);

    client->resetAllSyncState();
    // The e-mail is unchanged, so the id is gone because it was removed and not because the owner
    // no longer matches.
    EXPECT_FALSE(client->personalDefaultWorkspaceId());
    EXPECT_FALSE(client->lastSyncTimestamp());
    EXPECT_FALSE(client->lastSyncTimestampForTarget(SyncTarget::workspace(kWorkspaceB)));
    EXPECT_EQ(client->pendingChangesCount(), 0);
    EXPECT_TRUE(client->deletedRecordingIds().isEmpty());
    // The key stays with an empty array in it; a missing key would give an empty optional and fail
    // this comparison.
    EXPECT_EQ(standard.array(QStringLiteral("SyncClient.deletedRecordingIds")), QVariantList());
    EXPECT_EQ(client->status(), SyncClientStatus::idle());
    // This flag belongs to the session and not to the deleted data, so the reset leaves it set.
    EXPECT_TRUE(client->didHealPhantomsThisSession());
}

TEST_F(SyncClientStateTest, TickerPublishesTheWaitAndEndOfActivityClearsTheRound)
{
    // The lock is not reentrant: a second attempt fails even for the same caller until
    // endSyncActivity releases it.
    ASSERT_TRUE(client->tryAcquireSyncLock());
    EXPECT_FALSE(client->tryAcquireSyncLock());
    client->setIsSyncing(true);
    client->setSyncProgress(SyncProgress { 2, 1, 30, 20 });

    client->startReceivingTicker();
    // Zero is published at once, without waiting for the first tick.
    EXPECT_EQ(client->syncPhase(), SyncPhase::receiving(0));
    clock.advance(1000);
    EXPECT_EQ(client->syncPhase(), SyncPhase::receiving(1));
    clock.advance(2500);
    // 3.5 seconds have passed in all, and only whole seconds are published.
    EXPECT_EQ(client->syncPhase(), SyncPhase::receiving(3));

    // A restart begins counting again.
    client->startReceivingTicker();
    clock.advance(1000);
    EXPECT_EQ(client->syncPhase(), SyncPhase::receiving(1));
    // The restart replaces the earlier timer; a leftover one would keep publishing alongside it.
    EXPECT_EQ(clock.pendingTimers(), 1);

    client->endSyncActivity();
    EXPECT_FALSE(client->isSyncing());
    EXPECT_FALSE(client->syncPhase());
    EXPECT_FALSE(client->hasReceivingTicker());
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Ending the activity clears the phase, the ticker, the syncing flag and the lock, but the
    // last progress stays readable.
    EXPECT_EQ(client->syncProgress(), (SyncProgress { 2, 1, 30, 20 }));
    EXPECT_TRUE(client->tryAcquireSyncLock());
}

TEST_F(SyncClientStateTest, LosingTheNetworkWhileIdleShowsOffline)
{
    client->setStatus(SyncClientStatus::syncing());
    Q_EMIT monitor.pathChanged(false);
    EXPECT_FALSE(client->isNetworkAvailable());
    // Availability changes at once, but a running sync keeps its status so that the round can
    // report its own result.
    EXPECT_EQ(client->status(), SyncClientStatus::syncing());

    client->setStatus(SyncClientStatus::success(at(0)));
    // The path was already down, so a repeated loss must still be handled for the status to become
    // offline.
    Q_EMIT monitor.pathChanged(false);
    EXPECT_EQ(client->status(), SyncClientStatus::offline());

    // The next round, not the network, moves it on.
    Q_EMIT monitor.pathChanged(true);
    EXPECT_TRUE(client->isNetworkAvailable());
    EXPECT_EQ(client->status(), SyncClientStatus::offline());
}

// A retry needs three things: a path that was really down, a context to sync, and work. Work is
// either pending changes, which need no token here, or a missing personal watermark together with
// an access token.
TEST_F(SyncClientStateTest, RestoredNetworkRetriesOnlyWithWorkAndAContext)
{
    auto container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    ModelContext* context = &container->mainContext();

    struct Row {
        const char* name;
        int pending;
        bool watermark;
        bool token;
        bool withContext;
        bool wasLost;
        bool retries;
    };
    const Row rows[] = {
        { "pending changes", 2, true, false, true, true, true },
        { "first sync, signed in", 0, false, true, true, true, true },
        { "first sync, nobody signed in", 0, false, false, true, true, false },
        { "nothing to do", 0, true, true, true, true, false },
        { "no context yet", 2, true, true, false, true, false },
        { "second satisfied update", 2, true, true, true, false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the token a previous row may have stored. The qualified name calls this class's
        // own remove, bypassing any override.
        keychain.store->InMemoryKeychainStore::remove(
            KeychainHelper::serviceName(), KeychainHelper::accessTokenAccount);
        if (row.token)
            signIn(QStringLiteral("tok"));
        client->setLastSyncTimestamp(row.watermark ? std::optional(at(0)) : std::nullopt);
        client->setPendingChangesCount(row.pending);
        client->setPendingRetryContext(row.withContext ? context : nullptr);
        // Sets the state before the signal under test. Rows that lost the network send false, so
        // the later true is a change; the last row sends true, so the later one is only a repeat.
        // The spy and log start afterwards and do not see this signal.
        Q_EMIT monitor.pathChanged(!row.wasLost);

        QSignalSpy retry(client.get(), &SyncClient::networkRestoredWithWork);
        LogCapture log("Sync");
        Q_EMIT monitor.pathChanged(true);
        // Fatal on purpose, because the next lines read the first recorded signal and there must
        // be one.
        ASSERT_EQ(retry.count(), row.retries ? 1 : 0);
        if (row.retries) {
            EXPECT_EQ(retry.first().first().value<ModelContext*>(), context);
            const QString line = QStringLiteral("SyncClient: Network restored - auto-retrying sync (pending: %1, "
                                                "initialSync: %2)")
                                     .arg(row.pending)
                                     .arg(row.watermark ? QStringLiteral("false") : QStringLiteral("true"));
            EXPECT_EQ(log.lines(), QStringList({ line }));
        }
    }

    // The provider's token counts as well as the keychain's.
    keychain.store->InMemoryKeychainStore::remove(KeychainHelper::serviceName(), KeychainHelper::accessTokenAccount);
    // The keychain was just emptied, so only the provider can make this a signed-in first sync.
    // The context is still the one set by the last row.
    client->setAccessTokenProvider([] { return std::optional<QString>(QStringLiteral("session")); });
    client->setLastSyncTimestamp(std::nullopt);
    client->setPendingChangesCount(0);
    Q_EMIT monitor.pathChanged(false);
    QSignalSpy retry(client.get(), &SyncClient::networkRestoredWithWork);
    Q_EMIT monitor.pathChanged(true);
    EXPECT_EQ(retry.count(), 1);

    // A context that is gone is no context.
    container.reset();
    // Destroying the container destroys its main context, and the client must then return null
    // instead of a dangling pointer.
    EXPECT_EQ(client->pendingRetryContext(), nullptr);
}

// Sets each piece of failure state to a non-default value first, so that the single reset call is
// shown to clear all of them.
TEST_F(SyncClientStateTest, StoreFailureBookkeepingResets)
{
    client->markStoreDegraded();
    client->setConsecutiveLocalPersistFailures(3);
    client->setLocalPersistBackoffUntil(at(600));
    client->setLocalPersistRecoveryAttempted(true);
    EXPECT_TRUE(client->isStoreDegraded());
    client->resetLocalPersistFailureState();
    EXPECT_FALSE(client->isStoreDegraded());
    EXPECT_EQ(client->consecutiveLocalPersistFailures(), 0);
    EXPECT_FALSE(client->localPersistBackoffUntil());
    EXPECT_FALSE(client->localPersistRecoveryAttempted());
}

} // namespace
