#pragma once

namespace corvane {

class APIService;
class GlobalHotkeyManager;
class ModelContext;
class RootStore;
class SettingsModel;

// What the settings window hands its panes, in place of a view environment:
// the settings groups, the server facade for the account pane, the hotkey
// manager for the shortcuts pane, the app-wide state holder for the about
// pane and the store's main context. The presenter fills it; an entry left
// empty is not there (tests, screenshot mode), except the settings, which
// fall back to the process's own.
struct SettingsEnvironment {
    SettingsModel* settings = nullptr;
    APIService* api = nullptr;
    GlobalHotkeyManager* hotkeys = nullptr;
    RootStore* rootStore = nullptr;
    ModelContext* context = nullptr;

    SettingsModel& settingsModel() const;
};

} // namespace corvane
