#pragma once

#include "app/settings/Setting.h"
#include "app/settings/SettingsEnums.h"

namespace corvane {

// Colour theme, accent colour and interface language.
class AppearanceSettings final : public SettingsGroup {
    Q_OBJECT
public:
    static const QString themeKey; // "settings.appearance.theme"
    static const QString accentColorKey; // "settings.appearance.accentColor"
    // The per-application language list the chosen language is written to.
    static const QString languagesKey; // "AppleLanguages"

    explicit AppearanceSettings(UserDefaults& defaults, QObject* parent = nullptr);

    // Carries the retired "settings.theme" and "settings.accentColor" over to
    // the current keys when those are unset; the retired keys stay in place.
    static void migrateLegacyKeys(UserDefaults& defaults);

    Setting<AppTheme> theme;
    Setting<AppAccentColor> accentColor;
    // Also sets the per-application language list "AppleLanguages", read at
    // the next start.
    Setting<AppLanguage> language;
};

} // namespace corvane
