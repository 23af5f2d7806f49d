/*
 * Holds the rules for choosing a shortcut from presets or recording one from a key press. The
 * chosen value is not stored here: it is read through the binding's get whenever needed, and edits
 * copy it, change the copy, hand it to set and then emit changed. The model's own changing state
 * is whether it is recording and whether holding can work. A recorded key passes from
 * handleKeyPress through recordedHotkey and the key table to applyRecordedHotkey.
 */
#include "app/ui/onboarding/HotkeyPickerModel.h"

#include "core/util/LocalizedText.h"

#include <QHash>

#include <algorithm>

namespace corvane {

QList<HotkeyConfig> HotkeyPickerModel::onboardingPresets()
{
    using M = DictationHotkeyMode;
    // Each entry is key code, modifiers and mode; 49 and 2 are the codes that keyCodeForCharacter
    // gives for space and d. Order matters, since callers address presets by index.
    return { { 49, HotkeyConfig::option, M::tapOrHold }, { 58, HotkeyConfig::option, M::hold },
        { 2, HotkeyConfig::option, M::tapOrHold }, { 49, HotkeyConfig::control | HotkeyConfig::option, M::tapOrHold } };
}

bool HotkeyPickerModel::matches(const HotkeyConfig& config, const HotkeyConfig& preset)
{
    return config.conflictsWith(preset);
}

std::optional<std::uint16_t> HotkeyPickerModel::keyCodeForCharacter(QChar character)
{
    // The codes follow neither the alphabet nor the digits (5 is 23, 6 is 22), so they have to be
    // looked up. Letters are listed in lower case only: an upper-case A finds nothing.
    static const QHash<char16_t, std::uint16_t> table {
        { u'a', 0 },
        { u's', 1 },
        { u'd', 2 },
        { u'f', 3 },
        { u'h', 4 },
        { u'g', 5 },
        { u'z', 6 },
        { u'x', 7 },
        { u'c', 8 },
        { u'v', 9 },
        { u'b', 11 },
        { u'q', 12 },
        { u'w', 13 },
        { u'e', 14 },
        { u'r', 15 },
        { u'y', 16 },
        { u't', 17 },
        { u'1', 18 },
        { u'2', 19 },
        { u'3', 20 },
        { u'4', 21 },
        { u'6', 22 },
        { u'5', 23 },
        { u'9', 25 },
        { u'7', 26 },
        { u'8', 28 },
        { u'0', 29 },
        { u'o', 31 },
        { u'u', 32 },
        { u'i', 34 },
        { u'p', 35 },
        { u'l', 37 },
        { u'j', 38 },
        { u'k', 40 },
        { u'n', 45 },
        { u'm', 46 },
        { u' ', 49 },
    };
    const auto found = table.constFind(character.unicode());
    // An absent character needs its own answer, because 0 is a real code, that of a.
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<HotkeyConfig> HotkeyPickerModel::recordedHotkey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Alt is Option, Super is Command on this desktop.
    std::uint64_t flags = 0;
    if (modifiers & Qt::AltModifier)
        flags |= HotkeyConfig::option;
    if (modifiers & Qt::ShiftModifier)
        flags |= HotkeyConfig::shift;
    if (modifiers & Qt::MetaModifier)
        flags |= HotkeyConfig::command;
    if (modifiers & Qt::ControlModifier)
        flags |= HotkeyConfig::control;
    if (flags == 0)
        return std::nullopt;
    // The key, not the text: with Ctrl held the text is a control character.
    QChar character;
    // Qt's codes for digits and space equal their character codes, while letters are shifted to
    // lower case. Ctrl+Alt+K gives u'a' + 10, which is k, and so code 40 with the control and
    // option flags.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        character = QChar(u'a' + (qtKey - Qt::Key_A));
    else if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || qtKey == Qt::Key_Space)
        character = QChar(char16_t(qtKey));
    else
        return std::nullopt;
    const auto code = keyCodeForCharacter(character);
    if (!code)
        return std::nullopt;
    // The mode is provisional: applyRecordedHotkey puts the current one in its place unless the
    // key is a modifier alone.
    return HotkeyConfig { *code, flags, DictationHotkeyMode::tapOrHold };
}

