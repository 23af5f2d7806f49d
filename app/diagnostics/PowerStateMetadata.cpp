/*
 * Flattens a power state into two text entries for diagnostic reports.
 */
#include "app/diagnostics/PowerStateMetadata.h"

#include "core/util/TextValues.h"

namespace corvane {

// Both keys are present in every result, with an unknown thermal state written out as "unknown"
// instead of being left out.
QMap<QString, QString> powerStateMetadata(const ProcessPowerState& state)
{
    QString thermal;
    // Having no default case lets compiler switch warnings point out an enum value added later.
    switch (state.thermalState) {
    case ProcessPowerState::Thermal::nominal:
        thermal = QStringLiteral("nominal");
        break;
    case ProcessPowerState::Thermal::fair:
        thermal = QStringLiteral("fair");
        break;
    case ProcessPowerState::Thermal::serious:
        thermal = QStringLiteral("serious");
        break;
    case ProcessPowerState::Thermal::critical:
        thermal = QStringLiteral("critical");
        break;
    case ProcessPowerState::Thermal::unknown:
        thermal = QStringLiteral("unknown");
        break;
    }
    return { { QStringLiteral("low_power"), boolText(state.lowPowerMode) },
        { QStringLiteral("thermal_state"), thermal } };
}

} // namespace corvane
