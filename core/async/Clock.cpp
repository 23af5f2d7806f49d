/*
 * Implements the process-wide clock on single-shot QTimers, and the coroutine sleep on top of
 * schedule(). A QTimer may only be started and stopped in its own thread, so both steps are passed
 * to the thread of the timer's context. Ids map to timers under a mutex, and firing or cancelling
 * takes the entry out.
 */
#include "core/async/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace corvane {

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    qint64 monotonicMs() const override
    {
        // Counts from the first call, so only differences between two readings mean anything.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    }

    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override
    {
        // Has no parent, because moveToThread refuses an object that has one.
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->moveToThread(context->thread());
        const TimerId id = ++m_next;
        {
            QMutexLocker lock(&m_mutex);
            m_timers.insert(id, timer);
        }
        QObject::connect(timer, &QTimer::timeout, context, [this, id, timer, fn = std::move(fn)] {
            {
                QMutexLocker lock(&m_mutex);
                m_timers.remove(id);
            }
            // Deferred, since this runs inside the timer's own signal and `fn` lives in that
            // connection.
            timer->deleteLater();
            fn();
        });
        QObject::connect(context, &QObject::destroyed, timer, &QObject::deleteLater);
        // A negative delay counts as zero: -5 starts a 0 ms timer.
        QMetaObject::invokeMethod(timer, [timer, delayMs] { timer->start(int(std::max<qint64>(0, delayMs))); },
                                  Qt::QueuedConnection);
        return id;
    }

    void cancel(TimerId id) override
    {
        QPointer<QTimer> timer;
        {
            QMutexLocker lock(&m_mutex);
            // An unknown or already fired id gives a null pointer here, which makes the cancel a
            // no-op.
            timer = m_timers.take(id);
        }
        if (timer)
            QMetaObject::invokeMethod(timer, [timer] {
                if (timer) {
                    timer->stop();
                    timer->deleteLater();
                }
            });
    }

private:
    QMutex m_mutex;
    QHash<TimerId, QPointer<QTimer>> m_timers;
    std::atomic<TimerId> m_next{0};
};

// Emits `fired` once; the awaitable side of Clock::sleep.
class SleepSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

QCoro::Task<> Clock::sleep(qint64 delayMs)
{
    // Lives in the coroutine frame and is the timer's context, so destroying a suspended sleep
    // also drops its timer.
    SleepSignal signal;
    schedule(delayMs, &signal, [&signal] { Q_EMIT signal.fired(); });
    co_await qCoro(&signal, &SleepSignal::fired);
}

} // namespace corvane

#include "Clock.moc"
