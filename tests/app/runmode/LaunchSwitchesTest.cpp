/*
 * Checks how a command line becomes the screenshot, capture and theme switches. A table sends
 * argument lists through LaunchSwitches::parse and compares all three results for each row, so a
 * switch that wrongly affects another one shows up. A second test asks the global accessors about
 * the running process itself.
 */
#include "app/runmode/LaunchSwitches.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(LaunchSwitches, OnlyExactArgumentsCount)
{
    struct Case {
        QStringList arguments;
        bool screenshots;
        bool capture;
        std::optional<AppTheme> theme;
    };
    const QString program = QStringLiteral("/opt/Corvane.app/Contents/MacOS/corvane");
    // Matching is by whole argument and by case: "--screenshots" and "-screenshots=1" leave the
    // mode off. The theme value must be exactly "light" or "dark", so "Dark" and "system" give no
    // override.
    const QList<Case> cases = {
        { { program }, false, false, std::nullopt },
        { { program, "-screenshots" }, true, false, std::nullopt },
        { { program, "--screenshots" }, false, false, std::nullopt },
        { { program, "-screenshots=1" }, false, false, std::nullopt },
        { { program, "-Screenshots" }, false, false, std::nullopt },
        { { program, "-capture" }, false, true, std::nullopt },
        { { program, "-theme", "light", "-screenshots" }, true, false, AppTheme::light },
        { { program, "-screenshots", "-theme", "dark" }, true, false, AppTheme::dark },
        // Without screenshot mode the override is still read; its users ignore it.
        { { program, "-theme", "light" }, false, false, AppTheme::light },
        { { program, "-theme", "Dark" }, false, false, std::nullopt },
        { { program, "-theme", "system" }, false, false, std::nullopt },
        { { program, "-theme" }, false, false, std::nullopt },
        // Only the first "-theme" counts.
        { { program, "-theme", "blue", "-theme", "dark" }, false, false, std::nullopt },
        { { program, "-capture", "-theme", "dark", "-screenshots" }, true, true, AppTheme::dark },
    };
    for (const Case& c : cases) {
        const LaunchSwitches s = LaunchSwitches::parse(c.arguments);
        const std::string args = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(s.screenshotMode, c.screenshots) << args;
        EXPECT_EQ(s.captureMode, c.capture) << args;
        EXPECT_EQ(s.themeOverride, c.theme) << args;
    }
}

// These accessors take no arguments, so the outcome depends on how the test program was started.
// Passing it one of the switches makes this test fail.
TEST(LaunchSwitches, TheTestProcessRunsWithoutThem)
{
    EXPECT_FALSE(isScreenshotMode());
    EXPECT_FALSE(isCaptureMode());
    EXPECT_EQ(screenshotThemeOverride(), std::nullopt);
}

} // namespace
} // namespace corvane