// Both functions of the binding must be set, as they are called without a check.
HotkeyPickerModel::HotkeyPickerModel(Binding binding, QList<HotkeyConfig> presets, QObject* parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_presets(std::move(presets))
{
}

bool HotkeyPickerModel::isPresetSelected(int index) const
{
    // No preset shows as selected during recording, although the bound value is still the old one.
    return !m_isRecordingCustom && index >= 0 && index < m_presets.size() && matches(selected(), m_presets[index]);
}

bool HotkeyPickerModel::isPresetOffered(int index) const
{
    return index >= 0 && index < m_presets.size() && (m_canHold || !m_presets[index].isModifierOnly());
}

// Pays no heed to recording, and is true when there are no presets at all.
bool HotkeyPickerModel::isCustomSelected() const
{
    const HotkeyConfig current = selected();
    return std::none_of(
        m_presets.begin(), m_presets.end(), [&](const HotkeyConfig& preset) { return matches(current, preset); });
}

DictationHotkeyMode HotkeyPickerModel::shownMode() const
{
    const HotkeyConfig current = selected();
    return current.isModifierOnly() ? DictationHotkeyMode::hold : current.mode;
}

bool HotkeyPickerModel::isModeMenuEnabled() const { return m_canHold && !selected().isModifierOnly(); }

void HotkeyPickerModel::setCanHold(bool canHold)
{
    if (canHold == m_canHold)
        return;
    // The bound value is left alone, so a stored hold mode shows again once holding is possible.
    m_canHold = canHold;
    Q_EMIT changed();
}

const char* HotkeyPickerModel::modeNoteKey() const
{
    if (!m_canHold)
        return "hotkey.mode_toggle_only";
    const HotkeyConfig current = selected();
    return current.isModifierOnly() || current.mode == DictationHotkeyMode::hold ? "hotkey.mode_hold"
                                                                                 : "hotkey.mode_tap_or_hold";
}

QString HotkeyPickerModel::modeMenuReason() const
{
    if (m_canHold)
        return {};
    return localizedKey("hotkey.mode_toggle_reason",
        "This desktop runs Corvane's shortcut as one of its own, which tells when the keys are pressed but never "
        "when they are let go.");
}

QString HotkeyPickerModel::modeNote() const
{
    if (!m_canHold)
        return localizedKey(
            "hotkey.mode_toggle_only", "Press to start, press again to stop: holding cannot work here.");
    // Compares the characters; == on two const char pointers would compare addresses.
    if (qstrcmp(modeNoteKey(), "hotkey.mode_hold") == 0)
        return localizedKey("hotkey.mode_hold", "Hold the shortcut while you speak, release to stop.");
    return localizedKey("hotkey.mode_tap_or_hold", "Tap to start and tap again to stop, or hold while you speak.");
}

void HotkeyPickerModel::selectPreset(int index)
{
    if (!isPresetOffered(index))
        return;
    // If a recording was under way this emits changed while the old value is still bound, so
    // listeners hear of the end of recording first and of the new value second.
    setRecording(false);
    HotkeyConfig copy = m_presets[index];
    // The mode chosen so far carries over; a key held alone brings its own.
    if (!copy.isModifierOnly())
        copy.mode = selected().mode;
    m_binding.set(copy);
    Q_EMIT changed();
}

void HotkeyPickerModel::applyRecordedHotkey(HotkeyConfig recorded)
{
    if (!recorded.isModifierOnly())
        recorded.mode = selected().mode;
    m_binding.set(recorded);
    // Cleared directly and not through setRecording, so that listeners get one signal, with value
    // and flag both up to date.
    m_isRecordingCustom = false;
    Q_EMIT changed();
}

void HotkeyPickerModel::setMode(DictationHotkeyMode mode)
{
    HotkeyConfig current = selected();
    current.mode = mode;
    m_binding.set(current);
    Q_EMIT changed();
}

void HotkeyPickerModel::startRecording() { setRecording(true); }

void HotkeyPickerModel::cancelRecording() { setRecording(false); }

bool HotkeyPickerModel::handleKeyPress(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (!m_isRecordingCustom)
        return false;
    if (qtKey == Qt::Key_Escape) {
        cancelRecording();
        return true;
    }
    // A press that cannot be recorded leaves recording on. Alt pressed by itself is such a key,
    // which lets the user hold Alt first and then add K to complete the combination.
    const auto recorded = recordedHotkey(qtKey, modifiers);
    if (!recorded)
        return false;
    applyRecordedHotkey(*recorded);
    return true;
}

void HotkeyPickerModel::setRecording(bool recording)
{
    if (m_isRecordingCustom == recording)
        return;
    m_isRecordingCustom = recording;
    Q_EMIT changed();
}

} // namespace corvane
