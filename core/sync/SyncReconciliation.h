#pragma once

#include "core/telemetry/RemoteLogger.h"

#include <QString>

#include <optional>

namespace corvane {

// How the live note count of a target on this machine compares with the
// server's after a round.
class SyncReconciliation {
public:
    enum class Kind { clientBehind, clientAhead, inSync, unknown };

    static SyncReconciliation clientBehind(qint64 missing) { return { Kind::clientBehind, missing }; }
    static SyncReconciliation clientAhead(qint64 extra) { return { Kind::clientAhead, extra }; }
    static SyncReconciliation inSync() { return { Kind::inSync, 0 }; }
    static SyncReconciliation unknown() { return { Kind::unknown, 0 }; }

    // No server total: unknown; a difference within `tolerance` either way:
    // in sync.
    static SyncReconciliation classify(std::optional<qint64> serverTotal, qint64 localCount, qint64 tolerance);

    Kind kind() const { return m_kind; }
    // Notes missing or extra on this machine; 0 otherwise.
    qint64 count() const { return m_count; }
    // "reconcile" and, with a count, "missing" or "extra".
    RemoteLogger::Metadata logMetadata() const;

    bool operator==(const SyncReconciliation&) const = default;

private:
    SyncReconciliation(Kind kind, qint64 count)
        : m_kind(kind)
        , m_count(count)
    {
    }
    Kind m_kind;
    qint64 m_count;
};

// What a reconciliation does about a mismatch.
enum class AutomaticHealDecision {
    heal,
    skipNotBehind,
    skipBelowThreshold,
    skipAlreadyActedThisSession,
    skipBudgetExhausted,
};

QString rawValue(AutomaticHealDecision decision);
std::optional<AutomaticHealDecision> automaticHealDecisionFromRaw(const QString& raw);

// The first rule that holds: not behind; a gap under `minimumGap` that is
// also under `ratioPercent` of the server's notes; already acted in this
// process; `budget` heals in a row spent; else heal.
AutomaticHealDecision decideAutomaticHeal(qint64 serverTotal, qint64 healStreak, bool alreadyActed, qint64 minimumGap,
    qint64 ratioPercent, qint64 budget, qint64 gap, bool notBehind);

enum class SyncReconciliationAction { none, resetWatermarkAndPullEverything };

QString rawValue(SyncReconciliationAction action);

} // namespace corvane
