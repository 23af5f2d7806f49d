/*
 * Runs a sync client against a fake HTTP server on a clock the tests move by hand, and checks when
 * rounds start, how failures space out the next tries, and what makes the client drop its
 * watermark and pull everything. The tests share the fixture's device `a`, `server`, `clock` and
 * `monitor`. A typical test saves notes, starts a sync, waits in real time for a request count or
 * a log line, and only then advances the fake clock. That order matters, because a pause has to
 * have begun before time is moved past it. That nothing happens is shown by a short real wait in
 * which no further request arrives.
 */
#include "core/model/GuardedSave.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncReconciliation.h"
#include "core/util/UuidString.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The helpers wait on two signals, the server's request count and the client's sync lock. Request
// totals are exact in most tests, so a change in how many requests a round makes shifts the
// numbers in them.
class SyncSchedulingTest : public SyncDeviceTest {
protected:
    // Lets queued work run for a moment; true when `predicate` became true.
    static bool within(int ms, const std::function<bool()>& predicate) { return waitUntil(predicate, ms); }

    bool roundsSettle(size_t requests)
    {
        // The count must match exactly: a round that sends one request too many never satisfies
        // this and the wait fails. The lock is part of the condition because a request is counted
        // before the client has finished with its answer.
        return waitUntil([&] { return server.requestCount() == requests && !a.client.isSyncLockHeld(); });
    }

    // Waits for a round started elsewhere to end, moving the fake clock on
    // for the pauses between chunks.
    bool roundEndsAfter(size_t requests)
    {
        // Unlike roundsSettle this takes any count above `requests`, for rounds whose number of
        // requests is not fixed.
        return waitUntil([&] {
            // Time moves only while a round holds the lock, so an idle client's timers are not set
            // off by the waiting itself.
            if (a.client.isSyncLockHeld())
                clock.advance(100);
            return server.requestCount() > requests && !a.client.isSyncLockHeld();
        });
    }

    static qsizetype countStartingWith(const QStringList& lines, const QString& prefix)
    {
        // Matches from the start of the line, so a prefix may stop before parts that vary, such as
        // the message after an error code.
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
    }

    // A 500 counts as the server being out, so an immediate sync retries it after short pauses. It
    // shows in the log as server_error_500.
    static FakeHttpServer::Response failure() { return FakeHttpServer::Response::text(500, "down"); }
    // An answer that refuses without an outage: no quick retries.
    static FakeHttpServer::Response rateLimited() { return FakeHttpServer::Response::text(429, "slow down"); }
};

// Each request restarts the five seconds and replaces the target. Requests at 0, 1000 and 2000 ms
// give one round at 7000 ms, for the target named last.
TEST_F(SyncSchedulingTest, DebouncedRoundRunsFiveSecondsAfterTheLastRequest)
{
    a.pendingNotes(1);
    const QUuid workspace = QUuid::createUuid();
    server.addWorkspace(workspace);
    a.client.scheduleDebouncedSync(a.context, SyncTarget::personal());
    EXPECT_EQ(a.client.pendingChangesCount(), 1);
    clock.advance(1000);
    a.client.scheduleDebouncedSync(a.context, SyncTarget::personal());
    clock.advance(1000);
    a.client.scheduleDebouncedSync(a.context, SyncTarget::workspace(workspace));
    // Fake time is now 6999 ms, one short of the deadline. The first two requests would have run
    // at 5000 and 6000 ms had they kept their own timers.
    clock.advance(4999);
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 0; }));
    clock.advance(1);
    ASSERT_TRUE(roundsSettle(1));
    // The single request goes to the workspace, so the two earlier personal requests were dropped
    // and not merged into the round.
    EXPECT_EQ(
        server.http().requests().front().path, "/workspaces/" + uuidString(workspace).toStdString() + "/notes/sync");
    // Long enough for a replaced request, or a repeat of the finished one, to show itself.
    clock.advance(20000);
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 1; }));

    // A failed debounced round publishes its error.
    server.queueAnswer(failure());
    LogCapture log("Sync");
    a.client.scheduleDebouncedSync(a.context, SyncTarget::personal());
    clock.advance(5000);
    // Waits for the log line and not for the request, since the error status is set only after the
    // answer has been handled.
    ASSERT_TRUE(waitUntil([&] {
        return countStartingWith(
                   log.lines(), QStringLiteral("SyncClient: debounced personal sync failed [server_error_500]"))
            == 1;
    }));
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::error);

    // Disabled: nothing is scheduled.
    a.client.setIsDisabled(true);
    a.client.scheduleDebouncedSync(a.context, SyncTarget::personal());
    clock.advance(6000);
    // The two requests so far are the workspace round and the failed personal one. Six seconds
    // would be enough for a debounced round if the disabled client had scheduled one.
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 2; }));
}

