/*
 * Combines the current keyboard flag with a dismissal stored in the user defaults. The dismissal
 * is read afresh on each query, and changed goes out after the state is written, so receivers can
 * call isShown() at once.
 */
#include "app/ui/dashboard/HotkeyPermissionBannerModel.h"

#include "platform/defaults/UserDefaults.h"

namespace corvane {

HotkeyPermissionBannerModel::HotkeyPermissionBannerModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_defaults(m_deps.defaults ? m_deps.defaults : &UserDefaults::standard())
    , m_needs(m_deps.needsInputMonitoring)
{
}

bool HotkeyPermissionBannerModel::isDismissed() const
{
    return m_defaults->boolValue(QString::fromLatin1(dismissedKey)).value_or(false);
}

void HotkeyPermissionBannerModel::setNeedsInputMonitoring(bool needed)
{
    // A repeated false stops here, so it can't clear a dismissal that was kept when the flag fell
    // off screen.
    if (needed == m_needs)
        return;
    m_needs = needed;
    // Fixed while the user looked: should it break again, say so again. A fix
    // seen elsewhere keeps the dismissal.
    if (!needed && m_onScreen)
        m_defaults->remove(QString::fromLatin1(dismissedKey));
    Q_EMIT changed();
}

void HotkeyPermissionBannerModel::setOnScreen(bool onScreen) { m_onScreen = onScreen; }

void HotkeyPermissionBannerModel::openSettings()
{
    if (m_deps.openPermissionSettings)
        m_deps.openPermissionSettings();
}

void HotkeyPermissionBannerModel::dismiss()
{
    m_defaults->setBool(QString::fromLatin1(dismissedKey), true);
    Q_EMIT changed();
}

} // namespace corvane
