/*
 * Samples resident memory and turns callback counts into per-second rates while monitoring is on.
 * Starting clears the old results and books a timer; each tick updates the figures, extends the
 * histories and books the next tick. Stopping cancels the timer but keeps the last figures
 * readable until the next start.
 */
#include "app/diagnostics/PerformanceMonitor.h"

#include "app/diagnostics/AppLogs.h"
#include "core/async/Clock.h"
#include "platform/memory/ResidentMemory.h"



namespace corvane {

namespace {

// Drops the oldest value once a 61st is added, so index 0 is the oldest sample kept.
template <typename T> void appendTrimmed(QList<T>& history, T value)
{
    history.append(value);
    while (history.size() > PerformanceMonitor::maxHistorySize)
        history.removeFirst();
}

} // namespace

PerformanceMonitor::PerformanceMonitor()
    : PerformanceMonitor(Services())
{
}

// m_lastRateUpdateMs reads m_clock, and m_clock depends on m_services, so the declaration order of
// these members matters.
PerformanceMonitor::PerformanceMonitor(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
    , m_lastRateUpdateMs(m_clock.monotonicMs())
{
    if (!m_services.residentMemoryMB)
        m_services.residentMemoryMB = &PerformanceMonitor::processResidentMemoryMB;
}

PerformanceMonitor& PerformanceMonitor::shared()
{
    static PerformanceMonitor* monitor = new PerformanceMonitor();
    return *monitor;
}

double PerformanceMonitor::processResidentMemoryMB()
{
    return double(ResidentMemory::bytes().value_or(0)) / 1024.0 / 1024.0;
}

// A second call while running returns early; otherwise it would wipe the results and book a second
// timer chain.
void PerformanceMonitor::startMonitoring()
{
    if (m_isMonitoring)
        return;
    m_isMonitoring = true;
    Q_EMIT isMonitoringChanged(true);
    resetCounters();
    scheduleSample();
    qCInfo(AppLogs::app, "[PerformanceMonitor] Started");
}

void PerformanceMonitor::stopMonitoring()
{
    m_isMonitoring = false;
    Q_EMIT isMonitoringChanged(false);
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
    qCInfo(AppLogs::app, "[PerformanceMonitor] Stopped - Peak memory: %.1fMB", m_peakMemoryMB);
}

void PerformanceMonitor::scheduleSample()
{
    m_timer = m_clock.schedule(1000, this, [this] {
        updateMetrics();
        // Checked after the update because a slot on metricsChanged may have stopped monitoring;
        // booking again would then revive it.
        if (m_isMonitoring)
            scheduleSample();
    });
}

void PerformanceMonitor::resetCounters()
{
    m_memoryUsageMB = 0;
    m_peakMemoryMB = 0;
    m_systemCallbackRate = 0;
    m_micCallbackRate = 0;
    m_systemCallbackCounter = 0;
    m_micCallbackCounter = 0;
    m_memoryHistory.clear();
    m_systemRateHistory.clear();
    m_micRateHistory.clear();
    // Callbacks may have been counted while monitoring was off. Clearing the counters and
    // restarting the interval here keeps that idle time out of the first rate.
    m_lastRateUpdateMs = m_clock.monotonicMs();
    Q_EMIT metricsChanged();
}

void PerformanceMonitor::updateMetrics()
{
    m_memoryUsageMB = m_services.residentMemoryMB();
    m_peakMemoryMB = std::max(m_peakMemoryMB, m_memoryUsageMB);
    const double elapsed = double(m_clock.monotonicMs() - m_lastRateUpdateMs) / 1000.0;
    // A tick that comes early leaves the rates as they were and lets the counters run on. Dividing
    // by the real interval corrects late ticks: 50 callbacks in 1.2 s give 41, fraction dropped.
    if (elapsed >= 1.0) {
        m_systemCallbackRate = qint64(double(m_systemCallbackCounter) / elapsed);
        m_micCallbackRate = qint64(double(m_micCallbackCounter) / elapsed);
        m_systemCallbackCounter = 0;
        m_micCallbackCounter = 0;
        m_lastRateUpdateMs = m_clock.monotonicMs();
    }
    // All three histories grow on each tick, even when the rates were not recomputed, so equal
    // indexes belong to the same sample.
    appendTrimmed(m_memoryHistory, m_memoryUsageMB);
    appendTrimmed(m_systemRateHistory, m_systemCallbackRate);
    appendTrimmed(m_micRateHistory, m_micCallbackRate);
    if (m_memoryUsageMB > 500)
        qCCritical(AppLogs::app, "[PerformanceMonitor] High memory usage: %.1fMB", m_memoryUsageMB);
    Q_EMIT metricsChanged();
}

} // namespace corvane
