/*
 * Keeps the ducking keys in one place for both the settings objects and the static readers, which
 * go straight to the store and need no AudioSettings object.
 */
#include "app/settings/AudioSettings.h"

namespace corvane {

namespace {
const QString kEnabledKey = QStringLiteral("settings.duckingEnabled");
const QString kLevelKey = QStringLiteral("settings.duckingLevel");
} // namespace

AudioSettings::AudioSettings(UserDefaults& defaults, QObject* parent)
    : SettingsGroup(defaults, parent)
    , duckingEnabled(*this, kEnabledKey, true)
    , duckingLevel(*this, kLevelKey, kDefaultDuckingLevel)
{
}

// The fallback repeats the constructor's default by hand, so change both together; the level
// shares a constant instead.
bool AudioSettings::storedDuckingEnabled(const UserDefaults& defaults)
{
    return Setting<bool>::readStored(defaults, kEnabledKey).value_or(true);
}

double AudioSettings::storedDuckingLevel(const UserDefaults& defaults)
{
    return Setting<double>::readStored(defaults, kLevelKey).value_or(kDefaultDuckingLevel);
}

} // namespace corvane
