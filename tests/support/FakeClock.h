#pragma once

#include "core/async/Clock.h"

#include <QPointer>

#include <map>

namespace corvane::test {

// A clock that moves only when told: `advance` fires due timers in order.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_elapsedMs; }
    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, firing every timer that falls due on the way, each
    // at its own time. Queued events are processed between timers.
    void advance(qint64 ms);
    void setNow(const QDateTime& now);
    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Timer {
        qint64 dueMs;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    TimerId m_next = 0;
    std::map<TimerId, Timer> m_timers;
};

} // namespace corvane::test
