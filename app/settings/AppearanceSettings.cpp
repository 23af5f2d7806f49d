/*
 * Binds the three appearance settings to their keys. The stored theme and accent colour are
 * migrated while the base class is being initialised, which comes before any member setting is
 * constructed.
 */
#include "app/settings/AppearanceSettings.h"

namespace corvane {

const QString AppearanceSettings::themeKey = QStringLiteral("settings.appearance.theme");
const QString AppearanceSettings::accentColorKey = QStringLiteral("settings.appearance.accentColor");
const QString AppearanceSettings::languagesKey = QStringLiteral("AppleLanguages");

namespace {

const QString kLanguageKey = QStringLiteral("settings.appLanguage");

// A value under the current key wins, whatever it is. The old text is copied only when it names a
// value of E, so an unknown one leaves the new key unset and the default applies.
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
    migrate<AppTheme>(defaults, QStringLiteral("settings.theme"), themeKey);
    migrate<AppAccentColor>(defaults, QStringLiteral("settings.accentColor"), accentColorKey);
}

AppearanceSettings::AppearanceSettings(UserDefaults& defaults, QObject* parent)
    : SettingsGroup(migrated(defaults), parent)
    , theme(*this, themeKey, AppTheme::system)
    , accentColor(*this, accentColorKey, AppAccentColor::blue)
    , language(*this, kLanguageKey, AppLanguage::system)
{
    language.setAfterAssignment([this](AppLanguage) {
        language.write();
        // Removing the list is what InterfaceLanguage::chosen() reads as no choice; any other
        // language is stored as a list of one. A bare "defaults" would name the constructor's
        // parameter, hence "this->".
        if (language.value() == AppLanguage::system)
            this->defaults().remove(languagesKey);
        else
            this->defaults().setArray(languagesKey, { toRaw(language.value()) });
    });
}

} // namespace corvane
