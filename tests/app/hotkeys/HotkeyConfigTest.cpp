/*
 * Checks the forms a hotkey takes: the JSON kept in UserDefaults, the text shown to the user, and
 * the X11 keysym and modifier mask. A config holds a key code, a set of modifier bits and a mode.
 * The codes are not X11 keycodes (49 is Space, 15 is R), so X11 values pass through a mapping in
 * both directions. No test here needs a display, and the one that stores something uses a file in
 * its own test home.
 */
#include "app/hotkeys/HotkeyConfig.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace corvane;
using Mode = DictationHotkeyMode;

// Decoding is all or nothing, apart from a missing mode, which becomes tapOrHold. A mode that is
// present but wrong rejects the whole record instead of falling back to that default.
TEST(HotkeyConfig, DecodesStoredRecordsAndFallsBackOnAnythingElse)
{
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<HotkeyConfig> expected;
    };
    // Modifiers are decimal in the JSON and mostly hex in the expectation: 262144 is 0x40000. The
    // key code has 16 bits, so 70000 must be refused; cut to 16 bits it would turn into 4464, a
    // different code.
    const Case cases[] = {
        { "full", R"({"keyCode":15,"modifiers":262144,"mode":"hold"})", HotkeyConfig { 15, 0x40000, Mode::hold } },
        { "no mode", R"({"keyCode":40,"modifiers":131072})", HotkeyConfig { 40, 0x20000, Mode::tapOrHold } },
        { "extra keys", R"({"keyCode":49,"modifiers":524288,"mode":"tapOrHold","x":1})",
            HotkeyConfig::defaultDictation() },
        { "bad mode", R"({"keyCode":15,"modifiers":524288,"mode":"toggle"})", std::nullopt },
        { "mode not text", R"({"keyCode":15,"modifiers":524288,"mode":1})", std::nullopt },
        { "no key", R"({"modifiers":524288})", std::nullopt },
        { "key as text", R"({"keyCode":"15","modifiers":524288})", std::nullopt },
        { "key too large", R"({"keyCode":70000,"modifiers":0})", std::nullopt },
        { "fraction", R"({"keyCode":1.5,"modifiers":0})", std::nullopt },
        { "not JSON", "Option+Space", std::nullopt },
        { "array", "[49,524288]", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyConfig::decode(c.json), c.expected) << c.name;

    const HotkeyConfig right { 61, 0x80000, Mode::hold };
    EXPECT_EQ(HotkeyConfig::decode(right.encode()), right);
}

TEST(HotkeyConfig, LoadUsesTheDefaultWithoutWritingItBack)
{
    corvane::test::TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("d.json")));
    const QString key = QString::fromLatin1(HotkeyConfig::dictationKey);
    EXPECT_EQ(HotkeyConfig::load(defaults, key, HotkeyConfig::defaultDictation()), HotkeyConfig::defaultDictation());
    defaults.setData(key, "not json");
    EXPECT_EQ(HotkeyConfig::load(defaults, key, HotkeyConfig::defaultDictation()), HotkeyConfig::defaultDictation());
    // A failed load leaves the stored bytes as they were.
    EXPECT_EQ(defaults.data(key), QByteArray("not json"));
    // The text would decode as JSON, but it is stored as a string and not as data, so load returns
    // the fallback. That is the read-aloud default here, which shows that the caller's own
    // fallback is used.
    defaults.setString(key, QStringLiteral("{\"keyCode\":1,\"modifiers\":0}"));
    EXPECT_EQ(HotkeyConfig::load(defaults, key, HotkeyConfig::defaultReadAloud()), HotkeyConfig::defaultReadAloud());
    // Differs from the default, so the last check cannot pass through the fallback.
    const HotkeyConfig chosen { 2, HotkeyConfig::command | HotkeyConfig::shift, Mode::hold };
    chosen.store(defaults, key);
    EXPECT_EQ(HotkeyConfig::load(defaults, key, HotkeyConfig::defaultDictation()), chosen);
}

