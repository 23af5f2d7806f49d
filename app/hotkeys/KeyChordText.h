#pragma once

#include <QKeySequence>
#include <QString>

namespace corvane {

// How every screen writes a key chord on this desktop: the modifiers by
// name, always in the order Ctrl, Alt, Shift, Super, joined to the key with
// "+" ("Alt+Space", "Ctrl+Shift+Super+R"). Global hotkeys and in-app
// shortcuts both go through here, so the two never disagree.
class KeyChordText {
public:
    enum Modifier : unsigned {
        ctrl = 1,
        alt = 2,
        shift = 4,
        super = 8,
        fn = 16,
    };

    KeyChordText() = delete;

    // `key` empty: a chord of modifiers alone ("Alt", "Shift+Fn").
    static QString format(unsigned modifiers, const QString& key);
    // An in-app shortcut; several chords are joined with ", ".
    static QString format(const QKeySequence& sequence);
    // The name of a Qt key as `format` writes it ("Space", "Esc", "V").
    static QString keyName(Qt::Key key);
};

} // namespace corvane