// An immediate sync makes at most three attempts, with pauses of 2 s and 4 s between them. A newer
// request takes the place of one that is waiting in a pause.
TEST_F(SyncSchedulingTest, ImmediateSyncTriesThreeTimesTwoThenFourSecondsApart)
{
    a.pendingNotes(1);
    const QString attemptPrefix = QStringLiteral("SyncClient: personal sync attempt ");
    const QString retryPrefix = QStringLiteral("SyncClient: Retrying sync in ");
    struct Row {
        int failures;
        qsizetype attemptLines;
    };
    // With two failures the third attempt gets through. With three the attempts are used up and
    // the status ends as error. Only failed attempts write an attempt line, hence 2 and 3.
    for (const Row row : { Row { 2, 2 }, Row { 3, 3 } }) {
        SCOPED_TRACE(row.failures);
        for (int i = 0; i < row.failures; ++i)
            server.queueAnswer(failure());
        // The server's count runs on across the rows, so every expectation is relative to this
        // value.
        const size_t before = server.requestCount();
        LogCapture log("Sync");
        a.client.syncPersonalNow(a.context);
        // The line shows that the client has reached its pause. Advancing the clock earlier could
        // spend the two seconds before the timer exists, and the retry would then never come due.
        ASSERT_TRUE(waitUntil([&] { return log.lines().contains(retryPrefix + QStringLiteral("2.000000s...")); }));
        clock.advance(1999);
        // At 1999 ms only the first attempt has been sent, and the next millisecond releases the
        // second.
        EXPECT_FALSE(within(50, [&] { return server.requestCount() > before + 1; }));
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return log.lines().contains(retryPrefix + QStringLiteral("4.000000s...")); }));
        EXPECT_EQ(server.requestCount(), before + 2);
        clock.advance(4000);
        // A note whose push failed counts as one the server may hold, so a
        // round that gets through pulls before it pushes; the second row
        // has nothing left to push.
        const size_t total = before + (row.failures == 2 ? 4 : 3);
        // First row: two failed requests, a pull and a push make four. Second row: three failed
        // requests and no more.
        ASSERT_TRUE(roundsSettle(total));
        // Well past the longest pause, so a fourth attempt would have been seen.
        clock.advance(10000);
        EXPECT_FALSE(within(100, [&] { return server.requestCount() > total; }));
        const QStringList lines = log.lines();
        EXPECT_EQ(countStartingWith(lines, attemptPrefix), row.attemptLines);
        EXPECT_TRUE(lines.contains(attemptPrefix + QStringLiteral("1/3 failed [server_error_500]: HTTP 500"))
            || countStartingWith(lines, attemptPrefix + QStringLiteral("1/3 failed [server_error_500]")) == 1);
        // Both rows have two pauses, after the first and the second failure. A third failure ends
        // the task without announcing another retry.
        EXPECT_EQ(countStartingWith(lines, retryPrefix), 2);
        EXPECT_EQ(a.client.status().kind(),
            row.failures == 2 ? SyncClientStatus::Kind::success : SyncClientStatus::Kind::error);
    }

    // A new request during the back-off ends the old task.
    server.queueAnswer(failure());
    const size_t before = server.requestCount();
    LogCapture log("Sync");
    a.client.syncPersonalNow(a.context);
    ASSERT_TRUE(waitUntil([&] { return log.lines().contains(retryPrefix + QStringLiteral("2.000000s...")); }));
    // Replaces the task that is waiting out its two seconds. The total is the failed request plus
    // this one; if the old task still woke up, the ten seconds below would bring a third.
    a.client.syncPersonalNow(a.context);
    ASSERT_TRUE(roundsSettle(before + 2));
    clock.advance(10000);
    EXPECT_FALSE(within(100, [&] { return server.requestCount() > before + 2; }));
}

// The answer is true when the note is ready on the server's side, at once or after a round. It is
// false when something blocks the note, either immediately or when the deadline passes.
TEST_F(SyncSchedulingTest, SyncForAIAnswersFromTheNoteAndItsRounds)
{
    a.client.setLastSyncTimestamp(clock.now(), SyncTarget::personal());
    // `unsynced` leaves the note without a server id. The other shapes have a server id and the
    // synced status; `trimPending` adds a recording trimmed on this device, and `transcribing` one
    // whose transcription is still pending.
    enum class Shape { unsynced, ready, trimPending, transcribing };
    struct Row {
        const char* name;
        Shape shape;
        bool token;
        bool disabled;
        bool expected;
        size_t requests;
        qint64 minimumWaitMs;
    };
    // Only the unsynced note with a token on an enabled client costs a request. Without a token or
    // when disabled it is refused at once, while a note that is already ready gets true even from
    // a disabled client.
    const Row rows[] = {
        { "trim pending", Shape::trimPending, true, false, false, 0, 0 },
        { "ready", Shape::ready, true, false, true, 0, 0 },
        { "no token, not synced", Shape::unsynced, false, false, false, 0, 0 },
        { "synced by one round", Shape::unsynced, true, false, true, 1, 0 },
        { "still transcribing at the deadline", Shape::transcribing, true, false, false, 0, 30000 },
        { "disabled, blocked", Shape::unsynced, true, true, false, 0, 0 },
        { "disabled, ready", Shape::ready, true, true, true, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto note = a.note(QString::fromLatin1(row.name));
        if (row.shape != Shape::unsynced) {
            // The server id and the status are both set, so the note itself needs no round and
            // only its recording can still hold the answer back.
            note->setServerId(note->id());
            note->setSyncStatus(SyncStatus::synced);
        }
        if (row.shape == Shape::trimPending || row.shape == Shape::transcribing) {
            auto recording = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
            note->addToRecordings(recording);
            recording->setServerId(recording->id());
            recording->setIsLocallyTrimmed(row.shape == Shape::trimPending);
            if (row.shape == Shape::transcribing) {
                auto transcription = std::make_shared<LocalTranscription>(QString(), clock);
                transcription->setStatus(TranscriptionStatus::pending);
                recording->setTranscription(transcription);
            }
        }
        a.context.save();
        a.client.setIsDisabled(row.disabled);
        // The flag is captured by value because the client keeps the provider beyond this
        // statement.
        a.client.setAccessTokenProvider(
            [token = row.token] { return token ? std::optional<QString>(QStringLiteral("token")) : std::nullopt; });
        const size_t before = server.requestCount();
        const QDateTime start = clock.now();

        // The task is started but not waited for, since its deadline lies on the fake clock and
        // somebody has to move that clock.
        auto asking = a.client.syncForAI(note, a.context, 30, 0.5);
        waitUntil([&] {
            // Time stands still while a round is running, so a real HTTP exchange does not count
            // against the deadline. The transcribing row needs 60 steps of 500 ms to reach its 30
            // seconds.
            if (!asking.isReady() && !a.client.isSyncLockHeld())
                clock.advance(500);
            return asking.isReady();
        });
        EXPECT_EQ(runTask(std::move(asking)), row.expected);
        EXPECT_EQ(server.requestCount() - before, row.requests);
        EXPECT_GE(start.msecsTo(clock.now()), row.minimumWaitMs);
        // The wait must be less than a second over the minimum. For rows with a minimum of 0 this
        // shows that the answer came without waiting for the deadline.
        EXPECT_LT(start.msecsTo(clock.now()), row.minimumWaitMs + 1000);
    }
}

// Each failed check doubles the wait up to a ceiling of ten minutes, and one good round brings
// back the plain interval.
TEST_F(SyncSchedulingTest, PeriodicSyncBacksOffAfterFailuresAndResetsOnSuccess)
{
    EXPECT_EQ(SyncClient::periodicWaitMs(120000, 0), 120000);
    // Doubling 120 s forty times would give an enormous wait; the result stops at 600 s.
    EXPECT_EQ(SyncClient::periodicWaitMs(120000, 40), 600000);

    a.pendingNotes(1);
    a.client.refreshPendingChangesCount(a.context);
    // Refused rather than unanswered: only the checks try again.
    for (int i = 0; i < 4; ++i)
        server.queueAnswer(rateLimited());
    LogCapture log("Sync");
    a.client.startPeriodicSync(a.context, 120);
    ASSERT_TRUE(roundsSettle(1)); // the first check runs at once
    size_t requests = 1;
    int failures = 0;
    // From 120 s the doubled waits are 240 and 480 s; the next would be 960 s and is cut to 600 s,
    // where it stays. The four refusals are used by the first check and the three that follow, so
    // the check after the last wait gets through.
    for (const qint64 waitSeconds : { 240, 480, 600, 600 }) {
        SCOPED_TRACE(waitSeconds);
        ++failures;
        // The failure number is part of the line, which tells the two 600 s waits apart. The line
        // also shows that the wait has been worked out before the clock moves.
        ASSERT_TRUE(waitUntil([&] {
            return log.lines().contains(
                QStringLiteral("SyncClient: Periodic sync backoff: next attempt in %1s (failures: %2)")
                    .arg(waitSeconds)
                    .arg(failures));
        }));
        clock.advance(waitSeconds * 1000 - 1);
        EXPECT_FALSE(within(50, [&] { return server.requestCount() > requests; }));
        clock.advance(1);
        // Once its first push failed the note counts as one the server may
        // hold: each later check pulls first, and the one that gets through
        // pulls and then pushes.
        requests += failures == 4 ? 2 : 1;
        // The running total goes 1, 2, 3, 4 and then 6, because the check that succeeds makes two
        // requests.
        ASSERT_TRUE(roundsSettle(requests));
    }
    // The fifth round succeeded: back to the interval, while there is work.
    EXPECT_EQ(a.client.consecutivePeriodicSyncFailures(), 0);
    a.note(QStringLiteral("New"));
    a.context.save();
    // The count is refreshed by hand because periodic checks run only while it says there is work,
    // or while there is no watermark.
    a.client.refreshPendingChangesCount(a.context);
    clock.advance(119999);
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > requests; }));
    clock.advance(1);
    // One request is enough here: no push of the new note has failed, so no pull has to come
    // before it.
    ASSERT_TRUE(roundsSettle(++requests));

    // Nothing pending and a watermark: no round.
    clock.advance(120000);
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > requests; }));
    a.client.stopPeriodicSync();
    EXPECT_FALSE(a.client.hasPeriodicSync());
}

