/*
 * Forwards the dictation's hotkey calls to the one GlobalHotkeyManager the adapter was built with.
 * It keeps no state of its own, so answers about permission or the tap's health are the manager's
 * at the moment of the call.
 */
#include "app/dictation/DictationHotkeys.h"

#include "app/hotkeys/GlobalHotkeyManager.h"

namespace corvane {

void GlobalHotkeyDictation::refreshPermissionStatus() { m_manager.refreshPermissionStatus(); }

void GlobalHotkeyDictation::installCallbacks(Callbacks callbacks)
{
    // All four are assigned in one go, so a later call replaces the earlier set whole and an empty
    // callback is handed on empty.
    m_manager.onRecordingStart = std::move(callbacks.start);
    m_manager.onRecordingStop = std::move(callbacks.stop);
    m_manager.onWatchdogRecovery = std::move(callbacks.watchdogRecovery);
    m_manager.onRecordingCancel = std::move(callbacks.cancel);
}

bool GlobalHotkeyDictation::checkCodeSignatureChange() { return m_manager.checkCodeSignatureChange(); }

void GlobalHotkeyDictation::ensureListening(const QString& reason) { m_manager.ensureListening(reason); }

bool GlobalHotkeyDictation::isTapHealthy() const { return m_manager.isTapHealthy(); }

bool GlobalHotkeyDictation::hasAccessibilityPermission() const { return m_manager.hasAccessibilityPermission(); }

void GlobalHotkeyDictation::setNeedsPermissionReset(bool value) { m_manager.setNeedsPermissionReset(value); }

void GlobalHotkeyDictation::resetHoldState(bool awaitingRelease) { m_manager.resetHoldState(awaitingRelease); }

} // namespace corvane
