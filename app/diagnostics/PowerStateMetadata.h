#pragma once

#include "platform/power/ProcessPowerState.h"

#include <QMap>
#include <QString>

namespace corvane {

// "low_power" ("true"/"false") and "thermal_state" ("nominal", "fair",
// "serious", "critical" or "unknown") for diagnostic reports.
QMap<QString, QString> powerStateMetadata(const ProcessPowerState& state);

} // namespace corvane
