/*
 * Runs PerformanceMonitor on a fake clock with a settable memory figure and checks its histories,
 * peak, callback rates and log lines. A last test reads the real memory of the process.
 */
#include "app/diagnostics/PerformanceMonitor.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(PerformanceMonitor, SamplesEverySecondKeepAMinuteAndWarnAbove500MB)
{
    FakeClock clock;
    double memory = 100;
    PerformanceMonitor monitor({ &clock, [&] { return memory; } });
    LogCapture lines(".App");
    monitor.startMonitoring();
    // The second start is ignored, as the single "Started" line below shows.
    monitor.startMonitoring();
    // 90 samples from 100 to 189; the last 60 remain, so the history begins at 130.
    for (int i = 0; i < 90; ++i) {
        memory = 100 + i;
        for (int c = 0; c < 3; ++c)
            monitor.countSystemCallback();
        monitor.countMicCallback();
        clock.advance(1000);
    }
    ASSERT_EQ(monitor.memoryHistory().size(), 60);
    EXPECT_EQ(monitor.memoryHistory().first(), 130.0);
    EXPECT_EQ(monitor.memoryHistory().last(), 189.0);
    EXPECT_EQ(monitor.peakMemoryMB(), 189.0);
    // Counts of the last second, not the 270 calls made in total.
    EXPECT_EQ(monitor.systemCallbackRate(), 3);
    EXPECT_EQ(monitor.micCallbackRate(), 1);
    EXPECT_EQ(monitor.systemRateHistory().size(), 60);

    // Exactly 500 does not warn yet; the two samples at 612.34 warn once each.
    memory = 500.0;
    clock.advance(1000);
    memory = 612.34;
    clock.advance(1000);
    clock.advance(1000);
    monitor.stopMonitoring();
    clock.advance(5000);
    EXPECT_EQ(monitor.memoryHistory().last(), 612.34);
    EXPECT_EQ(lines.lines(),
        QStringList({ "[PerformanceMonitor] Started", "[PerformanceMonitor] High memory usage: 612.3MB",
            "[PerformanceMonitor] High memory usage: 612.3MB",
            "[PerformanceMonitor] Stopped - Peak memory: 612.3MB" }));
}

TEST(PerformanceMonitor, ReadsThisProcesssResidentMemory)
{
    const double resident = PerformanceMonitor::processResidentMemoryMB();
    EXPECT_GT(resident, 1.0);
    EXPECT_LT(resident, 100000.0);
}

} // namespace
} // namespace corvane::test
