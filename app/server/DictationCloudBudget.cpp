/*
 * Does the clock arithmetic behind the cloud deadline, which the templates in the header use to
 * check and measure their stages.
 */
#include "app/server/DictationCloudBudget.h"

#include "core/async/Clock.h"

#include <algorithm>
#include <cmath>

namespace corvane {

void DictationCloudBudget::checkDeadline(const std::optional<Deadline>& deadline, const Clock& clock)
{
    if (!deadline)
        return;
    deadline->cancellation.throwIfCancelled();
    if (clock.monotonicMs() >= deadline->instantMs)
        throw Failure::deadlineExceeded();
}

double DictationCloudBudget::remainingTimeout(
    const std::optional<Deadline>& deadline, double timeoutSeconds, const Clock& clock)
{
    if (!deadline)
        return timeoutSeconds;
    checkDeadline(deadline, clock);
    // The clock is read again after checkDeadline() and may have reached the instant since, hence
    // the second test. With 2500 ms left, a 10 s time-out becomes 2.5 s.
    const double remaining = double(deadline->instantMs - clock.monotonicMs()) / 1000.0;
    if (remaining <= 0)
        throw Failure::deadlineExceeded();
    return std::min(remaining, timeoutSeconds);
}

DictationCloudBudget::Budgets DictationCloudBudget::budgets(std::optional<double> audioDurationSeconds)
{
    if (!audioDurationSeconds || !std::isfinite(*audioDurationSeconds) || *audioDurationSeconds <= 0)
        return { 30, 8 };
    const double duration = *audioDurationSeconds;
    // A 300 s recording gets 60 s in total and 15 s for the edge; a 60 s one gets the minimums, 30
    // and 8.
    return { std::clamp(duration / 5.0, 30.0, 120.0), std::clamp(duration / 20.0, 8.0, 30.0) };
}

qint64 DictationCloudBudget::elapsedMs(qint64 fromMs, const Clock& clock)
{
    return std::max<qint64>(0, clock.monotonicMs() - fromMs);
}

} // namespace corvane
