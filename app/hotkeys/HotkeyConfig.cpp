/*
 * Turns a hotkey record into display text, JSON and X11 values, and decides when two hotkeys
 * clash. Two constant tables carry the mapping: one ties stored key codes to names and keysyms,
 * the other groups left and right modifier keys under a flag. Loading passes stored bytes through
 * the strict decoder and falls back as a whole, so a half-valid record never gets through.
 * Modifier-only hotkeys take their own path in matching and display, since their key has no name
 * of its own.
 */
#include "app/hotkeys/HotkeyConfig.h"

#include "app/hotkeys/KeyChordText.h"
#include "platform/defaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <X11/X.h>
#include <X11/keysym.h>

namespace corvane {

namespace {

// One row serves lookups in both directions. A null name marks a key that exists in X but has no
// label, so name and keysym must be tested separately.
struct KeyEntry {
    std::uint16_t code;
    const char* name;
    unsigned long keysym;
};

// Stored key code, the name shown, and the X keysym of the same key.
constexpr KeyEntry kKeys[] = {
    { 0, "A", XK_a },
    { 1, "S", XK_s },
    { 2, "D", XK_d },
    { 3, "F", XK_f },
    { 4, "H", XK_h },
    { 5, "G", XK_g },
    { 6, "Z", XK_z },
    { 7, "X", XK_x },
    { 8, "C", XK_c },
    { 9, "V", XK_v },
    { 11, "B", XK_b },
    { 12, "Q", XK_q },
    { 13, "W", XK_w },
    { 14, "E", XK_e },
    { 15, "R", XK_r },
    { 16, "Y", XK_y },
    { 17, "T", XK_t },
    { 31, "O", XK_o },
    { 32, "U", XK_u },
    { 34, "I", XK_i },
    { 35, "P", XK_p },
    { 37, "L", XK_l },
    { 38, "J", XK_j },
    { 40, "K", XK_k },
    { 45, "N", XK_n },
    { 46, "M", XK_m },
    { 18, "1", XK_1 },
    { 19, "2", XK_2 },
    { 20, "3", XK_3 },
    { 21, "4", XK_4 },
    { 23, "5", XK_5 },
    { 22, "6", XK_6 },
    { 26, "7", XK_7 },
    { 28, "8", XK_8 },
    { 25, "9", XK_9 },
    { 29, "0", XK_0 },
    { 24, "=", XK_equal },
    { 27, "-", XK_minus },
    { 30, "]", XK_bracketright },
    { 33, "[", XK_bracketleft },
    { 39, "'", XK_apostrophe },
    { 41, ";", XK_semicolon },
    { 42, "\\", XK_backslash },
    { 43, ",", XK_comma },
    { 44, "/", XK_slash },
    { 47, ".", XK_period },
    { 50, "`", XK_grave },
    { 49, "Space", XK_space },
    { 36, "Return", XK_Return },
    { 48, "Tab", XK_Tab },
    { 51, "Backspace", XK_BackSpace },
    { 53, "Esc", XK_Escape },
    { 122, "F1", XK_F1 },
    { 120, "F2", XK_F2 },
    { 99, "F3", XK_F3 },
    { 118, "F4", XK_F4 },
    { 96, "F5", XK_F5 },
    { 97, "F6", XK_F6 },
    { 98, "F7", XK_F7 },
    { 100, "F8", XK_F8 },
    { 101, "F9", XK_F9 },
    { 109, "F10", XK_F10 },
    { 103, "F11", XK_F11 },
    { 111, "F12", XK_F12 },
    { 105, "F13", XK_F13 },
    { 107, "F14", XK_F14 },
    { 113, "F15", XK_F15 },
    { 123, "Left", XK_Left },
    { 124, "Right", XK_Right },
    { 125, "Down", XK_Down },
    { 126, "Up", XK_Up },
    // Modifier keys and Caps Lock: no display name of their own.
    { 55, nullptr, XK_Super_L },
    { 54, nullptr, XK_Super_R },
    { 56, nullptr, XK_Shift_L },
    { 60, nullptr, XK_Shift_R },
    { 58, nullptr, XK_Alt_L },
    { 61, nullptr, XK_Alt_R },
    { 59, nullptr, XK_Control_L },
    { 62, nullptr, XK_Control_R },
    { 57, nullptr, XK_Caps_Lock },
};

// Linear search in which the first match wins, so codes and keysyms must each stay unique in the
// table. The result points into static data and is null for an unlisted code such as 63.
const KeyEntry* entryFor(std::uint16_t code)
{
    for (const KeyEntry& e : kKeys) {
        if (e.code == code)
            return &e;
    }
    return nullptr;
}

// Left/right pairs of modifier keys with their family's flag.
struct Family {
    std::uint16_t left, right;
    std::uint64_t flag;
};
// The last family has a single key, so 63 stands on both sides. It has no row in the key table,
// which means it counts as a modifier yet has no keysym.
constexpr Family kFamilies[] = { { 55, 54, HotkeyConfig::command }, { 56, 60, HotkeyConfig::shift },
    { 58, 61, HotkeyConfig::option }, { 59, 62, HotkeyConfig::control }, { 63, 63, HotkeyConfig::function } };

const Family* familyOf(std::uint16_t code)
{
    for (const Family& f : kFamilies) {
        if (f.left == code || f.right == code)
            return &f;
    }
    return nullptr;
}

} // namespace

bool HotkeyConfig::isModifierKeyCode(std::uint16_t code) { return familyOf(code) != nullptr; }

std::uint64_t HotkeyConfig::modifierFlag(std::uint16_t code)
{
    const Family* f = familyOf(code);
    return f ? f->flag : 0;
}

// Looks up the family of this hotkey's own key, not of the argument. An ordinary key has no
// family, so the answer is false even when both codes are equal.
bool HotkeyConfig::matchesModifierKey(std::uint16_t code) const
{
    const Family* f = familyOf(keyCode);
    return f && (code == f->left || code == f->right);
}

bool HotkeyConfig::conflictsWith(const HotkeyConfig& existing) const
{
    if (modifiers != existing.modifiers)
        return false;
    // Twin keys clash although their codes differ: with equal modifiers, 56 against 60 is a
    // conflict because both belong to the shift family. Space (49) against 56 is not.
    return keyCode == existing.keyCode
        || (isModifierOnly() && existing.isModifierOnly() && matchesModifierKey(existing.keyCode));
}

QString HotkeyConfig::keyName(std::uint16_t code)
{
    const KeyEntry* e = entryFor(code);
    if (e && e->name)
        return QString::fromUtf8(e->name);
    // Reached by unlisted codes and by rows with a null name, so Caps Lock gives "Key57".
    return QStringLiteral("Key%1").arg(code);
}

QString HotkeyConfig::displayString() const
{
    // Command is Super for global hotkeys here.
    unsigned chord = 0;
    if (modifiers & control)
        chord |= KeyChordText::ctrl;
    if (modifiers & option)
        chord |= KeyChordText::alt;
    if (modifiers & shift)
        chord |= KeyChordText::shift;
    if (modifiers & command)
        chord |= KeyChordText::super;
    // Fn is recognised by the key code, not by its modifier bit, so a function bit held together
    // with another key adds nothing to the text.
    if (keyCode == 63)
        chord |= KeyChordText::fn;
    // A modifier key passes an empty key name, so its text comes from the modifier bits alone:
    // code 58 with the option bit reads "Alt", not "Alt+Key58".
    return KeyChordText::format(chord, isModifierOnly() ? QString() : keyName(keyCode));
}

// The field names and the raw mode text are the stored format that decode reads back, so changing
// one here makes existing records unreadable. The default option modifier is written as the
// decimal number 524288.
QByteArray HotkeyConfig::encode() const
{
    const QJsonObject object { { QStringLiteral("keyCode"), int(keyCode) },
        { QStringLiteral("modifiers"), qint64(modifiers) }, { QStringLiteral("mode"), toRaw(mode) } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HotkeyConfig> HotkeyConfig::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue code = object.value(QStringLiteral("keyCode"));
    const QJsonValue mods = object.value(QStringLiteral("modifiers"));
    if (!code.isDouble() || !mods.isDouble())
        return std::nullopt;
    const double codeValue = code.toDouble();
    const double modsValue = mods.toDouble();
    // JSON numbers arrive as doubles, so fractions and negatives are refused before the casts. 49
    // passes, 49.5 fails the floor test, and 65536 would not fit the 16-bit code.
    if (codeValue != std::floor(codeValue) || codeValue < 0 || codeValue > 65535 || modsValue != std::floor(modsValue)
        || modsValue < 0)
        return std::nullopt;
    HotkeyConfig config { std::uint16_t(codeValue), std::uint64_t(modsValue), DictationHotkeyMode::tapOrHold };
    const QJsonValue mode = object.value(QStringLiteral("mode"));
    // A missing mode keeps tapOrHold, so a record without that field still loads. A mode that is
    // present but not a known string rejects the whole record instead of being defaulted.
    if (!mode.isUndefined()) {
        const auto parsed = mode.isString() ? fromRaw<DictationHotkeyMode>(mode.toString()) : std::nullopt;
        if (!parsed)
            return std::nullopt;
        config.mode = *parsed;
    }
    return config;
}

HotkeyConfig HotkeyConfig::load(const UserDefaults& defaults, const QString& key, const HotkeyConfig& fallback)
{
    const auto data = defaults.data(key);
    if (!data)
        return fallback;
    // Bytes that fail to decode are treated like a missing entry: the caller gets the complete
    // fallback, never a mix of stored and fallback fields.
    return decode(*data).value_or(fallback);
}

void HotkeyConfig::store(UserDefaults& defaults, const QString& key) const { defaults.setData(key, encode()); }

unsigned long HotkeyConfig::x11Keysym(std::uint16_t code)
{
    const KeyEntry* e = entryFor(code);
    return e ? e->keysym : NoSymbol;
}

// Folding to lower case comes first because the table lists only the lower-case letter keysyms:
// XK_K becomes XK_k and yields 40. A keysym without a row gives nothing.
std::optional<std::uint16_t> HotkeyConfig::keyCodeForX11Keysym(unsigned long keysym)
{
    // Upper-case letters name the same keys.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (const KeyEntry& e : kKeys) {
        if (e.keysym == keysym)
            return e.code;
    }
    return std::nullopt;
}

// Builds the mask bit by bit because the stored flags and the X masks use different values:
// 0xA0000 (option and shift) becomes Mod1Mask | ShiftMask. Bits without a counterpart are dropped
// silently.
unsigned HotkeyConfig::x11ModifierMask(std::uint64_t modifiers)
{
    unsigned mask = 0;
    if (modifiers & shift)
        mask |= ShiftMask;
    if (modifiers & control)
        mask |= ControlMask;
    if (modifiers & option)
        mask |= Mod1Mask;
    if (modifiers & command)
        mask |= Mod4Mask;
    return mask;
}

} // namespace corvane
