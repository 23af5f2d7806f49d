#pragma once

#include <QString>

namespace corvane {

// The power state diagnostics attach to their reports.
struct ProcessPowerState {
    enum class Thermal { nominal, fair, serious, critical, unknown };

    bool lowPowerMode = false;
    Thermal thermalState = Thermal::nominal;

    // From the system: low power when the platform profile asks for saving
    // power; the thermal state from how close the thermal zones are to their
    // trip points. `sysfsRoot` is "/sys" outside tests.
    static ProcessPowerState current(const QString& sysfsRoot = QStringLiteral("/sys"));
};

} // namespace corvane
