#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace corvane {

class APIService;
class BrowserOpener;
class SoftwareUpdater;
class GlobalHotkeyManager;
class ModelContext;
class RootStore;
class SettingsModel;

// What the settings window hands its panes, in place of a view environment:
// the settings groups, the server facade for the account pane, the hotkey
// manager for the shortcuts pane, the app-wide state holder for the about
// pane, the store's main context and the services a pane starts. The presenter fills it; an entry left
// empty is not there (tests, screenshot mode), except the settings, which
// fall back to the process's own.
struct SettingsEnvironment {
    SettingsModel* settings = nullptr;
    APIService* api = nullptr;
    GlobalHotkeyManager* hotkeys = nullptr;
    RootStore* rootStore = nullptr;
    ModelContext* context = nullptr;
    // The About pane's update check; the shared updater when null.
    SoftwareUpdater* updater = nullptr;
    // Where links and the feedback mail open; the desktop's when null.
    BrowserOpener* browser = nullptr;
    // The language restart: lets a screen recording wind down first (nothing
    // waits when empty), then starts the application again.
    std::function<QCoro::Task<>()> prepareForTermination;
    std::function<void()> relaunch;
    // Opens the bug-report sheet over `parent`, without a screenshot.
    std::function<void(QWidget* parent)> openBugReport;
    // The developer pane's onboarding resets (the first-launch service's).
    std::function<void()> resetOnboarding;
    std::function<void(ModelContext& context)> recreateWelcomeNote;

    SettingsModel& settingsModel() const;
};

} // namespace corvane
