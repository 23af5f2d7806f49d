#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>

namespace corvane {

class Clock;

// Watches the application's own memory while a note recording runs: a sample
// a second with the peak and a one-minute history, an error line every
// second above 500 MB, and the audio callbacks as per-second rates. Main
// thread; the recording coordinator starts and stops it.
class PerformanceMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int maxHistorySize = 60;

    struct Services {
        Clock* clock = nullptr; // system when null
        // Resident memory in MB of 1,048,576 bytes; 0 when unknown.
        std::function<double()> residentMemoryMB;
    };

    PerformanceMonitor();
    explicit PerformanceMonitor(Services services, QObject* parent = nullptr);
    static PerformanceMonitor& shared();

    // Resident memory of this process from /proc/self/statm; 0 when unreadable.
    static double processResidentMemoryMB();

    void startMonitoring();
    void stopMonitoring();
    // Called from the audio callbacks' hand-off on the main thread.
    void countSystemCallback() { ++m_systemCallbackCounter; }
    void countMicCallback() { ++m_micCallbackCounter; }

    bool isMonitoring() const { return m_isMonitoring; }
    double memoryUsageMB() const { return m_memoryUsageMB; }
    double peakMemoryMB() const { return m_peakMemoryMB; }
    qint64 systemCallbackRate() const { return m_systemCallbackRate; }
    qint64 micCallbackRate() const { return m_micCallbackRate; }
    const QList<double>& memoryHistory() const { return m_memoryHistory; }
    const QList<qint64>& systemRateHistory() const { return m_systemRateHistory; }
    const QList<qint64>& micRateHistory() const { return m_micRateHistory; }

Q_SIGNALS:
    void metricsChanged();
    void isMonitoringChanged(bool monitoring);

private:
    void resetCounters();
    void updateMetrics();
    void scheduleSample();

    Services m_services;
    Clock& m_clock;
    bool m_isMonitoring = false;
    quint64 m_timer = 0;
    double m_memoryUsageMB = 0;
    double m_peakMemoryMB = 0;
    qint64 m_systemCallbackRate = 0;
    qint64 m_micCallbackRate = 0;
    qint64 m_systemCallbackCounter = 0;
    qint64 m_micCallbackCounter = 0;
    qint64 m_lastRateUpdateMs = 0;
    QList<double> m_memoryHistory;
    QList<qint64> m_systemRateHistory;
    QList<qint64> m_micRateHistory;
};

} // namespace corvane
