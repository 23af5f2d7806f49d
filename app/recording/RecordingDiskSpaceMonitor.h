#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Free space of the recording volume as the recording sees it.
struct DiskSpaceStatus {
    enum class Kind { low, critical, ok };
    Kind kind = Kind::ok;
    qint64 freeBytes = 0; // for low and critical

    static DiskSpaceStatus low(qint64 bytes) { return { Kind::low, bytes }; }
    static DiskSpaceStatus critical(qint64 bytes) { return { Kind::critical, bytes }; }
    static DiskSpaceStatus ok() { return { Kind::ok, 0 }; }

    friend bool operator==(const DiskSpaceStatus&, const DiskSpaceStatus&) = default;
};

// Turns free-space samples into a severity reported only when it changes, so
// a long recording warns once per change instead of once per sample.
struct RecordingDiskSpaceMonitor {
    static constexpr qint64 criticalBelow = 500'000'000;
    static constexpr qint64 lowBelow = 2'000'000'000;

    // 0 ok, 1 low, 2 critical.
    int lastSeverity = 0;

    // The bytes free for the volume holding `path`; nothing when unknown.
    static std::optional<qint64> availableCapacity(const QString& path);

    // The new status when the severity changed, else nothing.
    std::optional<DiskSpaceStatus> evaluate(qint64 freeBytes);
};

} // namespace corvane
