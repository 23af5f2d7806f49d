#pragma once

#include "app/ui/settings/SettingsPaneHost.h"

namespace corvane::SettingsPanes {

// The pane of each section of the settings window. A section whose pane is
// not built yet shows its stand-in.
SettingsPaneHost::Factories factories();

// A section's frame, with its title, symbol and tone, saying the pane is on
// its way.
QWidget* placeholder(SettingsSection section, QWidget* parent);

} // namespace corvane::SettingsPanes
