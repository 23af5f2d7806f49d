/*
 * Settles which settings a pane works on, testing the pointer anew at each call.
 */
#include "app/ui/settings/SettingsEnvironment.h"

#include "app/settings/SettingsModel.h"

namespace corvane {

SettingsModel& SettingsEnvironment::settingsModel() const { return settings ? *settings : SettingsModel::shared(); }

} // namespace corvane
