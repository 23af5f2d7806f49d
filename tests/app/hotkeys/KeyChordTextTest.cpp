/*
 * Checks that KeyChordText gives the same text for a modifier mask with a key name as for the
 * matching QKeySequence.
 */
#include "app/hotkeys/KeyChordText.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Global hotkeys and in-app shortcuts come out the same way: modifiers by
// name in one order, whatever order they were given in.
TEST(KeyChordText, NamesModifiersInOneOrderForHotkeysAndShortcuts)
{
    using K = KeyChordText;
    const struct {
        unsigned modifiers;
        QKeySequence sequence;
        const char* text;
    } cases[] = {
        { K::alt, QKeySequence(Qt::AltModifier | Qt::Key_Space), "Alt+Space" },
        { K::super | K::shift | K::ctrl, QKeySequence(Qt::MetaModifier | Qt::ShiftModifier | Qt::ControlModifier | Qt::Key_R),
            "Ctrl+Shift+Super+R" },
        { K::ctrl | K::shift, QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V), "Ctrl+Shift+V" },
        { K::ctrl, QKeySequence(Qt::ControlModifier | Qt::Key_Comma), "Ctrl+," },
        { K::ctrl | K::alt, QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_N), "Ctrl+Alt+N" },
        { K::alt | K::super, QKeySequence(Qt::AltModifier | Qt::MetaModifier | Qt::Key_Escape), "Alt+Super+Esc" },
    };
    for (const auto& c : cases) {
        // sequence[0] is the first chord. Its key goes through keyName, so both routes have to
        // agree on short names such as Esc.
        const QString key = KeyChordText::keyName(c.sequence[0].key());
        EXPECT_EQ(KeyChordText::format(c.modifiers, key), QString::fromUtf8(c.text));
        EXPECT_EQ(KeyChordText::format(c.sequence), QString::fromUtf8(c.text));
    }
    // With an empty key name the modifiers stand alone, without a trailing plus.
    EXPECT_EQ(KeyChordText::format(K::shift | K::fn, QString()), QStringLiteral("Shift+Fn"));
    // A sequence of two chords keeps both, joined by a comma and a space.
    EXPECT_EQ(KeyChordText::format(QKeySequence(QStringLiteral("Ctrl+K, Ctrl+S"))), QStringLiteral("Ctrl+K, Ctrl+S"));
}

} // namespace
} // namespace corvane
