#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>

class QTimer;

namespace corvane {

class Clock;

// The time the tray's meeting countdown reads: taken when the clock is made
// and again every 30 s, for the life of the process. Main thread.
class MenuBarClock final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 tickMs = 30 * 1000;

    // On `clock`'s timers; on a coarse Qt timer over the real time when null.
    explicit MenuBarClock(Clock* clock = nullptr, QObject* parent = nullptr);
    ~MenuBarClock() override;

    // The one clock of the process, made on first use.
    static MenuBarClock& shared();

    const QDateTime& now() const { return m_now; }

Q_SIGNALS:
    void nowChanged();

private:
    void tick();
    void scheduleTick();

    Clock* m_clock;
    QTimer* m_timer = nullptr;
    QDateTime m_now;
};

} // namespace corvane
