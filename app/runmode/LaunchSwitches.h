#pragma once

#include "app/settings/SettingsEnums.h"

#include <QStringList>

#include <optional>

namespace corvane {

// Switches taken from the launch arguments (program path included), each an
// exact, case-sensitive match.
struct LaunchSwitches {
    bool screenshotMode = false; // "-screenshots"
    bool captureMode = false; // "-capture"
    std::optional<AppTheme> themeOverride; // "-theme" then "light" or "dark"; never system

    static LaunchSwitches parse(const QStringList& arguments);
    // The running process's switches, read once from its arguments.
    static const LaunchSwitches& current();
};

bool isScreenshotMode();
bool isCaptureMode();
std::optional<AppTheme> screenshotThemeOverride();

} // namespace corvane