// Without a watermark a periodic check would pull everything for the first time. It does so only
// when the status shows that an earlier round has ended, whether well or badly, and not while the
// client is idle or syncing.
TEST_F(SyncSchedulingTest, PeriodicFirstSyncOnlyAfterARoundHasReported)
{
    struct Row {
        const char* name;
        SyncClientStatus status;
        bool runs;
    };
    const Row rows[] = {
        { "idle", SyncClientStatus::idle(), false },
        { "syncing", SyncClientStatus::syncing(), false },
        { "success", SyncClientStatus::success(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)), true },
        { "error", SyncClientStatus::error(QStringLiteral("x")), true },
        { "offline", SyncClientStatus::offline(), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row that runs a round leaves a watermark behind, which would hide the first-sync case
        // from the rows after it.
        a.client.resetLastSyncTimestamp();
        a.client.setStatus(row.status);
        const size_t before = server.requestCount();
        a.client.startPeriodicSync(a.context, 120);
        if (row.runs)
            EXPECT_TRUE(roundsSettle(before + 1));
        else
            EXPECT_FALSE(within(100, [&] { return server.requestCount() > before; }));
        // Ends this row's loop before the next row counts requests, so that no check of the old
        // loop falls into the new row.
        a.client.stopPeriodicSync();
    }
}

