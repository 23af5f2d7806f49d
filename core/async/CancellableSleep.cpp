#include "core/async/CancellableSleep.h"

#include "core/async/CancellationError.h"
#include "core/async/Clock.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace corvane {

namespace {

class Wake : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

} // namespace

QCoro::Task<> cancellableSleep(Clock& clock, qint64 delayMs, CancellationToken token)
{
    token.throwIfCancelled();
    Wake wake;
    // A timer that fires is gone from its clock by then.
    const Clock::TimerId timer = clock.schedule(delayMs, &wake, [&wake] { Q_EMIT wake.fired(); });
    {
        // The token may be cancelled on any thread. The timer goes at once:
        // an owner that cancels as it is destroyed may take its clock with it
        // before the wake-up arrives. The wake-up is queued to this thread
        // and dropped when the sleep has already ended.
        QPointer<Wake> guard(&wake);
        CancellationRegistration registration(token, [guard, &clock, timer] {
            clock.cancel(timer);
            if (guard)
                QMetaObject::invokeMethod(
                    guard,
                    [guard] {
                        if (guard)
                            Q_EMIT guard->fired();
                    },
                    Qt::QueuedConnection);
        });
        co_await qCoro(&wake, &Wake::fired);
    }
    token.throwIfCancelled();
}

} // namespace corvane

#include "CancellableSleep.moc"
