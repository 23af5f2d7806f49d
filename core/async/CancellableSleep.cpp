#include "core/async/CancellableSleep.h"

#include "core/async/CancellationError.h"
#include "core/async/Clock.h"

#include <QPointer>
#include <QThread>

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
    const Clock::TimerId timer = clock.schedule(delayMs, &wake, [&wake] { Q_EMIT wake.fired(); });
    QThread* const home = QThread::currentThread();
    bool timerLetGo = false;
    {
        // The token may be cancelled on any thread: the wake-up is queued to
        // this one and dropped when the sleep has already ended. Cancelled on
        // this thread, the timer goes at once: an owner that cancels as it is
        // destroyed may take its clock with it before the wake-up arrives.
        QPointer<Wake> guard(&wake);
        CancellationRegistration registration(token, [guard, home, &clock, timer, &timerLetGo] {
            if (QThread::currentThread() == home) {
                clock.cancel(timer);
                timerLetGo = true;
            }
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
    if (!timerLetGo)
        clock.cancel(timer);
    token.throwIfCancelled();
}

} // namespace corvane

#include "CancellableSleep.moc"
