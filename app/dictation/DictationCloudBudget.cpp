/*
 * Turns a cloud deadline into either an exception or the seconds a request may still take;
 * remainingTimeout goes through checkDeadline before its own arithmetic.
 */
#include "app/dictation/DictationCloudBudget.h"

#include "core/async/Clock.h"

#include <algorithm>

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
    const double remaining = double(deadline->instantMs - clock.monotonicMs()) / 1000.0;
    // The clock is read again after the check, so the last millisecond may have passed in between.
    if (remaining <= 0)
        throw Failure::deadlineExceeded();
    return std::min(remaining, timeoutSeconds);
}

} // namespace corvane
