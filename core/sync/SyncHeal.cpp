/*
 * Detects when the local notes have drifted from the server and forces a full pull by clearing
 * sync timestamps. At launch, launchSync first looks for soft-deleted notes without a recorded
 * intent, then runs the personal round. After a round, reconcileCounts compares live note counts
 * and passes a mismatch to decideAndHeal, which may queue another sync. Session flags and a stored
 * streak for each target limit how often this happens. The pullAll methods run a pull by itself,
 * without that check.
 */
#include "core/model/GuardedSave.h"
#include "core/model/Note.h"
#include "core/store/FetchCountIfAvailable.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncFolderMerge.h"
#include "core/sync/SyncReconciliation.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/ISO8601.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"
#include "core/util/UuidString.h"

#include <QMetaObject>

#include <algorithm>

namespace corvane {

namespace {

// Limits the records for single notes only: with 100 phantoms, 40 are listed, but the summary
// still covers all 100.
constexpr int kMaxPhantomRecords = 40;
constexpr qint64 kCountTolerance = 2;
constexpr qint64 kHealMinimumGap = 10;
constexpr qint64 kHealRatioPercent = 50;
// Goes to decideAutomaticHeal together with the stored streak, which rises by one with each heal
// and is cleared once the counts agree.
constexpr qint64 kHealBudget = 3;

QString healDateText(const QDateTime& date) { return date.isValid() ? ISO8601::format(date) : QStringLiteral("nil"); }

} // namespace

void SyncClient::healPhantomDeletes(ModelContext& context)
{
    // Set only once phantoms have been found, so a check that found none or could not read the
    // store may run again. After a heal it stops later calls from clearing the timestamps again,
    // even if the phantoms are still there.
    if (m_didHealPhantomsThisSession)
        return;
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = SyncQueries::intentlessDeletedNotePredicate();
    std::vector<std::shared_ptr<Note>> phantoms;
    try {
        // Nearly always none, counted from an index without loading a note.
        if (context.fetchCount(descriptor) == 0)
            return;
        phantoms = context.fetch(descriptor);
    } catch (const PersistenceError&) {
        return;
    }
    // The count and the fetch are two separate reads, so the fetch can still come back empty.
    if (phantoms.empty())
        return;
    m_didHealPhantomsThisSession = true;
    const qint64 count = qint64(phantoms.size());
    qCInfo(Log::sync(),
        "SyncClient: phantom-delete heal — %ld intent-less soft-deleted notes; forcing a corrective full re-pull",
        long(count));

    // Both stay invalid when no phantom has a valid creation date, and are then logged as "nil".
    QDateTime oldest;
    QDateTime newest;
    int withServerId = 0;
    int withRecordings = 0;
    for (const auto& note : phantoms) {
        const QDateTime created = note->createdAt();
        if (created.isValid()) {
            if (!oldest.isValid() || created < oldest)
                oldest = created;
            if (!newest.isValid() || created > newest)
                newest = created;
        }
        withServerId += note->serverId().has_value();
        withRecordings += !note->recordings().empty();
    }
    RemoteLogger& logger = RemoteLogger::shared();
    logger.warning(QStringLiteral("phantom-audit: intent-less soft-deletes summary"), RemoteLogger::Category::sync,
        { { QStringLiteral("event_type"), QStringLiteral("phantom_audit_summary") },
            { QStringLiteral("phantom_count"), QString::number(count) },
            { QStringLiteral("oldest_created"), healDateText(oldest) },
            { QStringLiteral("newest_created"), healDateText(newest) },
            { QStringLiteral("with_server_id"), QString::number(withServerId) },
            { QStringLiteral("with_recordings"), QString::number(withRecordings) } });
    const size_t reported = std::min<size_t>(phantoms.size(), kMaxPhantomRecords);
    for (size_t i = 0; i < reported; ++i) {
        const Note& note = *phantoms[i];
        const auto workspace = note.workspaceId();
        logger.warning(QStringLiteral("phantom-audit: intent-less soft-deleted note"), RemoteLogger::Category::sync,
            { { QStringLiteral("event_type"), QStringLiteral("phantom_audit") },
                { QStringLiteral("note_id"), uuidString(note.id()) },
                { QStringLiteral("created_at"), healDateText(note.createdAt()) },
                { QStringLiteral("updated_at"), healDateText(note.updatedAt()) },
                { QStringLiteral("sync_status"), note.syncStatusRaw() },
                { QStringLiteral("scope"), note.scopeRaw().value_or(QStringLiteral("nil")) },
                { QStringLiteral("workspace_id"), workspace ? uuidString(*workspace) : QStringLiteral("nil") },
                { QStringLiteral("has_server_id"), boolText(note.serverId().has_value()) },
                { QStringLiteral("recordings"), QString::number(note.recordings().size()) } });
    }
    logger.warning(QStringLiteral("phantom-delete heal: forcing full re-pull"), RemoteLogger::Category::sync,
        { { QStringLiteral("event_type"), QStringLiteral("phantom_heal") },
            { QStringLiteral("phantom_count"), QString::number(count) } });
    // Only the timestamps are cleared here. The pull itself is left to the sync rounds that
    // follow, the first being the personal one in launchSync.
    resetLastSyncTimestamp();
    resetWorkspaceSyncTimestamps();
}

QCoro::Task<int> SyncClient::launchSync(ModelContext& context)
{
    // Has to come before performSync, so that the round starts from the cleared timestamp; the
    // other way round, the full pull would wait for a later round.
    healPhantomDeletes(context);
    QCoro::Task<int> round = performSync(context, SyncTarget::personal());
    const int applied = co_await round;
    co_return applied;
}

void SyncClient::reconcileCounts(std::optional<qint64> serverTotal, std::optional<QUuid> scopeWorkspaceId,
    ModelContext& context, const SyncTarget& target)
{
    const QString label = target.logLabel();
    const QString serverText = serverTotal ? QString::number(*serverTotal) : QStringLiteral("nil");
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = SyncQueries::liveTargetNotePredicate(scopeWorkspaceId, target.isPersonal());
    // An empty result means the count failed, which is not the same as zero notes. Reading it as
    // zero would look like a client missing everything, so the method leaves without touching the
    // streak.
    const std::optional<qint64> local = fetchCountIfAvailable(descriptor, context);
    if (!local) {
        qCCritical(
            Log::sync(), "SyncClient: reconciliation skipped — the store could not count %s", qUtf8Printable(label));
        RemoteLogger::shared().warning(QStringLiteral("Sync reconciliation count unavailable"),
            RemoteLogger::Category::sync,
            { { QStringLiteral("scope"), label }, { QStringLiteral("server_live"), serverText } });
        return;
    }
    const SyncReconciliation result = SyncReconciliation::classify(serverTotal, *local, kCountTolerance);
    if (result.kind() == SyncReconciliation::Kind::inSync) {
        // Agreement ends the run of attempts, so a later mismatch starts again with the full
        // budget.
        resetHealStreak(target);
        return;
    }
    RemoteLogger::Metadata metadata = result.logMetadata();
    metadata.insert(QStringLiteral("scope"), label);
    metadata.insert(QStringLiteral("client_live"), QString::number(*local));
    metadata.insert(QStringLiteral("server_live"), serverText);
    qCCritical(Log::sync(), "SyncClient: reconciliation — %s client=%ld server=%s",
        qUtf8Printable(metadata.value(QStringLiteral("reconcile"), QStringLiteral("?"))), long(*local),
        qUtf8Printable(serverText));
    RemoteLogger::shared().warning(
        QStringLiteral("Sync reconciliation mismatch"), RemoteLogger::Category::sync, metadata);
    // An unknown result has no usable count and goes in as a gap of 1, below kHealMinimumGap (10).
    // A missing server total is passed on as 0.
    const qint64 gap = result.kind() == SyncReconciliation::Kind::unknown ? 1 : result.count();
    decideAndHeal(gap, result, serverTotal.value_or(0), context, target, std::move(metadata));
}

void SyncClient::decideAndHeal(qint64 gap, const SyncReconciliation& result, qint64 serverTotal, ModelContext& context,
    const SyncTarget& target, RemoteLogger::Metadata metadata)
{
    const qint64 streak = healStreak(target);
    // The session flag belongs to the client, not to a target: acting on one target also affects
    // the decisions for the others. The streak is read for this target alone.
    const AutomaticHealDecision decision = decideAutomaticHeal(serverTotal, streak, m_didActOnReconciliationThisSession,
        kHealMinimumGap, kHealRatioPercent, kHealBudget, gap, result.kind() != SyncReconciliation::Kind::clientBehind);
    metadata.insert(QStringLiteral("heal_decision"), rawValue(decision));
    metadata.insert(QStringLiteral("heal_streak"), QString::number(streak));
    const QString label = target.logLabel();

    if (decision == AutomaticHealDecision::skipBudgetExhausted) {
        // Giving up counts as acting too, so later decisions in this session are told of it.
        m_didActOnReconciliationThisSession = true;
        qCCritical(Log::sync(),
            "SyncClient: reconciliation heal budget exhausted for %s — %ld corrective pulls did not close the gap",
            qUtf8Printable(label), long(streak));
        RemoteLogger::shared().error(
            QStringLiteral("Sync reconciliation heal exhausted"), RemoteLogger::Category::sync, metadata);
        return;
    }
    // The remaining decisions end here without a further log entry; the mismatch itself was
    // already reported by reconcileCounts.
    if (decision != AutomaticHealDecision::heal)
        return;

    m_didActOnReconciliationThisSession = true;
    // Stored before the pull is even queued, so an attempt that fails or never runs still uses up
    // budget. With a stored streak of 2, this writes 3 and logs attempt 3.
    setHealStreak(streak + 1, target);
    qCCritical(Log::sync(), "SyncClient: reconciliation heal — forcing a corrective full pull for %s (attempt %ld)",
        qUtf8Printable(label), long(streak + 1));
    RemoteLogger::shared().warning(QStringLiteral("Sync reconciliation heal"), RemoteLogger::Category::sync, metadata);
    // With no timestamp the next round for this target pulls everything, so this must be done
    // before the queued sync runs.
    setLastSyncTimestamp(std::nullopt, target);
    // Queued: the round that reconciles still holds the sync lock until it ends.
    const QPointer<SyncClient> self(this);
    // The client or the context may be destroyed before the event loop reaches the call; the
    // pointers then read null and the sync is dropped. The target is captured by value, because
    // the reference ends with this call.
    const QPointer<ModelContext> guardedContext(&context);
    QMetaObject::invokeMethod(
        this,
        [self, guardedContext, target] {
            if (self && guardedContext)
                self->syncNow(*guardedContext, target);
        },
        Qt::QueuedConnection);
}

// The target is taken by value so that it lives in the coroutine's frame: callers pass
// temporaries, and a reference could dangle after a suspension. The context is held by reference
// and must outlive the task.
QCoro::Task<int> SyncClient::pullAll(ModelContext& context, SyncTarget target)
{
    if (m_isDisabled) {
        qCDebug(Log::sync(), "SyncClient: pullAll skipped (disabled)");
        // Callers cannot tell this 0 from a pull that had nothing to apply.
        co_return 0;
    }
    PullApplied pulled;
    try {
        // A batch at a time, as the first pull of a round: the batches saved
        // before a failing one stay, the failing one and those after it wait
        // for the next pull.
        QCoro::Task<PullApplied> pulling = pullAndApply(context, target, {}, {}, nullptr);
        pulled = co_await pulling;
    } catch (const std::exception& error) {
        // The watermark stays: the changes not saved come again next time.
        qCCritical(Log::sync(), "SyncClient: pullAll failed for %s, watermark kept: %s",
            qUtf8Printable(target.logLabel()), error.what());
        // Passed on after logging, so awaiting callers see the failure instead of a count of 0.
        throw;
    }
    qCInfo(Log::sync(), "SyncClient: pulled %ld folders, %ld notes (%ld applied) for %s", long(pulled.folders),
        long(pulled.received), long(pulled.applied), qUtf8Printable(target.logLabel()));
    // Counts the notes applied, which can be fewer than those received; folders appear only in the
    // log.
    co_return pulled.applied;
}

QCoro::Task<int> SyncClient::pullAllPersonal(ModelContext& context)
{
    QCoro::Task<int> pulling = pullAll(context, SyncTarget::personal());
    const int applied = co_await pulling;
    co_return applied;
}

// Differs from the personal pull only in its target; an exception from pullAll comes out of the
// co_await and reaches the caller.
QCoro::Task<int> SyncClient::pullAllWorkspace(QUuid workspaceId, ModelContext& context)
{
    QCoro::Task<int> pulling = pullAll(context, SyncTarget::workspace(workspaceId));
    const int applied = co_await pulling;
    co_return applied;
}

} // namespace corvane
