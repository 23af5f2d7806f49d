#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class Clock;

enum class MemoryPressure { nominal, warning, critical };

QString toText(MemoryPressure pressure);
std::optional<MemoryPressure> memoryPressureFromText(const QString& text);

struct MemoryInfo {
    quint64 total = 0;
    quint64 available = 0;
    MemoryPressure pressure = MemoryPressure::nominal;
    bool isThrottling = false;

    bool operator==(const MemoryInfo&) const = default;
    // "3.0GB / 16.0GB (19%)".
    QString sizeSummary() const;
};

// How much memory the machine has to spare, as a pressure level, and a gate
// that says whether one more heavy task (an on-device transcription) may
// start. Re-measures every 5 s. This desktop sends no memory-pressure events
// an unprivileged process can receive, so `handlePressureEvent` has no
// source here. Main thread.
class MemoryMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr quint64 minimumAvailableMemory = 1610612736; // 1.5 GiB
    static constexpr double warningThreshold = 25.0;
    static constexpr double criticalThreshold = 15.0;

    struct Reading {
        quint64 total = 0;
        quint64 available = 0;
    };
    struct Services {
        Clock* clock = nullptr; // system when null
        std::function<Reading()> measure; // /proc/meminfo and the cgroup limit when empty
        // Developer-log entries ("Memory" source); the shared developer log when empty.
        std::function<void(const QString& message)> devLog;
    };

    MemoryMonitor();
    explicit MemoryMonitor(Services services, QObject* parent = nullptr);
    static MemoryMonitor& shared();

    // MemTotal and MemAvailable, each capped by this process's cgroup limit.
    static Reading systemReading();
    static MemoryPressure pressureFor(const Reading& reading);
    static int maxConcurrentTasks(MemoryPressure pressure);

    const MemoryInfo& currentInfo() const { return m_currentInfo; }
    bool isThrottling() const { return m_isThrottling; }
    int activeTaskCount() const { return m_activeTaskCount; }
    void setActiveTaskCount(int count);

    void refresh();
    bool canStartHeavyTask();
    // What a memory-pressure event of the system would do.
    void handlePressureEvent(MemoryPressure pressure);

Q_SIGNALS:
    void currentInfoChanged(const MemoryInfo& info);
    void isThrottlingChanged(bool throttling);
    void activeTaskCountChanged(int count);

private:
    void scheduleRefresh();

    Services m_services;
    Clock& m_clock;
    MemoryInfo m_currentInfo;
    bool m_isThrottling = false;
    int m_activeTaskCount = 0;
};

} // namespace corvane