// A count mismatch is logged, but the watermark is dropped only when this device is clearly
// behind, has not acted in this session and has heals left. Every other outcome must leave the
// watermark alone and start no round.
TEST_F(SyncSchedulingTest, ReconciliationHealsOnlyAClearShortfall)
{
    const QUuid scope = QUuid::createUuid();
    const QUuid otherWorkspace = QUuid::createUuid();
    server.addWorkspace(otherWorkspace);
    const QDateTime watermark(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Brings the store to exactly `count` live notes, deleting the surplus or adding what is
    // missing, so that each row can follow on from the one before.
    auto setLocalCount = [&](int count) {
        auto live = a.notes();
        for (size_t i = size_t(count); i < live.size(); ++i)
            a.context.deleteObject(live[i]);
        for (int i = int(live.size()); i < count; ++i)
            a.note(QStringLiteral("Local %1").arg(i));
        a.context.save();
    };

    struct Row {
        const char* name;
        std::optional<qint64> server;
        int local;
        qint64 streakBefore;
        bool actedBefore;
        bool mismatch;
        bool heals;
        bool exhausted;
    };
    // A gap of up to two notes is in sync: 100/98 passes and 100/97 is a mismatch. A shortfall
    // heals if it is ten notes or at least half of the server's total: 3 of 6 heals, 3 of 7 does
    // not, and 10 of 50 does. 0/12 is a mismatch with the device ahead, where a pull would bring
    // nothing.
    const Row rows[] = {
        { "100/98", 100, 98, 1, false, false, false, false },
        { "100/97", 100, 97, 0, false, true, false, false },
        { "4/2", 4, 2, 0, false, false, false, false },
        { "6/3", 6, 3, 0, false, true, true, false },
        { "7/4", 7, 4, 0, false, true, false, false },
        { "50/40", 50, 40, 0, false, true, true, false },
        { "0/12", 0, 12, 0, false, true, false, false },
        { "after a heal", 50, 30, 0, true, true, false, false },
        { "streak 3", 50, 30, 3, false, true, false, true },
        { "no server total", std::nullopt, 5, 0, false, true, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setLocalCount(row.local);
        a.client.setDidActOnReconciliationThisSession(row.actedBefore);
        // Session flag, streak and watermarks are set afresh for each row, as a heal in one row
        // changes all three.
        a.client.setHealStreak(row.streakBefore, SyncTarget::personal());
        a.client.setLastSyncTimestamp(watermark, SyncTarget::personal());
        // The second scope is a control: healing the personal space must not cost a workspace its
        // watermark.
        a.client.setLastSyncTimestamp(watermark, SyncTarget::workspace(otherWorkspace));
        const size_t before = server.requestCount();
        const QDateTime since = remoteLogMark();

        a.client.reconcileCounts(row.server, scope, a.context, SyncTarget::personal());
        // Read before anything waits: a heal's follow-up pull may end while
        // the log is awaited, and it sets a watermark of its own.
        const auto watermarkAfter = a.client.lastSyncTimestampForTarget(SyncTarget::personal());
        const qint64 streakAfter = a.client.healStreak(SyncTarget::personal());
        const bool actedAfter = a.client.didActOnReconciliationThisSession();

        EXPECT_EQ(remoteRecords(QStringLiteral("Sync reconciliation mismatch"), since, row.mismatch ? 1 : 0).size(),
            row.mismatch ? 1 : 0);
        EXPECT_EQ(a.client.lastSyncTimestampForTarget(SyncTarget::workspace(otherWorkspace)), watermark);
        if (row.heals) {
            // An absent watermark is what turns the follow-up sync into a full pull.
            EXPECT_FALSE(watermarkAfter);
            EXPECT_EQ(streakAfter, row.streakBefore + 1);
            EXPECT_TRUE(actedAfter);
            const auto heal = remoteRecords(QStringLiteral("Sync reconciliation heal"), since);
            ASSERT_EQ(heal.size(), 1);
            EXPECT_EQ(heal.front().metadata.value(QStringLiteral("heal_decision")), QStringLiteral("heal"));
            // The follow-up sync pulls everything.
            ASSERT_TRUE(roundEndsAfter(before));
            // `before` was the count of requests, so it is also the index of the first one sent
            // after it. The searched text is the field followed by a string value.
            EXPECT_FALSE(
                server.http().requests().at(before).body.contains("lastSyncTimestamp\":\"")); // no watermark sent
        } else {
            EXPECT_EQ(watermarkAfter, watermark);
            EXPECT_EQ(a.client.lastSyncTimestampForTarget(SyncTarget::personal()), watermark);
            // A mismatch that is not healed keeps the streak. When the counts agree, or the server
            // gives no total, it drops to 0, as in the first row where it was 1.
            EXPECT_EQ(streakAfter, row.mismatch ? row.streakBefore : 0);
            // Running out of heals also marks the session as acted, although nothing was pulled.
            EXPECT_EQ(actedAfter, row.actedBefore || row.exhausted);
            EXPECT_FALSE(within(50, [&] { return server.requestCount() > before; }));
        }
        const auto exhausted
            = remoteRecords(QStringLiteral("Sync reconciliation heal exhausted"), since, row.exhausted ? 1 : 0);
        ASSERT_EQ(exhausted.size(), row.exhausted ? 1 : 0);
        if (row.exhausted) {
            EXPECT_EQ(exhausted.front().metadata.value(QStringLiteral("heal_streak")), QStringLiteral("3"));
        }
        if (!row.mismatch) {
            // Ending the streak removes its stored key instead of writing a zero.
            EXPECT_FALSE(a.standard.contains(SyncClient::healStreakKey(SyncTarget::personal())));
        }
        a.client.setDidActOnReconciliationThisSession(false);
    }
}

// Checks the two pure steps behind reconciliation without a server: first the counts are
// classified, then a shortfall is judged against the limits.
TEST_F(SyncSchedulingTest, HealDecisionRules)
{
    // The last argument is the gap that is tolerated: 100 against 97 is three behind and counts, 4
    // against 2 is still in sync. An absent server total is unknown and is not read as zero.
    EXPECT_EQ(SyncReconciliation::classify(100, 97, 2), SyncReconciliation::clientBehind(3));
    EXPECT_EQ(SyncReconciliation::classify(0, 12, 2), SyncReconciliation::clientAhead(12));
    EXPECT_EQ(SyncReconciliation::classify(4, 2, 2), SyncReconciliation::inSync());
    EXPECT_EQ(SyncReconciliation::classify(std::nullopt, 2, 2), SyncReconciliation::unknown());
    EXPECT_EQ(SyncReconciliation::clientBehind(3).logMetadata(),
        (RemoteLogger::Metadata { { "reconcile", "client_behind" }, { "missing", "3" } }));

    struct Row {
        qint64 server;
        qint64 streak;
        bool acted;
        qint64 gap;
        bool notBehind;
        AutomaticHealDecision expected;
    };
    // With `gap` 3 a total of 6 heals and 7 does not, while a gap of 10 in 50 heals though it is
    // only a fifth. The largest qint64 is there because multiplying it by a percentage would
    // overflow. The last three rows have a gap large enough to heal, so only their own reason can
    // stop them.
    const Row rows[] = {
        { 100, 0, false, 3, false, AutomaticHealDecision::skipBelowThreshold },
        { 6, 0, false, 3, false, AutomaticHealDecision::heal },
        { 7, 0, false, 3, false, AutomaticHealDecision::skipBelowThreshold },
        { 50, 0, false, 10, false, AutomaticHealDecision::heal },
        { 0, 0, false, 3, false, AutomaticHealDecision::skipBelowThreshold },
        { std::numeric_limits<qint64>::max(), 0, false, 3, false, AutomaticHealDecision::skipBelowThreshold },
        { 50, 0, false, 20, true, AutomaticHealDecision::skipNotBehind },
        { 50, 0, true, 20, false, AutomaticHealDecision::skipAlreadyActedThisSession },
        { 50, 3, false, 20, false, AutomaticHealDecision::skipBudgetExhausted },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(rawValue(row.expected).toStdString() + " " + std::to_string(row.server));
        // The fixed arguments 10, 50 and 3 are the gap that is enough by itself, the share of the
        // total in percent, and the streak at which healing stops.
        EXPECT_EQ(
            decideAutomaticHeal(row.server, row.streak, row.acted, 10, 50, 3, row.gap, row.notBehind), row.expected);
        EXPECT_EQ(automaticHealDecisionFromRaw(rawValue(row.expected)), row.expected);
    }
    // Raw values must match exactly; a trailing space is enough to get no decision.
    EXPECT_FALSE(automaticHealDecisionFromRaw(QStringLiteral("heal ")));
    EXPECT_EQ(rawValue(SyncReconciliationAction::resetWatermarkAndPullEverything), QStringLiteral("reset_watermark"));
}

// A phantom is a note with a deletion time but no time at which the deletion was requested.
// Finding any clears the watermarks so that the next pull fetches everything, and this happens
// once per process.
TEST_F(SyncSchedulingTest, PhantomDeletesAreReportedOnceAndForceAFullPull)
{
    const QUuid workspace = QUuid::createUuid();
    const QDateTime watermark(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    auto setWatermarks = [&] {
        a.client.setLastSyncTimestamp(watermark, SyncTarget::personal());
        a.client.setLastSyncTimestamp(watermark, SyncTarget::workspace(workspace));
    };
    setWatermarks();
    a.client.healPhantomDeletes(a.context); // none: nothing happens, and the next call audits again
    EXPECT_EQ(a.client.lastSyncTimestamp(), watermark);
    // An audit that finds nothing must not use up the one heal; otherwise the call further down
    // would do nothing.
    EXPECT_FALSE(a.client.didHealPhantomsThisSession());

    auto intended = a.note(QStringLiteral("Deleted on purpose"));
    intended->setDeletedAt(clock.now());
    // This second time stamp is the only thing that separates the intended deletion from the
    // phantoms below.
    intended->setDeleteRequestedAt(clock.now());
    QSet<QString> phantomIds;
    // 41 is one more than the 40 notes that are logged one by one, so the summary has to show the
    // full number while the details stop at the limit.
    for (int i = 0; i < 41; ++i) {
        auto phantom = a.note(QStringLiteral("Phantom %1").arg(i));
        phantom->setDeletedAt(clock.now());
        phantomIds.insert(uuidString(phantom->id()));
        // One second between notes spreads the creation times from 12:00:00 for the first to
        // 12:00:40 for the last, the two ends that the summary reports.
        clock.advance(1000);
    }
    a.context.save();
    const QDateTime since = remoteLogMark();
    a.client.healPhantomDeletes(a.context);
    // Read before anything waits: a pull may end while the log is awaited.
    const auto personalAfter = a.client.lastSyncTimestamp();
    const auto workspaceAfter = a.client.lastSyncTimestampForTarget(SyncTarget::workspace(workspace));

    const auto summary = remoteRecords(QStringLiteral("phantom-audit: intent-less soft-deletes summary"), since);
    ASSERT_EQ(summary.size(), 1);
    EXPECT_EQ(summary.front().metadata.value(QStringLiteral("phantom_count")), QStringLiteral("41"));
    EXPECT_EQ(summary.front().metadata.value(QStringLiteral("oldest_created")), QStringLiteral("2026-01-01T12:00:00Z"));
    EXPECT_EQ(summary.front().metadata.value(QStringLiteral("newest_created")), QStringLiteral("2026-01-01T12:00:40Z"));
    EXPECT_EQ(summary.front().metadata.value(QStringLiteral("with_server_id")), QStringLiteral("0"));
    const auto notes = remoteRecords(QStringLiteral("phantom-audit: intent-less soft-deleted note"), since, 40);
    ASSERT_EQ(notes.size(), 40);
    for (const auto& record : notes) {
        EXPECT_TRUE(phantomIds.contains(record.metadata.value(QStringLiteral("note_id"))));
        EXPECT_EQ(record.metadata.value(QStringLiteral("workspace_id")), QStringLiteral("nil"));
        EXPECT_EQ(record.metadata.value(QStringLiteral("has_server_id")), QStringLiteral("false"));
    }
    const auto heal = remoteRecords(QStringLiteral("phantom-delete heal: forcing full re-pull"), since);
    ASSERT_EQ(heal.size(), 1);
    EXPECT_EQ(heal.front().metadata.value(QStringLiteral("phantom_count")), QStringLiteral("41"));
    EXPECT_FALSE(personalAfter);
    // The workspace loses its watermark too, although every phantom reported is a personal note.
    EXPECT_FALSE(workspaceAfter);
    EXPECT_TRUE(intended->deletedAt());

    // Once per process.
    setWatermarks();
    // The watermarks were put back so that a second heal would be visible. The phantoms are still
    // in the store, so only the once-per-process rule keeps them from being cleared again.
    const QDateTime again = remoteLogMark();
    a.client.healPhantomDeletes(a.context);
    EXPECT_EQ(a.client.lastSyncTimestamp(), watermark);
    EXPECT_TRUE(remoteRecords(QStringLiteral("phantom-delete heal: forcing full re-pull"), again, 0).isEmpty());
}

// The watermark may move only after the pulled notes are stored. If it moved first, notes lost in
// a failed save would not be asked for again.
TEST_F(SyncSchedulingTest, PullAllAppliesWithoutPushingAndKeepsTheWatermarkOnAFailedSave)
{
    const QDateTime old(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    a.client.setLastSyncTimestamp(old, SyncTarget::personal());
    a.note(QStringLiteral("Local, not pushed"));
    a.context.save();

    LogCapture log("Sync");
    EXPECT_EQ(runTask(a.client.pullAllPersonal(a.context)), 0);
    // A pull that brings nothing still moves the watermark on.
    EXPECT_NE(a.client.lastSyncTimestamp(), old);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("SyncClient: pulled 0 folders, 0 notes (0 applied) for personal")));
    // The local note waiting to be pushed stays on the device, which tells this pull from a full
    // round.
    EXPECT_TRUE(server.notes().isEmpty());
    EXPECT_EQ(a.client.status(), SyncClientStatus::idle());

    a.client.setLastSyncTimestamp(old, SyncTarget::personal());
    server.putNote(serverNote(QStringLiteral("From elsewhere")));
    {
        // Another holder of the store's write lock makes the save fail after the server has
        // answered. The block ends the lock before the next pull.
        WriteLock lock(a.storePath);
        EXPECT_THROW(runTask(a.client.pullAllPersonal(a.context)), CaughtExceptionError);
    }
    EXPECT_EQ(a.client.lastSyncTimestamp(), old);
    // The same note arrives again because the old watermark was kept, and now it is stored.
    EXPECT_EQ(runTask(a.client.pullAllPersonal(a.context)), 1);

    a.client.setIsDisabled(true);
    const size_t before = server.requestCount();
    // The disabled client returns 0 without asking the server or throwing.
    EXPECT_EQ(runTask(a.client.pullAllPersonal(a.context)), 0);
    EXPECT_EQ(server.requestCount(), before);
}

// A pull without a push saves what it pulls a batch at a time, as the first
// pull of a round: when a later batch cannot be saved, the batches before
// stay stored, the watermark stays, and the next pull stores the rest.
TEST_F(SyncSchedulingTest, PullAllSavesABatchAtATime)
{
    const QDateTime old(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    a.client.setLastSyncTimestamp(old, SyncTarget::personal());
    // Five notes more than one batch, so that a second save is needed.
    const int count = SyncClient::pullBatchSize + 5;
    for (int i = 0; i < count; ++i)
        server.putNote(serverNote(QStringLiteral("Server %1").arg(i)));
    // Works on the store file through a connection of its own. ASSERT_EQ returns only from this
    // lambda, which has to return void for that.
    const auto execOnStore = [&](const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(a.storePath.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // The trigger stops an insert once the table holds a batch and two more notes. The first batch
    // passes; the second gets two notes in and is refused at its third.
    execOnStore("CREATE TRIGGER Z_TEST_FULL BEFORE INSERT ON ZNOTE WHEN (SELECT COUNT(*) FROM ZNOTE) >= "
        + std::to_string(SyncClient::pullBatchSize + 2) + " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    EXPECT_THROW(runTask(a.client.pullAllPersonal(a.context), 60000), CaughtExceptionError);
    EXPECT_EQ(a.client.lastSyncTimestamp(), old);
    // A fresh context reads what is really stored and not what `a.context` holds in memory. The
    // two notes inserted before the refusal are gone with their batch.
    EXPECT_EQ(a.store.makeContext()->fetchCount(FetchDescriptor<Note>()), SyncClient::pullBatchSize);

    execOnStore("DROP TRIGGER Z_TEST_FULL");
    runTask(a.client.pullAllPersonal(a.context), 60000);
    EXPECT_NE(a.client.lastSyncTimestamp(), old);
    // The repeated pull covers the first batch again, and the exact total shows that it left no
    // duplicates.
    EXPECT_EQ(a.store.makeContext()->fetchCount(FetchDescriptor<Note>()), count);
}

// The round starts on the network signal alone: the clock is never advanced here.
TEST_F(SyncSchedulingTest, NetworkReturningWithWorkSyncsNow)
{
    a.pendingNotes(1);
    a.client.refreshPendingChangesCount(a.context);
    // The signal carries only whether there is a network, so the client has to be told beforehand
    // which context holds the waiting notes.
    a.client.setPendingRetryContext(&a.context);
    Q_EMIT monitor.pathChanged(false);
    Q_EMIT monitor.pathChanged(true);
    EXPECT_TRUE(roundsSettle(1));
    EXPECT_EQ(a.client.pendingChangesCount(), 0);
}

// A team note edited while the server is down goes up at the first periodic
// check once the server is back, with no switch into the workspace; a
// failing check backs that workspace off on its own. The published count
// stays the personal one.
TEST_F(SyncSchedulingTest, ATeamNoteEditedDuringAnOutageGoesUpAtTheNextPeriodicCheck)
{
    const QUuid team = QUuid::createUuid();
    server.addWorkspace(team);
    const QDateTime watermark(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    // With both watermarks set and nothing pending, the first check sends nothing and the request
    // counts below start from zero.
    a.client.setLastSyncTimestamp(watermark, SyncTarget::personal());
    a.client.setLastSyncTimestamp(watermark, SyncTarget::workspace(team));
    LogCapture log("Sync");
    a.client.startPeriodicSync(a.context, 120);
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 0; }));

    // Down: the edit's immediate retries all fail.
    for (int i = 0; i < 3; ++i)
        server.queueAnswer(failure());
    auto note = a.note(QStringLiteral("Team plan"));
    note->assignScope(team, std::nullopt, clock);
    a.context.save();
    a.client.syncWorkspaceNow(team, a.context);
    for (const char* retry :
        { "SyncClient: Retrying sync in 2.000000s...", "SyncClient: Retrying sync in 4.000000s..." }) {
        const size_t before = server.requestCount();
        // Each pause is seen in the log before the clock passes it. The two pauses take 6000 ms in
        // all, which is subtracted from the period further down.
        ASSERT_TRUE(waitUntil([&] { return log.lines().count(QString::fromLatin1(retry)) == 1; }));
        // The digit 2 occurs only in the text of the first pause, so this picks 2000 ms for it and
        // 4000 ms for the other.
        clock.advance(std::string(retry).find('2') != std::string::npos ? 2000 : 4000);
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() > before; }));
    }
    ASSERT_TRUE(roundsSettle(3));
    EXPECT_EQ(a.pending(), 1);
    a.client.refreshPendingChangesCount(a.context);
    // The note is pending on the device but not in the published count; the workspace list is
    // where it shows up.
    EXPECT_EQ(a.client.pendingChangesCount(), 0);
    EXPECT_EQ(a.client.pendingWorkspaceIds(a.context), QList<QUuid> { team });

    // Back: the next check, less than one period on, pushes it (after a
    // pull: once a push of it failed, the server may hold the note).
    clock.advance(120000 - 6000 - 1);
    // The loop started 119999 ms ago, so the failed retries have not moved its next check.
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 3; }));
    clock.advance(1);
    // Three failed attempts, then a pull and a push, make five requests.
    ASSERT_TRUE(roundsSettle(5));
    EXPECT_EQ(server.http().requests().back().path, "/workspaces/" + uuidString(team).toStdString() + "/notes/sync");
    EXPECT_TRUE(server.notes(team).contains(note->id()));
    EXPECT_EQ(a.pending(), 0);
    EXPECT_TRUE(a.client.pendingWorkspaceIds(a.context).isEmpty());

    // A check that fails holds this workspace for two periods; personal
    // checks keep theirs.
    note->setTitle(QStringLiteral("Team plan, revised"));
    note->markModified(clock);
    a.context.save();
    server.queueAnswer(failure());
    clock.advance(120000);
    ASSERT_TRUE(roundsSettle(6)); // the pull before the push fails
    ASSERT_TRUE(waitUntil([&] {
        return log.lines().contains(
            QStringLiteral("SyncClient: Periodic workspace:%1 sync backoff: next attempt in 240s")
                .arg(uuidString(team)));
    }));
    // Workspace and personal failures are counted apart, so one workspace that fails does not slow
    // down the others' checks.
    EXPECT_EQ(a.client.consecutiveWorkspaceSyncFailures(team), 1);
    EXPECT_EQ(a.client.consecutivePeriodicSyncFailures(), 0);
    clock.advance(120000);
    // One period after the failure the loop checks again, but this workspace is held for 240 s and
    // sends nothing.
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 6; }));
    clock.advance(120000);
    // The second period ends the hold, and the pull and the push bring the total from six to
    // eight.
    ASSERT_TRUE(roundsSettle(8));
    EXPECT_EQ(server.notes(team).value(note->id()).value(QStringLiteral("title")).toString(),
        QStringLiteral("Team plan, revised"));
    EXPECT_EQ(a.client.consecutiveWorkspaceSyncFailures(team), 0);
    a.client.stopPeriodicSync();
}

