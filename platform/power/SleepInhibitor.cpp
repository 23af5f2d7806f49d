/*
 * Tracks what the caller wants apart from what logind has granted, because the answer arrives
 * later than the request.
 */
#include "platform/power/SleepInhibitor.h"

namespace corvane {

LogindSleepInhibitor::LogindSleepInhibitor(PowerInhibitor& power, QObject* parent)
    : QObject(parent)
    , m_power(power)
{
}

LogindSleepInhibitor::~LogindSleepInhibitor() = default;

void LogindSleepInhibitor::acquire(const QString& why)
{
    if (m_wanted)
        return;
    m_wanted = true;
    // After acquire, release, acquire in quick succession the first request is still travelling;
    // its answer serves the second call, and no further request is sent.
    if (m_lock || m_asking)
        return;
    m_asking = true;
    m_power.inhibit(
        QStringLiteral("sleep"), why, PowerInhibitor::Mode::delay, this, [this](std::unique_ptr<InhibitorLock> lock) {
            m_asking = false;
            // Released while the answer travelled: the lock ends here.
            if (m_wanted)
                m_lock = std::move(lock);
        });
}

void LogindSleepInhibitor::release()
{
    m_wanted = false;
    m_lock.reset();
}

} // namespace corvane
