/*
 * Turns a sync phase into the fraction and short text an interface can show, with separate rules
 * for receiving and applying.
 */
#include "core/sync/SyncStatus.h"

#include <algorithm>
#include <cmath>

namespace corvane {

std::optional<double> SyncPhase::progressFraction() const
{
    if (m_kind == Kind::receiving)
        return std::nullopt;
    // Nothing to apply counts as finished, and this test also keeps zero out of the divisor below.
    if (m_total <= 0)
        return 1.0;
    const double fraction = double(m_applied) / double(m_total);
    return fraction > 1.0 ? 1.0 : fraction;
}

QString SyncPhase::displayText() const
{
    if (m_kind == Kind::applying)
        return QStringLiteral("%1 / %2").arg(m_applied).arg(m_total);
    // Truncated, with anything negative or not a number shown as no time.
    const double clamped = std::isfinite(m_elapsed) ? std::clamp(m_elapsed, 0.0, 1e15) : 0.0;
    const qint64 seconds = qint64(clamped);
    // 125.9 seconds truncate to 125 and show as 2:05.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace corvane
