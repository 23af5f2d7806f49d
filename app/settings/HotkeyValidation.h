#pragma once

#include <QObject>

#include <functional>

namespace corvane {

class Clock;
class HotkeyManaging;

// Checks once, right after onboarding, that the dictation hotkey chosen there
// can really be listened to; a failed check asks the caller to show the
// "Shortcut Conflict" alert. Main thread.
class HotkeyValidation {
public:
    struct Actions {
        std::function<void()> showConflictAlert;
        std::function<void()> toggleReadAloud;
    };

    HotkeyValidation(HotkeyManaging& hotkeys, Clock& clock, QObject* context, Actions actions);

    // Skipped without the input-monitoring grant; otherwise the check runs
    // half a second later (a one-shot that outlives the main view).
    void validateHotkeyAfterOnboarding();
    void finishHotkeyValidation();

private:
    HotkeyManaging& m_hotkeys;
    Clock& m_clock;
    QObject* m_context;
    Actions m_actions;
};

} // namespace corvane
