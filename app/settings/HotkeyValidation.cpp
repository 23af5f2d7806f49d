/*
 * Checks the hotkey in two steps: the permission first, then, after a delay on the given clock,
 * the hotkey itself. Success starts listening and connects the read-aloud toggle; failure calls
 * the conflict action.
 */
#include "app/settings/HotkeyValidation.h"

#include "app/diagnostics/AppLogs.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "core/async/Clock.h"

namespace corvane {

HotkeyValidation::HotkeyValidation(HotkeyManaging& hotkeys, Clock& clock, QObject* context, Actions actions)
    : m_hotkeys(hotkeys)
    , m_clock(clock)
    , m_context(context)
    , m_actions(std::move(actions))
{
}

void HotkeyValidation::validateHotkeyAfterOnboarding()
{
    m_hotkeys.refreshPermissionStatus();
    if (!m_hotkeys.hasAccessibilityPermission()) {
        qCCritical(AppLogs::app, "No accessibility permission - skipping hotkey validation");
        return;
    }
    // The callback captures this object, which must therefore still exist when it runs 500 ms
    // later.
    m_clock.schedule(500, m_context, [this] { finishHotkeyValidation(); });
}

void HotkeyValidation::finishHotkeyValidation()
{
    if (m_hotkeys.validateCurrentHotkey()) {
        qCInfo(AppLogs::app, "Hotkey validated successfully");
        m_hotkeys.ensureListening(QStringLiteral("post-onboarding validation"));
        // Assigned only once the hotkey has passed, replacing any earlier handler.
        m_hotkeys.onTTSToggle = m_actions.toggleReadAloud;
        return;
    }
    qCCritical(AppLogs::app, "Hotkey validation failed - showing conflict alert");
    // Calling an empty std::function throws, so a caller may leave this action out.
    if (m_actions.showConflictAlert)
        m_actions.showConflictAlert();
}

} // namespace corvane
