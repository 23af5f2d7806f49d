/*
 * Reads a volume's free space and turns successive samples into status changes, remembering the
 * last severity between calls.
 */
#include "app/recording/RecordingDiskSpaceMonitor.h"

#include <QStorageInfo>

namespace corvane {

std::optional<qint64> RecordingDiskSpaceMonitor::availableCapacity(const QString& path)
{
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    const qint64 available = volume.bytesAvailable();
    if (available < 0)
        return std::nullopt;
    return available;
}

std::optional<DiskSpaceStatus> RecordingDiskSpaceMonitor::evaluate(qint64 freeBytes)
{
    // Both limits are exclusive: exactly 2,000,000,000 bytes is ok and exactly 500,000,000 is low.
    // A first sample that is ok reports nothing, since the severity starts at 0.
    const int severity = freeBytes < criticalBelow ? 2 : freeBytes < lowBelow ? 1 : 0;
    if (severity == lastSeverity)
        return std::nullopt;
    lastSeverity = severity;
    switch (severity) {
    case 2:
        return DiskSpaceStatus::critical(freeBytes);
    case 1:
        return DiskSpaceStatus::low(freeBytes);
    default:
        return DiskSpaceStatus::ok();
    }
}

} // namespace corvane
