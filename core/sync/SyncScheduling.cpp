/*
 * Decides when sync rounds run: after a debounce, at once with retries, while an AI request waits
 * for its note, and on a periodic loop that also retries after outages. Each round started here
 * goes through attemptRound, which hands an exception back as a value that the caller logs, counts
 * or ignores. The debounced, immediate and periodic tasks keep a cancellation token in a member;
 * starting a task again cancels the previous one through that token. The coroutines outlive the
 * call that starts them, so they check the token and their QPointer guards again after suspending.
 * Personal outages, periodic failures and workspace failures are counted separately, each with its
 * own backoff.
 */
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncPushedBodies.h"
#include "core/telemetry/Log.h"
#include "core/util/ErrorDescription.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr int kImmediateAttempts = 3;
// How often a retry looks whether another round has ended.
constexpr qint64 kRoundPollMs = 500;

// A cancelled round or request ends a scheduled task silently.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const UrlError& url) {
        return url.code() == UrlError::cancelled;
    } catch (...) {
        return false;
    }
}

const char* boolCString(bool value) { return value ? "true" : "false"; }

// Fractions of a millisecond are cut off, not rounded: 0.25 gives 250 and 0.0019 gives 1.
qint64 millisecondsOf(double seconds) { return qint64(seconds * 1000.0); }

// A sleep that may be cut short: the caller checks what it needs after it.
QCoro::Task<> interruptibleSleep(Clock& clock, qint64 delayMs, CancellationToken token)
{
    try {
        QCoro::Task<> sleeping = cancellableSleep(clock, delayMs, token);
        co_await sleeping;
    } catch (const CancellationError&) {
    }
}

} // namespace

// Runs one round and returns its exception instead of throwing it. A co_await is not allowed
// inside a catch handler, so callers that back off or go on to another round need the failure as
// an ordinary value. A null failure means performSync threw nothing; its int result is dropped.
QCoro::Task<SyncClient::RoundOutcome> SyncClient::attemptRound(
    ModelContext& context, SyncTarget target, CancellationToken token)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<int> round = performSync(context, std::move(target), std::move(token));
        co_await round;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return RoundOutcome { failure };
}

