/*
 * Caches the teams feature state read from the defaults and re-reads it on each change signal. The
 * constructor fills the cache directly, so the starting value emits nothing.
 */
#include "app/server/TeamsFeatureFlag.h"

#include "app/server/AppFeatureAccess.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane {

TeamsFeatureFlag::TeamsFeatureFlag(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_isEnabled(AppFeatureAccess::isTeamsFeatureEnabled(defaults))
{
    // Queued onto this thread when another thread writes the defaults.
    connect(&m_defaults, &UserDefaults::changed, this, &TeamsFeatureFlag::recompute);
}

TeamsFeatureFlag& TeamsFeatureFlag::shared()
{
    static TeamsFeatureFlag* const instance = new TeamsFeatureFlag(UserDefaults::standard());
    return *instance;
}

void TeamsFeatureFlag::setIsEnabled(bool enabled)
{
    if (enabled == m_isEnabled)
        return;
    // Stored before the signal, so a slot that calls isEnabled() already sees the new value.
    m_isEnabled = enabled;
    Q_EMIT isEnabledChanged(enabled);
}

void TeamsFeatureFlag::recompute() { setIsEnabled(AppFeatureAccess::isTeamsFeatureEnabled(m_defaults)); }

} // namespace corvane