TEST(HotkeyConfig, DisplayStrings)
{
    struct Case {
        HotkeyConfig config;
        const char* text;
    };
    // Names come out as Ctrl, Shift, Super whatever order the bits were combined in. A hotkey that
    // is itself a modifier key is not named twice: code 61 with option gives Alt, and 63 with
    // 0x820000, the bits 0x800000 and 0x20000, gives Shift+Fn. Codes without a name print as Key
    // and the number.
    const Case cases[] = {
        { HotkeyConfig::defaultDictation(), "Alt+Space" },
        { HotkeyConfig::defaultReadAloud(), "Alt+R" },
        { { 40, HotkeyConfig::control | HotkeyConfig::shift, Mode::tapOrHold }, "Ctrl+Shift+K" },
        { { 15, HotkeyConfig::command | HotkeyConfig::shift | HotkeyConfig::control, Mode::tapOrHold },
            "Ctrl+Shift+Super+R" },
        { { 53, HotkeyConfig::command | HotkeyConfig::option, Mode::tapOrHold }, "Alt+Super+Esc" },
        { { 36, HotkeyConfig::control, Mode::tapOrHold }, "Ctrl+Return" },
        { { 123, HotkeyConfig::option, Mode::tapOrHold }, "Alt+Left" },
        { { 61, HotkeyConfig::option, Mode::hold }, "Alt" },
        { { 63, HotkeyConfig::function, Mode::hold }, "Fn" },
        { { 63, 0x820000, Mode::hold }, "Shift+Fn" },
        { { 96, HotkeyConfig::shift, Mode::tapOrHold }, "Shift+F5" },
        { { 57, 0, Mode::tapOrHold }, "Key57" },
        { { 10, 0, Mode::tapOrHold }, "Key10" },
        { { 42, 0, Mode::tapOrHold }, "\\" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.config.displayString(), QString::fromUtf8(c.text)) << c.text;
        // No glyphs of another desktop.
        for (const char* glyph : { "⌃", "⌥", "⇧", "⌘", "⎋", "↩" })
            EXPECT_FALSE(c.config.displayString().contains(QString::fromUtf8(glyph))) << c.text;
    }
    EXPECT_FALSE((HotkeyConfig { 57, 0, Mode::tapOrHold }).isModifierOnly());
}

TEST(HotkeyConfig, TwinsAndConflicts)
{
    const HotkeyConfig leftOption { 58, HotkeyConfig::option, Mode::hold };
    const HotkeyConfig rightOption { 61, HotkeyConfig::option, Mode::hold };
    // Carries the same option bit as leftOption, so the key code alone keeps the two apart below.
    const HotkeyConfig leftCommand { 55, HotkeyConfig::option, Mode::hold };
    EXPECT_TRUE(leftOption.matchesModifierKey(61));
    EXPECT_FALSE(leftOption.matchesModifierKey(55));
    EXPECT_TRUE((HotkeyConfig { 63, HotkeyConfig::function, Mode::hold }).matchesModifierKey(63));
    // An ordinary key does not match here even with its own code.
    EXPECT_FALSE(HotkeyConfig::defaultDictation().matchesModifierKey(49));
    EXPECT_TRUE(leftOption.conflictsWith(rightOption));
    EXPECT_FALSE(leftOption.conflictsWith(leftCommand));
    const HotkeyConfig optionShiftSpace { 49, HotkeyConfig::option | HotkeyConfig::shift, Mode::tapOrHold };
    // The modifiers have to be equal; sharing Option and Space is not enough.
    EXPECT_FALSE(HotkeyConfig::defaultDictation().conflictsWith(optionShiftSpace));
    // The mode is not compared.
    EXPECT_TRUE(HotkeyConfig::defaultDictation().conflictsWith({ 49, HotkeyConfig::option, Mode::hold }));
}

TEST(HotkeyConfig, MapsToX11KeysAndModifiers)
{
    // Keysyms and masks as X defines them (X.h clashes with the test macros).
    EXPECT_EQ(HotkeyConfig::x11Keysym(49), 0x20ul); // space
    EXPECT_EQ(HotkeyConfig::x11Keysym(15), 0x72ul); // r
    EXPECT_EQ(HotkeyConfig::x11Keysym(61), 0xffeaul); // Alt_R
    EXPECT_EQ(HotkeyConfig::x11Keysym(63), 0ul); // no Fn key on X
    // Letters map to the lower-case keysym, 0x72 for R, while the way back takes the upper-case
    // 0x52 to the same code 15.
    EXPECT_EQ(HotkeyConfig::keyCodeForX11Keysym(0x52), std::uint16_t(15)); // R
    EXPECT_EQ(HotkeyConfig::keyCodeForX11Keysym(0xffc9), std::uint16_t(111)); // F12
    EXPECT_FALSE(HotkeyConfig::keyCodeForX11Keysym(0xff31)); // Hangul
    EXPECT_EQ(HotkeyConfig::x11ModifierMask(HotkeyConfig::option), 1u << 3); // Mod1
    // The bits add up: Super 64, Control 4 and Shift 1 give 69.
    EXPECT_EQ(HotkeyConfig::x11ModifierMask(HotkeyConfig::command | HotkeyConfig::control | HotkeyConfig::shift),
        (1u << 6) | (1u << 2) | 1u);
    EXPECT_EQ(HotkeyConfig::x11ModifierMask(HotkeyConfig::function), 0u);
}
