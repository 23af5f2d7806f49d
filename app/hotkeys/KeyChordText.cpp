/*
 * Writes key chords as text. Both kinds of input, a bit mask with a key name and a Qt key
 * sequence, end in the same formatter, which alone decides names and order.
 */
#include "app/hotkeys/KeyChordText.h"

#include <QStringList>

namespace corvane {

// The order of the tests is the order in the text, whatever the caller's bits: ctrl | shift with
// "K" gives "Ctrl+Shift+K". No modifiers and no key give an empty string.
QString KeyChordText::format(unsigned modifiers, const QString& key)
{
    QStringList parts;
    if (modifiers & ctrl)
        parts << QStringLiteral("Ctrl");
    if (modifiers & alt)
        parts << QStringLiteral("Alt");
    if (modifiers & shift)
        parts << QStringLiteral("Shift");
    if (modifiers & super)
        parts << QStringLiteral("Super");
    if (modifiers & fn)
        parts << QStringLiteral("Fn");
    if (!key.isEmpty())
        parts << key;
    return parts.join(u'+');
}

QString KeyChordText::keyName(Qt::Key key)
{
    // Qt's portable names are already the desktop's ("Space", "Esc",
    // "Return"); only the modifiers need naming here.
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// Each chord is split into held modifiers and a bare key, so the key name does not repeat the
// modifiers. Qt's Meta becomes Super, and other Qt modifiers, such as the keypad one, are ignored.
QString KeyChordText::format(const QKeySequence& sequence)
{
    QStringList chords;
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        const Qt::KeyboardModifiers held = combination.keyboardModifiers();
        unsigned modifiers = 0;
        if (held & Qt::ControlModifier)
            modifiers |= ctrl;
        if (held & Qt::AltModifier)
            modifiers |= alt;
        if (held & Qt::ShiftModifier)
            modifiers |= shift;
        if (held & Qt::MetaModifier)
            modifiers |= super;
        chords << format(modifiers, keyName(combination.key()));
    }
    return chords.join(QStringLiteral(", "));
}

} // namespace corvane
