#pragma once

#include "platform/power/PowerInhibitor.h"

#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

// Holds the computer's sleep back while work that must end first is under
// way. Main thread.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Asks for the lock; a second call while it is wanted does nothing.
    virtual void acquire(const QString& why) = 0;
    // Gives it back, also when the answer to `acquire` is still on its way.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

// A logind "delay" lock on sleep: logind announces the sleep
// (PrepareForSleep) and waits for the lock to end, at most its configured
// delay. Without logind nothing is held.
class LogindSleepInhibitor final : public QObject, public SleepInhibitor {
    Q_OBJECT
public:
    explicit LogindSleepInhibitor(PowerInhibitor& power, QObject* parent = nullptr);
    ~LogindSleepInhibitor() override;

    void acquire(const QString& why) override;
    void release() override;
    bool isHeld() const override { return m_lock != nullptr; }

private:
    PowerInhibitor& m_power;
    bool m_wanted = false;
    bool m_asking = false;
    std::unique_ptr<InhibitorLock> m_lock;
};

} // namespace corvane
