#pragma once

#include "app/settings/Setting.h"

namespace corvane {

class LoginItemService;

// Menu-bar icon, dictation hint, recording overlay and launch at login.
class UISettings final : public SettingsGroup {
    Q_OBJECT
public:
    UISettings(UserDefaults& defaults, LoginItemService& loginItem, QObject* parent = nullptr);

    // Registers or unregisters the login item to match `launchAtLogin`;
    // failures are logged and the setting keeps its value.
    void applyLaunchAtLogin();
    // Once per start: when the system's login item disagrees with the
    // setting, the system's state wins and is applied again.
    void syncLaunchAtLoginWithSystem();

    Setting<bool> showMenuBarIcon;
    Setting<bool> showDictationHint;
    Setting<bool> showRecordingOverlay;
    Setting<bool> launchAtLogin;

private:
    LoginItemService& m_loginItem;
};

} // namespace corvane
