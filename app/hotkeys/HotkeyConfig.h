#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace corvane {

class UserDefaults;

enum class DictationHotkeyMode { tapOrHold, hold };

template <> struct RawEnumTraits<DictationHotkeyMode> {
    using M = DictationHotkeyMode;
    static constexpr std::array values { RawCase<M> { M::tapOrHold, "tapOrHold" }, RawCase<M> { M::hold, "hold" } };
};

// One global hotkey: a key, the modifiers that must be held and how a press
// is read. Key codes and modifier bits are the stored ones other screens
// read (Option is 0x80000, Space is 49); `x11Keysym` and `x11ModifierMask`
// map them to this desktop's keys.
struct HotkeyConfig {
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t function = 0x800000;

    static constexpr const char* dictationKey = "io.velbor.corvane.hotkey";
    static constexpr const char* readAloudKey = "io.velbor.corvane.ttsHotkey";

    std::uint16_t keyCode = 49;
    std::uint64_t modifiers = option;
    DictationHotkeyMode mode = DictationHotkeyMode::tapOrHold;

    friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;

    static HotkeyConfig defaultDictation() { return { 49, option, DictationHotkeyMode::tapOrHold }; }
    static HotkeyConfig defaultReadAloud() { return { 15, option, DictationHotkeyMode::tapOrHold }; }

    // "Alt+Space", "Ctrl+Shift+K", "Fn", "Shift+F5" (KeyChordText).
    QString displayString() const;
    bool isModifierOnly() const { return isModifierKeyCode(keyCode); }
    // Whether `code` is this modifier-only hotkey's key or its left/right twin.
    bool matchesModifierKey(std::uint16_t code) const;
    // Same modifiers, and the same key or twin modifier keys.
    bool conflictsWith(const HotkeyConfig& existing) const;

    static bool isModifierKeyCode(std::uint16_t code);
    // The modifier flag of a modifier key's family; 0 for other keys.
    static std::uint64_t modifierFlag(std::uint16_t code);
    static QString keyName(std::uint16_t code);

    QByteArray encode() const;
    // Nothing when the data is not a hotkey record.
    static std::optional<HotkeyConfig> decode(const QByteArray& json);
    // The stored hotkey under `key`, or `fallback` when missing or unreadable
    // (nothing is written back).
    static HotkeyConfig load(const UserDefaults& defaults, const QString& key, const HotkeyConfig& fallback);
    void store(UserDefaults& defaults, const QString& key) const;

    // The X keysym of a stored key code; 0 when this desktop has none.
    static unsigned long x11Keysym(std::uint16_t code);
    // The X modifier mask of stored modifier bits: Shift, Control, Alt
    // (Mod1) for Option, Super (Mod4) for Command; Fn has none.
    static unsigned x11ModifierMask(std::uint64_t modifiers);
    // The stored key code of an X keysym, the inverse of `x11Keysym`.
    static std::optional<std::uint16_t> keyCodeForX11Keysym(unsigned long keysym);
};

} // namespace corvane
