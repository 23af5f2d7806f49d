/*
 * Works out the language of the demo content and the folder the shots go to. Both functions come
 * in pairs: one takes its inputs and holds the rules, the other takes no arguments and feeds it
 * the system's languages, the desktop folder and the current mode and theme.
 */
#include "app/entry/ScreenshotMode.h"

#include "app/entry/LaunchSwitches.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

namespace corvane {

// Only the first entry counts: "C" followed by "de-DE" still gives "en".
QString screenshotLanguage(const QStringList& preferredLanguages)
{
    // The "C" and "POSIX" locales state no language.
    if (preferredLanguages.isEmpty() || preferredLanguages.first() == QLatin1String("C")
        || preferredLanguages.first() == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return preferredLanguages.first().left(2).toLower();
}

QString screenshotLanguage()
{
    static const QString language = screenshotLanguage(QLocale::system().uiLanguages());
    return language;
}

QString screenshotOutputDirectory(
    const QString& desktopFolder, bool screenshotMode, const QString& language, std::optional<AppTheme> themeOverride)
{
    QString folder = QDir(desktopFolder).filePath(QStringLiteral("CorvaneScreenshots"));
    if (!screenshotMode)
        return folder;
    // "de" with a dark override gives CorvaneScreenshots/de/dark; without an override the path
    // ends at de.
    folder = QDir(folder).filePath(language);
    if (themeOverride)
        folder = QDir(folder).filePath(
            *themeOverride == AppTheme::light ? QStringLiteral("light") : QStringLiteral("dark"));
    return folder;
}

QString screenshotOutputDirectory()
{
    return screenshotOutputDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        isScreenshotMode(), screenshotLanguage(), screenshotThemeOverride());
}

} // namespace corvane
