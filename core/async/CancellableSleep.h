#pragma once

#include "core/async/CancellationToken.h"

#include <qcoro/qcorotask.h>

namespace corvane {

class Clock;

// Resumes after `delayMs` on `clock`, or ends at once with CancellationError
// when `token` is cancelled before or during the wait. Main thread.
QCoro::Task<> cancellableSleep(Clock& clock, qint64 delayMs, CancellationToken token);

} // namespace corvane
