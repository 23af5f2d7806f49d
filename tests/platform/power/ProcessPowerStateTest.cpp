/*
 * Builds a small sysfs-like tree in a temporary folder and checks the power mode and thermal state
 * read from it. Each call to current() is given the folder as its root, so rewriting a file
 * changes the next result.
 */
#include "platform/power/ProcessPowerState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Creates the parent folders by dropping the last path part. A failed open ends only this helper,
// not the calling test.
void put(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text + '\n');
}

TEST(ProcessPowerState, ReadsProfileAndThermalTripPoints)
{
    QTemporaryDir sys;
    // An empty tree has no profile and no zone, and reads as normal.
    EXPECT_FALSE(ProcessPowerState::current(sys.path()).lowPowerMode);
    EXPECT_EQ(ProcessPowerState::current(sys.path()).thermalState, ProcessPowerState::Thermal::nominal);

    put(sys.path() + "/firmware/acpi/platform_profile", "low-power");
    const QString zone = sys.path() + "/class/thermal/thermal_zone0";
    put(zone + "/temp", "85000");
    put(zone + "/trip_point_0_type", "passive");
    put(zone + "/trip_point_0_temp", "80000");
    put(zone + "/trip_point_1_type", "critical");
    put(zone + "/trip_point_1_temp", "105000");
    ProcessPowerState state = ProcessPowerState::current(sys.path());
    EXPECT_TRUE(state.lowPowerMode);
    // 85000 is past the passive point at 80000 but below the critical one at 105000, hence
    // serious.
    EXPECT_EQ(state.thermalState, ProcessPowerState::Thermal::serious);

    put(zone + "/temp", "106000");
    EXPECT_EQ(ProcessPowerState::current(sys.path()).thermalState, ProcessPowerState::Thermal::critical);
    put(zone + "/temp", "50000");
    EXPECT_EQ(ProcessPowerState::current(sys.path()).thermalState, ProcessPowerState::Thermal::nominal);
}

} // namespace
} // namespace corvane
