/*
 * Feeds MemoryMonitor made-up readings of total and available memory and checks the pressure
 * level, the gate for heavy tasks and the throttling that follow. The services read the fixture's
 * fields, so a new `reading` counts from the next measurement. Developer messages are collected in
 * a list, and the fake clock drives the monitor's own refreshes.
 */
#include "app/diagnostics/MemoryMonitor.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Decimal, while the texts divide by 1024 three times: 4600000000 bytes show as 4.3GB.
constexpr quint64 kGB = 1000000000;

class MemoryMonitorTest : public ::testing::Test {
protected:
    MemoryMonitor& make()
    {
        MemoryMonitor::Services services;
        services.clock = &clock;
        services.measure = [this] { return reading; };
        services.devLog = [this](const QString& message) { devLog << message; };
        monitor = std::make_unique<MemoryMonitor>(services);
        return *monitor;
    }

    FakeClock clock;
    MemoryMonitor::Reading reading { 16 * kGB, 8 * kGB };
    QStringList devLog;
    std::unique_ptr<MemoryMonitor> monitor;
};

TEST_F(MemoryMonitorTest, LevelsAndTheHeavyTaskGate)
{
    struct Case {
        quint64 total;
        quint64 available;
        MemoryPressure pressure;
        bool gate;
    };
    // Warning starts below 25 % available and critical below 15 %. The gate needs a level under
    // critical and at least 1610612736 bytes: one byte less closes it, even though the pressure is
    // just a warning. A total of 0 counts as nominal but keeps the gate closed.
    const Case cases[] = {
        { 100 * kGB, 25 * kGB, MemoryPressure::nominal, true },
        { 100 * kGB, 24 * kGB, MemoryPressure::warning, true },
        { 100 * kGB, 15 * kGB, MemoryPressure::warning, true },
        { 100 * kGB, 14 * kGB, MemoryPressure::critical, false },
        { 4 * 1610612736ULL, 1610612736ULL, MemoryPressure::nominal, true },
        { 4 * 1610612736ULL, 1610612735ULL, MemoryPressure::warning, false },
        { 200 * kGB, 20 * kGB, MemoryPressure::critical, false },
        { 0, 0, MemoryPressure::nominal, false },
    };
    MemoryMonitor& m = make();
    for (const Case& c : cases) {
        reading = { c.total, c.available };
        EXPECT_EQ(MemoryMonitor::pressureFor(reading), c.pressure) << c.available;
        EXPECT_EQ(m.canStartHeavyTask(), c.gate) << c.available;
        EXPECT_EQ(m.currentInfo().pressure, c.pressure);
    }
    // 3 of 16 is 18.75 %, rounded to 19.
    EXPECT_EQ((MemoryInfo { 17179869184ULL, 3221225472ULL, MemoryPressure::warning, false }.sizeSummary()),
        QStringLiteral("3.0GB / 16.0GB (19%)"));
}

TEST_F(MemoryMonitorTest, ThrottlingStartsWithTheTaskLimitAndIsLoggedOnce)
{
    MemoryMonitor& m = make();
    int changes = 0;
    QObject::connect(&m, &MemoryMonitor::currentInfoChanged, [&] { ++changes; });
    reading = { 20 * kGB, 4600000000ULL }; // 23 %: warning, two tasks at most
    m.setActiveTaskCount(1);
    m.refresh();
    EXPECT_FALSE(m.isThrottling());
    m.setActiveTaskCount(2);
    m.refresh();
    m.refresh();
    clock.advance(5000);
    EXPECT_TRUE(m.isThrottling());
    EXPECT_EQ(devLog, QStringList { QStringLiteral("⏳ Throttling active: 2/2 tasks, 4.3GB available") });
    // Three refreshes and five seconds of clock, but two signals: unchanged values are not
    // announced again.
    EXPECT_EQ(changes, 2);
    m.setActiveTaskCount(0);
    // No `refresh` is called here; the passing time is enough to lift the throttling, and its end
    // is not logged.
    clock.advance(5000);
    EXPECT_FALSE(m.isThrottling());
    EXPECT_EQ(devLog.size(), 1);

    LogCapture lines(".Memory");
    m.handlePressureEvent(MemoryPressure::critical);
    EXPECT_EQ(lines.lines(), QStringList { QStringLiteral("⚠️ Memory pressure: CRITICAL") });
    EXPECT_EQ(devLog.last(), QStringLiteral("Memory pressure changed to critical"));
}

TEST(MemoryMonitorReading, ThisMachineHasMemory)
{
    const MemoryMonitor::Reading reading = MemoryMonitor::systemReading();
    EXPECT_GT(reading.total, 0u);
    EXPECT_LE(reading.available, reading.total);
}

} // namespace
} // namespace corvane::test
