/*
 * Turns total and available memory into a pressure level, a throttling flag and a yes or no for
 * one more heavy task. Readings come from the injected measure function, or from /proc and the
 * cgroup files by default. The timer, the heavy-task gate and pressure events go through
 * refresh(), which replaces the stored info and signals what changed. A new active task count is
 * only stored, so it affects throttling from the next refresh on.
 */
#include "app/diagnostics/MemoryMonitor.h"

#include "app/diagnostics/DevLogService.h"
#include "core/async/Clock.h"

#include <QFile>
#include <QLoggingCategory>

#include <cmath>

namespace corvane {

namespace {

// A fixed name, not the bundle's: this logger keeps the one it always had.
Q_LOGGING_CATEGORY(memoryLog, "io.velbor.lumenscribe.mac.Memory")

constexpr double kGiB = 1073741824.0;

// Yields nullopt for a missing file and for text that is not a plain number. That matters for
// memory.max, which holds the word "max" when no limit is set: the caller then keeps the machine's
// own figures.
std::optional<quint64> readNumber(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const quint64 value = file.readAll().trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace

// Critical leaves the switch and shares the final return, so a value outside the enum also reads
// "critical".
QString toText(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::nominal:
        return QStringLiteral("nominal");
    case MemoryPressure::warning:
        return QStringLiteral("warning");
    case MemoryPressure::critical:
        break;
    }
    return QStringLiteral("critical");
}

// Tries each level's own text, so the two directions cannot drift apart. The match is exact and
// case-sensitive: "Warning" gives nullopt.
std::optional<MemoryPressure> memoryPressureFromText(const QString& text)
{
    for (MemoryPressure p : { MemoryPressure::nominal, MemoryPressure::warning, MemoryPressure::critical }) {
        if (toText(p) == text)
            return p;
    }
    return std::nullopt;
}

QString MemoryInfo::sizeSummary() const
{
    // An unknown total shows 0% instead of dividing by zero.
    const double percent = total == 0 ? 0.0 : double(available) / double(total) * 100.0;
    return QString::asprintf("%.1fGB / %.1fGB (%.0f%%)", double(available) / kGiB, double(total) / kGiB, percent);
}

MemoryMonitor::MemoryMonitor()
    : MemoryMonitor(Services())
{
}

// m_clock is bound from m_services, so m_services has to stay declared before it. Empty services
// get their defaults before the first measurement, which makes currentInfo() usable as soon as the
// constructor returns.
MemoryMonitor::MemoryMonitor(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
{
    if (!m_services.measure)
        m_services.measure = &MemoryMonitor::systemReading;
    if (!m_services.devLog)
        m_services.devLog = [](const QString& message) { DevLogService::logInfo(message, QStringLiteral("Memory")); };
    const Reading reading = m_services.measure();
    m_currentInfo = { reading.total, reading.available, pressureFor(reading), false };
    scheduleRefresh();
    qCInfo(memoryLog, "MemoryMonitor initialized: %s", qUtf8Printable(m_currentInfo.sizeSummary()));
}

MemoryMonitor& MemoryMonitor::shared()
{
    // Allocated once and not deleted, so it stays valid while other statics are destroyed at exit.
    static MemoryMonitor* monitor = new MemoryMonitor();
    return *monitor;
}

MemoryMonitor::Reading MemoryMonitor::systemReading()
{
    Reading reading;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : meminfo.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            // The file gives kB: a line "MemTotal: 16000000 kB" splits into three parts, and the
            // second times 1024 is the byte count.
            const quint64 bytes = parts[1].toULongLong() * 1024;
            if (parts[0] == "MemTotal:")
                reading.total = bytes;
            else if (parts[0] == "MemAvailable:")
                reading.available = bytes;
        }
    }
    // A container's limit is the machine this process really has.
    if (const std::optional<quint64> limit = readNumber(QStringLiteral("/sys/fs/cgroup/memory.max"));
        limit && *limit < reading.total) {
        // With a limit of 8 GiB, 6 GiB in use and 10 GiB free on the host, available becomes 2
        // GiB. Usage at or over the limit gives 0 rather than wrapping the unsigned subtraction.
        const quint64 used = readNumber(QStringLiteral("/sys/fs/cgroup/memory.current")).value_or(0);
        reading.total = *limit;
        reading.available = std::min(reading.available, used < *limit ? *limit - used : 0);
    }
    return reading;
}

// The bounds are strict: exactly 25% is nominal and exactly 15% is warning. A reading of 0 of 0
// bytes gives NaN, which counts as nominal, so failed measurements do not throttle.
MemoryPressure MemoryMonitor::pressureFor(const Reading& reading)
{
    const double percent = double(reading.available) / double(reading.total) * 100.0;
    if (std::isnan(percent))
        return MemoryPressure::nominal;
    if (percent < criticalThreshold)
        return MemoryPressure::critical;
    if (percent < warningThreshold)
        return MemoryPressure::warning;
    return MemoryPressure::nominal;
}

int MemoryMonitor::maxConcurrentTasks(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::nominal:
        return 3;
    case MemoryPressure::warning:
        return 2;
    case MemoryPressure::critical:
        break;
    }
    return 1;
}

