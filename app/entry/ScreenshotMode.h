#pragma once

#include "app/entry/SettingsEnums.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The language of the demo content: the first preferred language cut to two
// lower-case letters ("de-CH" gives "de"); "en" when none is set. Read once.
QString screenshotLanguage();
QString screenshotLanguage(const QStringList& preferredLanguages);

// Where screenshots are saved: the desktop folder's "CorvaneScreenshots",
// then in screenshot mode the language and, with a "-theme" override,
// "light" or "dark". Creates nothing.
QString screenshotOutputDirectory();
QString screenshotOutputDirectory(
    const QString& desktopFolder, bool screenshotMode, const QString& language, std::optional<AppTheme> themeOverride);

} // namespace corvane