// Cancels through the copy of the token kept in the slot, so copies must share their state for the
// running coroutine to notice. An empty slot is left alone. The slot may still hold the token of a
// coroutine that has already ended.
void SyncClient::cancelTask(std::optional<CancellationToken>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

// Each call restarts the delay, so three quick saves lead to one round, counted from the last. One
// slot serves all targets, and the latest call wins. The token also goes into the round, so a new
// call cancels one that is already running.
void SyncClient::scheduleDebouncedSync(ModelContext& context, SyncTarget target)
{
    if (m_isDisabled)
        return;
    cancelTask(m_debouncedSyncTask);
    refreshPendingChangesCount(context);
    m_syncModelContext = &context;
    const CancellationToken token;
    m_debouncedSyncTask = token;
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and keeps running
    // without its Task object. That is why it receives a guarded pointer and its own copies of the
    // target and token.
    runDebouncedSync(&context, std::move(target), token);
}

QCoro::Task<> SyncClient::runDebouncedSync(QPointer<ModelContext> context, SyncTarget target, CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    bool cancelled = false;
    try {
        QCoro::Task<> waiting = cancellableSleep(*m_clock, debounceDelayMs, token);
        co_await waiting;
    } catch (const CancellationError&) {
        cancelled = true;
    }
    // The token is tested as well as the exception, since it can be cancelled after the sleep has
    // already ended normally.
    if (cancelled || token.isCancelled() || !self || !context)
        co_return;
    // One attempt only, with no retry here. The failure is put into the status instead.
    QCoro::Task<RoundOutcome> trying = attemptRound(*context, target, token);
    const RoundOutcome outcome = co_await trying;
    const std::exception_ptr failure = outcome.failure;
    if (!failure || isCancellation(failure) || !self)
        co_return;
    qCCritical(Log::sync(), "SyncClient: debounced %s sync failed [%s]: %s", qUtf8Printable(target.logLabel()),
        qUtf8Printable(errorCategory(failure)), qUtf8Printable(localizedDescription(failure)));
    setStatus(SyncClientStatus::error(localizedDescription(failure)));
}

void SyncClient::syncNow(ModelContext& context, SyncTarget target)
{
    if (m_isDisabled)
        return;
    cancelTask(m_syncTask);
    // The caller has just saved (the editor's body, a transcription): the
    // count, and so the outage retry, sees the change before any round ends.
    refreshPendingChangesCount(context);
    m_pendingRetryContext = &context;
    const CancellationToken token;
    m_syncTask = token;
    syncWithRetry(&context, std::move(target), token);
}

void SyncClient::syncPersonalNow(ModelContext& context) { syncNow(context, SyncTarget::personal()); }

void SyncClient::syncWorkspaceNow(QUuid workspaceId, ModelContext& context)
{
    syncNow(context, SyncTarget::workspace(workspaceId));
}

// Makes up to three attempts, waiting 2000 ms after the first failure and 4000 ms after the
// second. The third failure ends the task with no further wait. The result is not returned, so a
// caller cannot tell success from giving up.
QCoro::Task<> SyncClient::syncWithRetry(QPointer<ModelContext> context, SyncTarget target, CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    Clock& clock = *m_clock;
    for (int attempt = 1; attempt <= kImmediateAttempts; ++attempt) {
        if (!self || !context)
            co_return;
        QCoro::Task<RoundOutcome> trying = attemptRound(*context, target, token);
        const RoundOutcome outcome = co_await trying;
        const std::exception_ptr failure = outcome.failure;
        // Checked before anything else is touched, because the client may have been destroyed
        // while the round was running.
        if (!failure || isCancellation(failure) || !self)
            co_return;
        qCCritical(Log::sync(), "SyncClient: %s sync attempt %ld/%ld failed [%s]: %s",
            qUtf8Printable(target.logLabel()), long(attempt), long(kImmediateAttempts),
            qUtf8Printable(errorCategory(failure)), qUtf8Printable(localizedDescription(failure)));
        if (attempt == kImmediateAttempts)
            co_return;
        const qint64 waitMs = 2000 * attempt;
        qCInfo(Log::sync(), "SyncClient: Retrying sync in %fs...", double(waitMs) / 1000.0);
        QCoro::Task<> waiting = interruptibleSleep(clock, waitMs, token);
        co_await waiting;
        // The sleep returns normally even when cut short, so without this test a cancelled task
        // would go straight on to its next attempt.
        if (token.isCancelled())
            co_return;
    }
}

// Resolves to true once the note reports no blocker, and to false on cancellation, timeout, a
// failed round or a blocker that is not waited for. When sync is disabled it answers from the
// note's present state without starting a round.
QCoro::Task<bool> SyncClient::syncForAI(std::shared_ptr<Note> note, ModelContext& context, double timeoutSeconds,
    double pollSeconds, CancellationToken cancellation)
{
    if (m_isDisabled)
        co_return !note->aiRequestSyncBlocker();
    m_pendingRetryContext = &context;
    const QPointer<SyncClient> self(this);
    const QPointer<ModelContext> guardedContext(&context);
    Clock& clock = *m_clock;
    // The deadline is compared only between steps and does not interrupt a running round, so the
    // call can last longer than timeoutSeconds. With a timeout of 0 the note is checked once and
    // no round starts.
    const QDateTime deadline = clock.now().addMSecs(millisecondsOf(timeoutSeconds));
    const qint64 pollMs = millisecondsOf(pollSeconds);

    for (;;) {
        if (cancellation.isCancelled() || !self || !guardedContext)
            co_return false;
        // Tested before the deadline, so a note that becomes ready during the last wait still
        // counts as ready.
        if (!note->aiRequestSyncBlocker())
            co_return true;
        if (clock.now() >= deadline)
            co_return false;
        const auto blocker = note->aiRequestSyncBlocker();
        if (!blocker)
            co_return true;
        switch (*blocker) {
        // Gives up at once instead of polling until the deadline.
        case AIRequestSyncBlocker::localTrimPending:
            co_return false;
        // No round is started for this blocker; the loop sleeps and looks at the note again.
        case AIRequestSyncBlocker::transcriptionInProgress:
            break;
        case AIRequestSyncBlocker::noteNotSynced:
        case AIRequestSyncBlocker::recordingNotSynced: {
            if (!currentAccessToken())
                co_return false;
            // Another round is under way and may clear the blocker, so this only waits and checks
            // again.
            if (m_isSyncing || m_status.kind() == SyncClientStatus::Kind::syncing)
                break;
            const SyncTarget target
                = note->workspaceId() ? SyncTarget::workspace(*note->workspaceId()) : SyncTarget::personal();
            QCoro::Task<RoundOutcome> trying = attemptRound(context, target, cancellation);
            const RoundOutcome outcome = co_await trying;
            const std::exception_ptr failure = outcome.failure;
            if (failure) {
                if (!isCancellation(failure))
                    qCCritical(Log::sync(), "SyncClient: AI readiness sync failed: %s",
                        qUtf8Printable(localizedDescription(failure)));
                co_return false;
            }
            // Goes back to the top to return true without first sleeping a poll interval. A note
            // still blocked after a successful round gets that sleep, then possibly another round.
            if (!note->aiRequestSyncBlocker())
                continue;
            break;
        }
        }
        QCoro::Task<> polling = interruptibleSleep(clock, pollMs, cancellation);
        co_await polling;
    }
}

// Replaces a running loop and forgets the periodic and workspace failures, so the new loop starts
// without backoff. The outage count is left as it is.
void SyncClient::startPeriodicSync(ModelContext& context, double intervalSeconds)
{
    if (m_isDisabled)
        return;
    cancelTask(m_periodicSyncTask);
    m_syncModelContext = &context;
    m_pendingRetryContext = &context;
    m_consecutivePeriodicSyncFailures = 0;
    m_workspaceRetries.clear();
    const CancellationToken token;
    m_periodicSyncTask = token;
    periodicSyncLoop(&context, millisecondsOf(intervalSeconds), token);
}

void SyncClient::stopPeriodicSync() { cancelTask(m_periodicSyncTask); }

void SyncClient::resetForSignOut()
{
    m_defaults->remove(personalDefaultWorkspaceIdKey);
    m_defaults->remove(personalDefaultWorkspaceOwnerKey);
    m_defaults->remove(lastSyncTimestampKey);
    // Timestamps of workspaces share a key prefix, so they are found by scanning the keys and need
    // no list of workspace ids.
    for (const QString& key : m_defaults->keys()) {
        if (key.startsWith(workspaceLastSyncTimestampPrefix))
            m_defaults->remove(key);
    }
    setDeletedRecordingIds({});
    SyncPushedBodies(*m_defaults).clear();
    setPendingChangesCount(0);
    // The idle status also matters to periodicSyncLoop: with no timestamp stored, idle is what
    // keeps needsFirstSync false, so the loop does not start a round for that reason alone.
    setStatus(SyncClientStatus::idle());
}

// Doubles the interval once per failure, up to the cap. An interval of 30000 with two failures
// gives 120000 if the cap allows it. Doubling stops as soon as the cap is reached, so a long
// failure streak cannot overflow the value. A negative interval counts as 0.
qint64 SyncClient::periodicWaitMs(qint64 intervalMs, int failures)
{
    qint64 wait = std::max<qint64>(intervalMs, 0);
    for (int i = 0; i < failures && wait < maxPeriodicSyncIntervalMs; ++i)
        wait *= 2;
    return std::min(wait, maxPeriodicSyncIntervalMs);
}

qint64 SyncClient::outageRetryWaitMs(int failures)
{
    qint64 wait = 5000;
    // Counting starts at 1, so the first failure waits the plain 5000 ms, the second 10000 and the
    // third 20000, until the cap applies.
    for (int i = 1; i < failures && wait < outageRetryCapMs; ++i)
        wait *= 2;
    return std::min(wait, outageRetryCapMs);
}

// A null error is no outage, which lets noteRoundOutcome treat success and other kinds of failure
// alike. The prefix test accepts any category that begins with server_error_.
bool SyncClient::isOutage(const std::exception_ptr& error)
{
    if (!error)
        return false;
    const QString category = errorCategory(error);
    return category == QLatin1String("network_offline") || category == QLatin1String("timeout")
        || category == QLatin1String("connection_lost") || category == QLatin1String("server_unreachable")
        || category.startsWith(QLatin1String("server_error_"));
}

// Keeps the outage streak for personal rounds. A cancelled round says nothing about the server, so
// it leaves the streak unchanged; success or a failure of another kind ends it.
void SyncClient::noteRoundOutcome(const SyncTarget& target, const std::exception_ptr& failure)
{
    if (!target.isPersonal() || (failure && isCancellation(failure)))
        return;
    if (!isOutage(failure)) {
        m_outageFailures = 0;
        return;
    }
    // Counted before the wait is computed, so the first outage passes 1 and is due 5000 ms later,
    // or sooner if the cap is lower.
    ++m_outageFailures;
    m_outageRetryDueMs = m_clock->monotonicMs() + outageRetryWaitMs(m_outageFailures);
}

// Sleeps until the next periodic check but wakes earlier to retry personal notes after an outage.
// The check time is fixed on entry, so retries made here do not push it back.
QCoro::Task<> SyncClient::waitForNextCheck(QPointer<ModelContext> context, qint64 waitMs, CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    Clock& clock = *m_clock;
    const qint64 checkDueMs = clock.monotonicMs() + waitMs;
    for (;;) {
        if (token.isCancelled() || !self || !context)
            co_return;
        const qint64 now = clock.monotonicMs();
        if (now >= checkDueMs)
            co_return;
        // What waits is read from the store, not from the last count: a save
        // that asked for no round (or one that could not start) still counts.
        const bool outage = m_outageFailures > 0 && m_isNetworkAvailable && hasPersonalWorkWaiting(*context);
        if (outage && now >= m_outageRetryDueMs) {
            // Held for the retry's own wait even when the round is skipped
            // or ends without a verdict.
            m_outageRetryDueMs = now + outageRetryWaitMs(m_outageFailures);
            QCoro::Task<> waiting = untilNoRound(token);
            co_await waiting;
            if (token.isCancelled() || !self || !context)
                co_return;
            qCInfo(Log::sync(), "SyncClient: Retrying %ld pending notes after a network or server failure",
                long(m_pendingChangesCount));
            QCoro::Task<RoundOutcome> trying = attemptRound(*context, SyncTarget::personal(), token);
            const RoundOutcome outcome = co_await trying;
            if (!self)
                co_return;
            if (!outcome.failure) {
                // Clears the periodic backoff for later waits; the current one still ends at
                // checkDueMs.
                m_consecutivePeriodicSyncFailures = 0;
            } else if (!isCancellation(outcome.failure) && m_outageFailures > 0) {
                qCInfo(Log::sync(), "SyncClient: Pending notes wait for the server: next try in %lds (failures: %ld)",
                    long(outageRetryWaitMs(m_outageFailures) / 1000), long(m_outageFailures));
            }
            continue;
        }
        // Never longer than the retry cap: an outage that begins meanwhile
        // (a debounced or immediate round failing) is noticed in time.
        qint64 sleepMs = std::min(checkDueMs - now, outageRetryCapMs);
        // The wait is clamped at 0 so that a due time already passed gives no negative sleep.
        if (outage)
            sleepMs = std::min(sleepMs, std::max<qint64>(m_outageRetryDueMs - now, 0));
        QCoro::Task<> sleeping = interruptibleSleep(clock, sleepMs, token);
        co_await sleeping;
    }
}

QCoro::Task<> SyncClient::periodicSyncLoop(QPointer<ModelContext> context, qint64 intervalMs, CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    for (;;) {
        if (token.isCancelled() || !self || !context)
            co_return;
        const auto kind = m_status.kind();
        // With no stored timestamp and a status such as an error, a round is due even when no
        // notes are waiting. This repeats a first sync that failed.
        const bool needsFirstSync
            = !lastSyncTimestamp() && kind != SyncClientStatus::Kind::idle && kind != SyncClientStatus::Kind::syncing;
        const bool hasWork = hasPersonalWorkWaiting(*context) || needsFirstSync;
        // While offline the round is skipped and the failure count stays as it was, so lost
        // connectivity does not lengthen the backoff.
        if (hasWork && m_isNetworkAvailable) {
            healPhantomDeletes(*context);
            QCoro::Task<RoundOutcome> trying = attemptRound(*context, SyncTarget::personal(), token);
            const RoundOutcome outcome = co_await trying;
            const std::exception_ptr failure = outcome.failure;
            if (!self)
                co_return;
            if (!failure) {
                // A cancelled round neither clears nor raises the count.
                m_consecutivePeriodicSyncFailures = 0;
            } else if (!isCancellation(failure)) {
                ++m_consecutivePeriodicSyncFailures;
                qCCritical(Log::sync(),
                    "SyncClient: Periodic sync failed [%s] (%ld consecutive, pending=%ld, network=%s): %s",
                    qUtf8Printable(errorCategory(failure)), long(m_consecutivePeriodicSyncFailures),
                    long(m_pendingChangesCount), boolCString(m_isNetworkAvailable),
                    qUtf8Printable(localizedDescription(failure)));
            }
        }
        // Team workspaces have no count the loop could wait for; their
        // unsent notes are looked up at each check.
        if (m_isNetworkAvailable && !token.isCancelled()) {
            QCoro::Task<> workspaces = periodicWorkspaceRounds(context, intervalMs, token);
            co_await workspaces;
            if (!self)
                co_return;
        }
        const qint64 waitMs = periodicWaitMs(intervalMs, m_consecutivePeriodicSyncFailures);
        if (m_consecutivePeriodicSyncFailures > 0)
            qCInfo(Log::sync(), "SyncClient: Periodic sync backoff: next attempt in %lds (failures: %ld)",
                long(waitMs / 1000), long(m_consecutivePeriodicSyncFailures));
        QCoro::Task<> waiting = waitForNextCheck(context, waitMs, token);
        co_await waiting;
    }
}

// Runs one round for each workspace with unsent notes, one after another. A failing workspace is
// held back by its own entry and does not delay the others or the personal backoff.
QCoro::Task<> SyncClient::periodicWorkspaceRounds(
    QPointer<ModelContext> context, qint64 intervalMs, CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    if (!context)
        co_return;
    const QList<QUuid> workspaces = pendingWorkspaceIds(*context);
    // A workspace with nothing left to send starts afresh when it next has.
    m_workspaceRetries.removeIf(
        [&](QHash<QUuid, WorkspaceRetry>::iterator entry) { return !workspaces.contains(entry.key()); });
    for (const QUuid& id : workspaces) {
        if (token.isCancelled() || !self || !context)
            co_return;
        const WorkspaceRetry held = m_workspaceRetries.value(id);
        // The due time is the earliest moment, not an alarm: a held workspace is looked at again
        // only when periodicSyncLoop next calls this method.
        if (held.failures > 0 && m_clock->monotonicMs() < held.dueMs)
            continue;
        QCoro::Task<> waiting = untilNoRound(token);
        co_await waiting;
        if (token.isCancelled() || !self || !context)
            co_return;
        const SyncTarget target = SyncTarget::workspace(id);
        QCoro::Task<RoundOutcome> trying = attemptRound(*context, target, token);
        const RoundOutcome outcome = co_await trying;
        if (!self)
            co_return;
        if (!outcome.failure) {
            m_workspaceRetries.remove(id);
            continue;
        }
        if (isCancellation(outcome.failure))
            continue;
        // Creates the entry on the first failure. The reference must not be kept across a
        // co_await, since a change to the hash in the meantime could invalidate it.
        WorkspaceRetry& retry = m_workspaceRetries[id];
        ++retry.failures;
        // The first failure already doubles the interval: 30000 gives 60000, within the cap.
        const qint64 waitMs = periodicWaitMs(intervalMs, retry.failures);
        retry.dueMs = m_clock->monotonicMs() + waitMs;
        qCCritical(Log::sync(), "SyncClient: Periodic %s sync failed [%s] (%ld consecutive): %s",
            qUtf8Printable(target.logLabel()), qUtf8Printable(errorCategory(outcome.failure)), long(retry.failures),
            qUtf8Printable(localizedDescription(outcome.failure)));
        qCInfo(Log::sync(), "SyncClient: Periodic %s sync backoff: next attempt in %lds",
            qUtf8Printable(target.logLabel()), long(waitMs / 1000));
    }
}

// Works through the targets in order, personal notes first. A target that uses up its attempts
// does not stop the next one; cancellation or the loss of the client or context does. The
// workspace list is taken by value so that it survives suspension.
QCoro::Task<> SyncClient::retryAfterNetworkRestored(
    QPointer<ModelContext> context, bool personal, QList<QUuid> workspaces, CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    if (personal) {
        QCoro::Task<> retrying = syncWithRetry(context, SyncTarget::personal(), token);
        co_await retrying;
    }
    for (const QUuid& id : workspaces) {
        if (token.isCancelled() || !self || !context)
            co_return;
        QCoro::Task<> waiting = untilNoRound(token);
        co_await waiting;
        if (token.isCancelled() || !self || !context)
            co_return;
        QCoro::Task<> retrying = syncWithRetry(context, SyncTarget::workspace(id), token);
        co_await retrying;
    }
}

// Returns when no round holds the lock, but also on cancellation or when the client is gone, so
// callers must check those again before starting a round.
QCoro::Task<> SyncClient::untilNoRound(CancellationToken token)
{
    const QPointer<SyncClient> self(this);
    Clock& clock = *m_clock;
    // A round asked for while another runs would return at once as if done.
    while (self && isSyncLockHeld() && !token.isCancelled()) {
        QCoro::Task<> waiting = interruptibleSleep(clock, kRoundPollMs, token);
        co_await waiting;
    }
}

} // namespace corvane