void MemoryMonitor::setActiveTaskCount(int count)
{
    if (m_activeTaskCount == count)
        return;
    m_activeTaskCount = count;
    Q_EMIT activeTaskCountChanged(count);
}

// Each run books the next one after its refresh, so one call starts an endless chain; a second
// call would start another beside it.
void MemoryMonitor::scheduleRefresh()
{
    m_clock.schedule(5000, this, [this] {
        refresh();
        scheduleRefresh();
    });
}

void MemoryMonitor::refresh()
{
    const Reading reading = m_services.measure();
    const MemoryPressure pressure = pressureFor(reading);
    const int max = maxConcurrentTasks(pressure);
    // Reaching the limit already throttles: at 20% available the limit is 2, so two active tasks
    // are enough. Critical throttles even with no task running.
    const bool throttling = m_activeTaskCount >= max || pressure == MemoryPressure::critical;
    const MemoryInfo info { reading.total, reading.available, pressure, throttling };
    // The new info is stored before the signal, so slots read it from currentInfo(). The separate
    // m_isThrottling still holds its old value at this point.
    if (info != m_currentInfo) {
        m_currentInfo = info;
        Q_EMIT currentInfoChanged(info);
    }
    if (throttling == m_isThrottling)
        return;
    m_isThrottling = throttling;
    Q_EMIT isThrottlingChanged(throttling);
    // Logged on entering throttling only, not on leaving it or while it lasts.
    if (throttling) {
        m_services.devLog(QStringLiteral("⏳ Throttling active: %1/%2 tasks, %3GB available")
                              .arg(m_activeTaskCount)
                              .arg(max)
                              .arg(QString::asprintf("%.1f", double(reading.available) / kGiB)));
    }
}

// Measures afresh, since the stored info may be up to 5 s old. Both conditions count: 1.2 GiB of 4
// GiB is 30% and nominal but under the minimum, while 2 GiB of 16 GiB passes the minimum but is
// critical at 12.5%.
bool MemoryMonitor::canStartHeavyTask()
{
    refresh();
    if (m_currentInfo.available >= minimumAvailableMemory && m_currentInfo.pressure != MemoryPressure::critical)
        return true;
    qCCritical(memoryLog, "Memory too low for heavy task: %s", qUtf8Printable(m_currentInfo.sizeSummary()));
    return false;
}

// The event's level is only logged. The stored pressure still comes from the measurement in
// refresh(), so the two can differ.
void MemoryMonitor::handlePressureEvent(MemoryPressure pressure)
{
    switch (pressure) {
    case MemoryPressure::critical:
        qCCritical(memoryLog, "⚠️ Memory pressure: CRITICAL");
        break;
    case MemoryPressure::warning:
        qCCritical(memoryLog, "⚠️ Memory pressure: WARNING");
        break;
    case MemoryPressure::nominal:
        qCInfo(memoryLog, "✅ Memory pressure: NORMAL");
        break;
    }
    refresh();
    m_services.devLog(QStringLiteral("Memory pressure changed to ") + toText(pressure));
}

} // namespace corvane
