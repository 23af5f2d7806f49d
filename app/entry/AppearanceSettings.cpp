/*
 * Keeps the theme, accent colour and language choices in the user defaults, first carrying theme
 * and accent over from their older keys, and mirrors the language into a separate language list.
 */
#include "app/entry/AppearanceSettings.h"

namespace corvane {

namespace {

const QString kThemeKey = QStringLiteral("settings.appearance.theme");
const QString kAccentKey = QStringLiteral("settings.appearance.accentColor");
const QString kLanguageKey = QStringLiteral("settings.appLanguage");
const QString kAppleLanguagesKey = QStringLiteral("AppleLanguages");

// A value already under the new key wins, and an old string that doesn't parse as E is not copied,
// so the new key stays unset. The old key is left in place.
template <typename E> void migrate(UserDefaults& defaults, const QString& legacyKey, const QString& key)
{
    if (defaults.contains(key))
        return;
    const auto legacy = defaults.string(legacyKey);
    if (legacy && fromRaw<E>(*legacy))
        defaults.setString(key, *legacy);
}

// The migration runs before any setting reads its key.
UserDefaults& migrated(UserDefaults& defaults)
{
    AppearanceSettings::migrateLegacyKeys(defaults);
    return defaults;
}

} // namespace

void AppearanceSettings::migrateLegacyKeys(UserDefaults& defaults)
{
    migrate<AppTheme>(defaults, QStringLiteral("settings.theme"), kThemeKey);
    migrate<AppAccentColor>(defaults, QStringLiteral("settings.accentColor"), kAccentKey);
}

AppearanceSettings::AppearanceSettings(UserDefaults& defaults, QObject* parent)
    : SettingsGroup(migrated(defaults), parent)
    , theme(*this, kThemeKey, AppTheme::system)
    , accentColor(*this, kAccentKey, AppAccentColor::blue)
    , language(*this, kLanguageKey, AppLanguage::system)
{
    language.setAfterAssignment([this](AppLanguage) {
        language.write();
        // Choosing system removes the list, leaving no override behind; another language is stored
        // as a list of one.
        if (language.value() == AppLanguage::system)
            this->defaults().remove(kAppleLanguagesKey);
        else
            this->defaults().setArray(kAppleLanguagesKey, { toRaw(language.value()) });
    });
}

} // namespace corvane
