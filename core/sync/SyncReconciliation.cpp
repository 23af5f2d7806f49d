/*
 * Weighs the server's note total against the local count and decides whether a gap calls for an
 * automatic heal. Nothing is remembered between calls: the heal streak and whether a heal already
 * ran come in as arguments, so the caller has to keep them. The remaining functions turn results
 * into strings for logs and back.
 */
#include "core/sync/SyncReconciliation.h"

#include <algorithm>
#include <limits>

namespace corvane {

SyncReconciliation SyncReconciliation::classify(std::optional<qint64> serverTotal, qint64 localCount, qint64 tolerance)
{
    if (!serverTotal)
        return unknown();
    const qint64 difference = *serverTotal - localCount;
    // With a tolerance of 2, 105 on the server against 100 here is behind by 5, while a difference
    // of exactly 2 is in sync. The count is positive in both directions.
    if (difference > tolerance)
        return clientBehind(difference);
    if (difference < -tolerance)
        return clientAhead(-difference);
    return inSync();
}

RemoteLogger::Metadata SyncReconciliation::logMetadata() const
{
    const QString reconcile = QStringLiteral("reconcile");
    switch (m_kind) {
    case Kind::clientBehind:
        return { { reconcile, QStringLiteral("client_behind") },
            { QStringLiteral("missing"), QString::number(m_count) } };
    case Kind::clientAhead:
        return { { reconcile, QStringLiteral("client_ahead") }, { QStringLiteral("extra"), QString::number(m_count) } };
    case Kind::inSync:
        return { { reconcile, QStringLiteral("in_sync") } };
    case Kind::unknown:
        break;
    }
    return { { reconcile, QStringLiteral("unknown") } };
}

namespace {

// Read in both directions, so each name converts back to its value. A decision without a row here
// would give an empty string.
constexpr std::pair<AutomaticHealDecision, const char*> kDecisionNames[] = {
    { AutomaticHealDecision::heal, "heal" },
    { AutomaticHealDecision::skipNotBehind, "skip_not_behind" },
    { AutomaticHealDecision::skipBelowThreshold, "skip_below_threshold" },
    { AutomaticHealDecision::skipAlreadyActedThisSession, "skip_already_acted" },
    { AutomaticHealDecision::skipBudgetExhausted, "skip_budget_exhausted" },
};

} // namespace

QString rawValue(AutomaticHealDecision decision)
{
    for (const auto& [value, name] : kDecisionNames) {
        if (value == decision)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<AutomaticHealDecision> automaticHealDecisionFromRaw(const QString& raw)
{
    for (const auto& [value, name] : kDecisionNames) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

AutomaticHealDecision decideAutomaticHeal(qint64 serverTotal, qint64 healStreak, bool alreadyActed, qint64 minimumGap,
    qint64 ratioPercent, qint64 budget, qint64 gap, bool notBehind)
{
    // The order decides which reason is reported when several apply.
    if (notBehind)
        return AutomaticHealDecision::skipNotBehind;
    if (gap < minimumGap) {
        // A total outside this range cannot be weighed without overflow.
        const bool weighable = serverTotal >= 1 && serverTotal <= std::numeric_limits<qint64>::max() / 100;
        // With a minimum gap of 50 and a ratio of 5, a gap of 10 passes for 100 notes (1000
        // against 500) but is skipped for 1000 (1000 against 5000). Capping the gap at the total
        // keeps the left product in range; the right one stays there for ratios up to 100.
        if (!weighable || std::min(gap, serverTotal) * 100 < serverTotal * ratioPercent)
            return AutomaticHealDecision::skipBelowThreshold;
    }
    if (alreadyActed)
        return AutomaticHealDecision::skipAlreadyActedThisSession;
    // With a budget of 3, a streak of 2 still heals and a streak of 3 does not.
    if (healStreak >= budget)
        return AutomaticHealDecision::skipBudgetExhausted;
    return AutomaticHealDecision::heal;
}

QString rawValue(SyncReconciliationAction action)
{
    return action == SyncReconciliationAction::none ? QStringLiteral("none") : QStringLiteral("reset_watermark");
}

} // namespace corvane
