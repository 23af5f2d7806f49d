#pragma once

#include <QString>

namespace corvane {

// The key chords text delivery types into the focused application.
enum class KeyChord {
    selectAll, // Ctrl+A
    paste, // Ctrl+V
    terminalPaste, // Ctrl+Shift+V: a terminal's Ctrl+V is no paste
};

// Synthesised key chords. `post` blocks for the pauses between the key
// events (about 20 ms), so callers keep it off the main thread; any thread.
class KeyChordPoster {
public:
    virtual ~KeyChordPoster() = default;
    // False when the chord's key events could not be made or sent.
    virtual bool post(KeyChord chord) = 0;
    // Types `text` as keys into whatever window has the focus, where this
    // route reaches every window, and answers how much of it (UTF-16 code
    // units from the start) went out: all of it, or less when sending
    // stopped partway; 0 where the route cannot reach (nothing was typed).
    // Blocks like `post`.
    virtual qsizetype typeText(const QString& text)
    {
        static_cast<void>(text);
        return 0;
    }
};

} // namespace corvane
