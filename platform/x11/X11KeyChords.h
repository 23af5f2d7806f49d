#pragma once

#include "platform/desktop/KeyChords.h"

#include <QByteArray>

#include <mutex>

struct _XDisplay;

namespace corvane {

// Key chords and typed text through XTest on a connection of their own. Letters use the
// keycode that carries them in a Latin group of the layout, so Ctrl+V
// pastes whichever layout is active; a modifier the user already holds is
// neither pressed nor released.
class X11KeyChords final : public KeyChordPoster {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11KeyChords(QByteArray displayName = {});
    ~X11KeyChords() override;
    X11KeyChords(const X11KeyChords&) = delete;
    X11KeyChords& operator=(const X11KeyChords&) = delete;

    bool post(KeyChord chord) override;
    // Types each character as a key of the layout; one the layout lacks is
    // bound for its press to a keycode that carries nothing, and that
    // keycode is unbound again after. Reaches the focused X11 window.
    qsizetype typeText(const QString& text) override;

private:
    _XDisplay* display();

    QByteArray m_displayName;
    std::mutex m_mutex;
    _XDisplay* m_display = nullptr;
    bool m_triedOpen = false;
};

} // namespace corvane