// When the network returns, the personal space and every workspace with unsent notes are synced,
// each with its own request.
TEST_F(SyncSchedulingTest, NetworkReturningRetriesTeamWorkspacesWithUnsentNotes)
{
    const QUuid team = QUuid::createUuid();
    server.addWorkspace(team);
    const QDateTime watermark(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    a.client.setLastSyncTimestamp(watermark, SyncTarget::workspace(team));
    a.pendingNotes(1);
    auto teamNote = a.note(QStringLiteral("Team"));
    teamNote->assignScope(team, std::nullopt, clock);
    a.context.save();
    a.client.refreshPendingChangesCount(a.context);
    // Two notes wait, but only the personal one is counted here.
    EXPECT_EQ(a.client.pendingChangesCount(), 1);
    a.client.setPendingRetryContext(&a.context);

    // The personal space first, then the workspace, one after another.
    Q_EMIT monitor.pathChanged(false);
    Q_EMIT monitor.pathChanged(true);
    ASSERT_TRUE(roundsSettle(2));
    const auto requests = server.http().requests();
    EXPECT_EQ(requests.at(0).path, "/notes/sync");
    EXPECT_EQ(requests.at(1).path, "/workspaces/" + uuidString(team).toStdString() + "/notes/sync");
    EXPECT_EQ(a.pending(), 0);

    // Only a team note waits: the network's return still sends it, after
    // the pull of what the server holds of it.
    teamNote->markModified(clock);
    a.context.save();
    Q_EMIT monitor.pathChanged(false);
    Q_EMIT monitor.pathChanged(true);
    // The personal space has nothing to send now, so both new requests belong to the workspace. A
    // retry that looked only at the published count would have stayed away.
    ASSERT_TRUE(roundsSettle(4));
    EXPECT_EQ(server.http().requests().back().path, "/workspaces/" + uuidString(team).toStdString() + "/notes/sync");
    EXPECT_EQ(a.pending(), 0);
}

// Notes edited while the server is down go up within 30 s after it answers
// again, however long it was gone: the periodic loop retries them at most
// 20 s apart while the last round failed for the network or the server,
// between its own checks and whichever round failed last. A server that
// comes back on loopback raises no network signal; a network that comes
// back does, and its round runs at once.
TEST_F(SyncSchedulingTest, EditsMadeDuringAnOutageGoUpWithinThirtySecondsOfTheServersReturn)
{
    const QDateTime watermark(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    a.client.setLastSyncTimestamp(watermark, SyncTarget::personal());
    LogCapture log("Sync");
    a.client.startPeriodicSync(a.context, 120);
    EXPECT_FALSE(within(50, [&] { return server.requestCount() > 0; }));

    // Moves the fake clock on by `ms` a second at a time, each round that
    // starts run to its end; true as soon as `done` holds.
    const auto runFor = [&](qint64 ms, const std::function<bool()>& done) {
        // The condition is tested before each step and once more at the end, so a note that
        // arrives in the last second still counts.
        for (qint64 passed = 0; passed < ms; passed += 1000) {
            if (done())
                return true;
            clock.advance(1000);
            // Time must not run on while a round is out, or the measured delay would include
            // seconds that the client spent waiting for an answer.
            if (!waitUntil([&] { return !a.client.isSyncLockHeld(); }))
                return false;
        }
        return done();
    };
    const struct {
        const char* name;
        qint64 downMs; // after the edit's immediate retries
        bool networkSignal;
    } cases[] = {
        { "a short outage", 3000, false },
        { "longer than a periodic check", 200000, false },
        { "the network came back", 50000, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays down until it is switched back, unlike queued answers, so any number of tries
        // fail.
        server.setDown(true);
        auto note = a.note(QStringLiteral("Written offline: ") + QLatin1String(c.name));
        a.context.save();
        a.client.refreshPendingChangesCount(a.context);
        a.client.syncPersonalNow(a.context);
        // The three immediate attempts fail after 0, 2 and 6 seconds, which fits into the ten
        // allowed here.
        ASSERT_TRUE(runFor(10000, [&] { return a.client.consecutiveOutageFailures() >= 3; }));
        // Expected to run its full length: nothing can arrive while the server is down, and the
        // client's tries go on failing meanwhile.
        ASSERT_FALSE(runFor(c.downMs, [&] { return server.notes().contains(note->id()); }));
        EXPECT_GE(a.client.consecutiveOutageFailures(), 3);
        EXPECT_EQ(a.pending(), 1);

        server.setDown(false);
        const qint64 back = clock.monotonicMs();
        if (c.networkSignal) {
            Q_EMIT monitor.pathChanged(false);
            Q_EMIT monitor.pathChanged(true);
            ASSERT_TRUE(waitUntil([&] { return server.notes().contains(note->id()) && !a.client.isSyncLockHeld(); }));
            // Equal times show that the signal itself started the round; no retry timer had to run
            // out.
            EXPECT_EQ(clock.monotonicMs(), back) << "at once";
        } else {
            // The client finds the server by trying again. With tries at most 20 s apart, 30 s is
            // enough for one of them to meet it.
            ASSERT_TRUE(runFor(30000, [&] { return server.notes().contains(note->id()); }));
            EXPECT_LE(clock.monotonicMs() - back, 30000);
        }
        EXPECT_EQ(a.pending(), 0);
        EXPECT_EQ(a.client.consecutiveOutageFailures(), 0);
        // Nothing left to send: no more tries.
        const size_t requests = server.requestCount();
        // A minute covers several retry gaps, so this shows that the quick tries end once nothing
        // is pending.
        EXPECT_FALSE(runFor(60000, [&] { return server.requestCount() > requests; }));
    }
    // The three immediate attempts and one try by the periodic loop make the four failures in this
    // line.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("SyncClient: Pending notes wait for the server: next try in 20s (failures: 4)")))
        << log.lines().join("\n").toStdString();
    a.client.stopPeriodicSync();
}

// The server's front goes away while a push is out: the round fails as a
// lost connection, not as a cancellation, and the retries send it once the
// server is back.
TEST_F(SyncSchedulingTest, AConnectionClosedMidRequestFailsTheRoundAndIsRetried)
{
    a.pendingNotes(2);
    server.setDown(true);
    LogCapture log("Sync");
    a.client.syncPersonalNow(a.context);
    ASSERT_TRUE(
        waitUntil([&] { return log.lines().contains(QStringLiteral("SyncClient: Retrying sync in 2.000000s...")); }));
    // The error code is what separates a dropped connection from a cancelled sync, which would be
    // logged in other words and is checked for just below.
    EXPECT_EQ(countStartingWith(
                  log.lines(), QStringLiteral("SyncClient: personal sync attempt 1/3 failed [connection_lost]")),
        1);
    EXPECT_EQ(countStartingWith(log.lines(), QStringLiteral("SyncClient: Sync cancelled")), 0);
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::error);
    // Neither note may be taken as sent when the connection is lost before an answer.
    EXPECT_EQ(a.pending(), 2);
    // The server is back before the 2 s pause ends, so the second attempt is the one that
    // delivers.
    server.setDown(false);
    clock.advance(2000);
    // Waits for the notes themselves, since the retry may pull before it pushes and the number of
    // requests is not the point here.
    ASSERT_TRUE(waitUntil([&] { return server.notes().size() == 2 && !a.client.isSyncLockHeld(); }));
    EXPECT_EQ(a.pending(), 0);
    EXPECT_EQ(a.client.status().kind(), SyncClientStatus::Kind::success);

    // The periodic check counts it as a failure and backs off.
    a.note(QStringLiteral("Later"));
    a.context.save();
    a.client.refreshPendingChangesCount(a.context);
    server.setDown(true);
    // The first check runs at once and meets the downed server, which makes this failure 1 and
    // doubles the 120 s to 240 s.
    a.client.startPeriodicSync(a.context, 120);
    ASSERT_TRUE(waitUntil([&] {
        return log.lines().contains(
            QStringLiteral("SyncClient: Periodic sync backoff: next attempt in 240s (failures: 1)"));
    }));
    EXPECT_EQ(countStartingWith(log.lines(), QStringLiteral("SyncClient: Sync cancelled")), 0);
    server.setDown(false);
    clock.advance(240000);
    ASSERT_TRUE(waitUntil([&] { return server.notes().size() == 3 && !a.client.isSyncLockHeld(); }));
    // The success after the lost connection clears the back-off, so the next check is due after
    // the plain interval again.
    EXPECT_EQ(a.client.consecutivePeriodicSyncFailures(), 0);
    a.client.stopPeriodicSync();
}

} // namespace
