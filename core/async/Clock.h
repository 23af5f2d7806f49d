#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

// Time and timers behind one seam, so code that waits or stamps can be driven
// by a fake clock in tests.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never jumps.
    virtual qint64 monotonicMs() const = 0;
    // Calls `fn` once after `delayMs` on `context`'s thread, unless `context`
    // is destroyed or the timer is cancelled first (from any thread).
    virtual TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The real clock, shared by the process.
    static Clock& system();

    // Resumes after `delayMs` on this clock.
    QCoro::Task<> sleep(qint64 delayMs);
};

} // namespace corvane
