#include "app/ui/onboarding/HotkeyPickerModel.h"

#include <QSet>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Mode = DictationHotkeyMode;
constexpr std::uint64_t kOption = HotkeyConfig::option;

// A picker bound to a value of its own, with the tour's presets.
struct BoundPicker {
    explicit BoundPicker(HotkeyConfig start = { 49, kOption, Mode::tapOrHold })
        : value(start)
    {
    }
    HotkeyConfig value;
    HotkeyPickerModel model { { [this] { return value; }, [this](const HotkeyConfig& v) { value = v; } },
        HotkeyPickerModel::onboardingPresets() };

    // -1: none of the presets; 4: the custom chip.
    QList<int> selectedChips() const
    {
        QList<int> out;
        for (int i = 0; i < model.presets().size(); ++i) {
            if (model.isPresetSelected(i))
                out << i;
        }
        if (model.isCustomSelected())
            out << 4;
        return out;
    }
};

TEST(HotkeyPickerModel, PresetsMatchByModifiersAndKeyOrTwinModifierKeyNotByMode)
{
    const struct {
        HotkeyConfig selected;
        QList<int> chips;
    } cases[] = {
        { { 49, kOption, Mode::tapOrHold }, { 0 } },
        { { 49, kOption, Mode::hold }, { 0 } },
        { { 58, kOption, Mode::hold }, { 1 } },
        { { 61, kOption, Mode::hold }, { 1 } }, // right Alt
        { { 58, kOption, Mode::tapOrHold }, { 1 } },
        { { 62, kOption, Mode::hold }, { 4 } }, // right Ctrl is no Alt key
        { { 58, 0, Mode::hold }, { 4 } },
        { { 2, kOption, Mode::hold }, { 2 } },
        { { 49, HotkeyConfig::control | kOption, Mode::tapOrHold }, { 3 } },
        { { 49, HotkeyConfig::control, Mode::tapOrHold }, { 4 } },
        { { 40, HotkeyConfig::command, Mode::tapOrHold }, { 4 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.displayString().toStdString());
        BoundPicker picker(c.selected);
        EXPECT_EQ(picker.selectedChips(), c.chips);
        // While recording no preset is selected; the custom chip keeps its look.
        picker.model.startRecording();
        EXPECT_EQ(picker.selectedChips(), c.chips == QList<int> { 4 } ? QList<int> { 4 } : QList<int> {});
    }
}

TEST(HotkeyPickerModel, TheModeFollowsKeysHeldAloneAndCarriesOverOtherwise)
{
    // The Alt key alone: hold, the menu disabled, the hold note.
    BoundPicker picker;
    picker.model.selectPreset(1);
    EXPECT_EQ(picker.value, (HotkeyConfig { 58, kOption, Mode::hold }));
    EXPECT_EQ(picker.model.shownMode(), Mode::hold);
    EXPECT_FALSE(picker.model.isModeMenuEnabled());
    EXPECT_STREQ(picker.model.modeNoteKey(), "hotkey.mode_hold");

    // On to Alt+Space: hold carries over, the menu is enabled again.
    picker.model.selectPreset(0);
    EXPECT_EQ(picker.value, (HotkeyConfig { 49, kOption, Mode::hold }));
    EXPECT_TRUE(picker.model.isModeMenuEnabled());
    EXPECT_EQ(picker.model.shownMode(), Mode::hold);
    EXPECT_STREQ(picker.model.modeNoteKey(), "hotkey.mode_hold");

    // Tap or hold, then the Alt key alone: the preset's own hold.
    picker.model.setMode(Mode::tapOrHold);
    EXPECT_STREQ(picker.model.modeNoteKey(), "hotkey.mode_tap_or_hold");
    picker.model.selectPreset(1);
    EXPECT_EQ(picker.value.mode, Mode::hold);

    // A key held alone that was stored with tap or hold still shows hold.
    BoundPicker twin({ 61, kOption, Mode::tapOrHold });
    EXPECT_EQ(twin.model.shownMode(), Mode::hold);
    EXPECT_STREQ(twin.model.modeNoteKey(), "hotkey.mode_hold");

    // A custom value keeps its keys when the mode changes.
    BoundPicker custom({ 40, HotkeyConfig::command, Mode::tapOrHold });
    custom.model.setMode(Mode::hold);
    EXPECT_EQ(custom.value, (HotkeyConfig { 40, HotkeyConfig::command, Mode::hold }));
    EXPECT_EQ(custom.selectedChips(), QList<int> { 4 });
    custom.model.setMode(Mode::tapOrHold);
    EXPECT_EQ(custom.value, (HotkeyConfig { 40, HotkeyConfig::command, Mode::tapOrHold }));
}

TEST(HotkeyPickerModel, RecordingTakesAModifierAndAKeyOfTheTableAndIgnoresTheRest)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<HotkeyConfig> recorded; // nothing: ignored, still recording
    } cases[] = {
        { "Super+K", Qt::Key_K, Qt::MetaModifier, HotkeyConfig { 40, HotkeyConfig::command, Mode::tapOrHold } },
        { "Alt+A", Qt::Key_A, Qt::AltModifier, HotkeyConfig { 0, kOption, Mode::tapOrHold } },
        { "Ctrl+Shift+M", Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier,
            HotkeyConfig { 46, HotkeyConfig::control | HotkeyConfig::shift, Mode::tapOrHold } },
        { "Ctrl+0", Qt::Key_0, Qt::ControlModifier, HotkeyConfig { 29, HotkeyConfig::control, Mode::tapOrHold } },
        { "Super+Space", Qt::Key_Space, Qt::MetaModifier, HotkeyConfig { 49, HotkeyConfig::command, Mode::tapOrHold } },
        { "Alt+Ctrl+5", Qt::Key_5, Qt::AltModifier | Qt::ControlModifier,
            HotkeyConfig { 23, kOption | HotkeyConfig::control, Mode::tapOrHold } },
        { "K alone", Qt::Key_K, Qt::NoModifier, std::nullopt },
        { "K on the keypad flag only", Qt::Key_K, Qt::KeypadModifier, std::nullopt },
        { "Alt+F5", Qt::Key_F5, Qt::AltModifier, std::nullopt },
        { "Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, std::nullopt },
        { "Alt+Up", Qt::Key_Up, Qt::AltModifier, std::nullopt },
        { "Ctrl+comma", Qt::Key_Comma, Qt::ControlModifier, std::nullopt },
        { "Alt+slash", Qt::Key_Slash, Qt::AltModifier, std::nullopt },
        { "Shift+exclam", Qt::Key_Exclam, Qt::ShiftModifier, std::nullopt },
        { "Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundPicker picker({ 49, kOption, Mode::hold });
        picker.model.startRecording();
        const bool handled = picker.model.handleKeyPress(c.key, c.modifiers);
        if (c.recorded) {
            EXPECT_TRUE(handled);
            EXPECT_FALSE(picker.model.isRecordingCustom());
            // Recorded as tap or hold, then the mode chosen so far is kept.
            HotkeyConfig expected = *c.recorded;
            expected.mode = Mode::hold;
            EXPECT_EQ(picker.value, expected);
        } else {
            EXPECT_FALSE(handled);
            EXPECT_TRUE(picker.model.isRecordingCustom());
            EXPECT_EQ(picker.value, (HotkeyConfig { 49, kOption, Mode::hold }));
        }
    }
}

TEST(HotkeyPickerModel, EscapeOrAPresetEndsRecordingAndAltDSelectsTheThirdPreset)
{
    BoundPicker picker({ 40, HotkeyConfig::command, Mode::tapOrHold });
    EXPECT_FALSE(picker.model.handleKeyPress(Qt::Key_D, Qt::AltModifier)); // not recording
    picker.model.startRecording();
    EXPECT_TRUE(picker.model.handleKeyPress(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(picker.model.isRecordingCustom());
    EXPECT_EQ(picker.value, (HotkeyConfig { 40, HotkeyConfig::command, Mode::tapOrHold }));

    picker.model.startRecording();
    EXPECT_TRUE(picker.model.handleKeyPress(Qt::Key_D, Qt::AltModifier));
    EXPECT_EQ(picker.value, (HotkeyConfig { 2, kOption, Mode::tapOrHold }));
    EXPECT_EQ(picker.selectedChips(), QList<int> { 2 });

    picker.model.startRecording();
    picker.model.selectPreset(3);
    EXPECT_FALSE(picker.model.isRecordingCustom());
    EXPECT_EQ(picker.selectedChips(), QList<int> { 3 });
}

TEST(HotkeyPickerModel, TheCustomKeyTableHasItsThirtySevenKeys)
{
    const QString characters = QStringLiteral("asdfhgzxcvbqweryt1234659780ouipljknm ");
    QSet<std::uint16_t> codes;
    for (QChar c : characters) {
        const auto code = HotkeyPickerModel::keyCodeForCharacter(c);
        ASSERT_TRUE(code) << c.toLatin1();
        // Each names the key the hotkeys know by that name.
        EXPECT_EQ(HotkeyConfig::keyName(*code), c == u' ' ? QStringLiteral("Space") : QString(c).toUpper());
        codes << *code;
    }
    EXPECT_EQ(codes.size(), 37);
    for (QChar c : QStringLiteral("A-=;,./`\t\x1b"))
        EXPECT_FALSE(HotkeyPickerModel::keyCodeForCharacter(c)) << int(c.unicode());
}

} // namespace
} // namespace corvane::test
