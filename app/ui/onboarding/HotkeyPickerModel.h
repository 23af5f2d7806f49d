#pragma once

#include "app/hotkeys/HotkeyConfig.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace corvane {

// The dictation shortcut picker's state and rules: which preset or custom
// chip is selected, recording a custom combination from key presses, and the
// recording mode. It only edits the value it is bound to; its owner decides
// when that becomes the dictation hotkey. Main thread.
class HotkeyPickerModel final : public QObject {
    Q_OBJECT
public:
    // The edited value, owned elsewhere.
    struct Binding {
        std::function<HotkeyConfig()> get;
        std::function<void(const HotkeyConfig&)> set;
    };

    // Alt+Space (recommended), the Alt key alone held, Alt+D, Ctrl+Alt+Space.
    static QList<HotkeyConfig> onboardingPresets();
    // Same modifiers, and the same key or twin modifier keys; mode ignored.
    static bool matches(const HotkeyConfig& config, const HotkeyConfig& preset);
    // The key code of a letter, digit or space a custom shortcut may use.
    static std::optional<std::uint16_t> keyCodeForCharacter(QChar character);
    // The combination a key press records: nothing unless Alt, Shift, Super
    // or Ctrl is held and the key is in the custom key table.
    static std::optional<HotkeyConfig> recordedHotkey(int qtKey, Qt::KeyboardModifiers modifiers);

    HotkeyPickerModel(Binding binding, QList<HotkeyConfig> presets, QObject* parent = nullptr);

    HotkeyConfig selected() const { return m_binding.get(); }
    const QList<HotkeyConfig>& presets() const { return m_presets; }
    bool isRecordingCustom() const { return m_isRecordingCustom; }

    bool isPresetSelected(int index) const;
    // A key held alone is only ever held: not offered where holding cannot work.
    bool isPresetOffered(int index) const;
    bool isCustomSelected() const;
    // The mode the menu shows: hold for a key held alone.
    DictationHotkeyMode shownMode() const;
    bool isModeMenuEnabled() const;
    // Holding the shortcut can work; not where the desktop's own shortcut
    // starts dictation, which tells a press and never a release. True
    // unless told otherwise.
    bool canHold() const { return m_canHold; }
    void setCanHold(bool canHold);
    // "hotkey.mode_hold", "hotkey.mode_tap_or_hold" or "hotkey.mode_toggle_only".
    const char* modeNoteKey() const;
    QString modeNote() const;
    // Why the menu offers one way only; empty where holding works.
    QString modeMenuReason() const;

    void selectPreset(int index);
    void applyRecordedHotkey(HotkeyConfig recorded);
    void setMode(DictationHotkeyMode mode);
    void startRecording();
    void cancelRecording();
    // A key press while the custom chip records; false when left unhandled.
    bool handleKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);

    // The bound value changed from outside.
    void bindingChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    void setRecording(bool recording);

    Binding m_binding;
    QList<HotkeyConfig> m_presets;
    bool m_isRecordingCustom = false;
    bool m_canHold = true;
};

} // namespace corvane
