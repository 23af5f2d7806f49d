/*
 * Checks how free byte counts become disk space statuses, that a status is reported just when the
 * severity changes, and that a real volume can be read.
 */
#include "app/recording/RecordingDiskSpaceMonitor.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;

TEST(RecordingDiskSpaceMonitorTest, ReportsOnlyChangesOfSeverity)
{
    // The limits belong to the milder side: 2'000'000'000 is ok and 500'000'000 is low, while one
    // byte less is worse. A negative count is critical.
    const struct {
        qint64 freeBytes;
        std::optional<DiskSpaceStatus> expected;
    } steps[] = {
        { 3'000'000'000, std::nullopt },
        { 1'999'999'999, DiskSpaceStatus::low(1'999'999'999) },
        { 1'000'000'000, std::nullopt },
        { 499'999'999, DiskSpaceStatus::critical(499'999'999) },
        { 2'000'000'000, DiskSpaceStatus::ok() },
        { 500'000'000, DiskSpaceStatus::low(500'000'000) },
        { -1, DiskSpaceStatus::critical(-1) },
    };
    // One monitor takes all steps, as each expected value depends on the severity left by the step
    // before.
    RecordingDiskSpaceMonitor monitor;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.freeBytes);
        EXPECT_EQ(monitor.evaluate(step.freeBytes), step.expected);
    }
}

TEST(RecordingDiskSpaceMonitorTest, FreshMonitorGoesStraightToCritical)
{
    RecordingDiskSpaceMonitor monitor;
    EXPECT_EQ(monitor.evaluate(100'000'000), DiskSpaceStatus::critical(100'000'000));
    EXPECT_EQ(monitor.lastSeverity, 2);
}

TEST(RecordingDiskSpaceMonitorTest, ReadsARealVolume)
{
    QTemporaryDir dir;
    const std::optional<qint64> free = RecordingDiskSpaceMonitor::availableCapacity(dir.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0);
    // A path that does not exist gives no value, not zero.
    EXPECT_FALSE(RecordingDiskSpaceMonitor::availableCapacity(dir.path() + QStringLiteral("/missing/folder")));
}
