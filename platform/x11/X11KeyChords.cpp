#include "platform/x11/X11KeyChords.h"

#include "platform/x11/X11Errors.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

namespace corvane {

namespace {

// The keycode whose level-one symbol in some group is `keysym`, the first
// group first; 0 when the layout has none.
KeyCode latinKeycode(Display* display, KeySym keysym)
{
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    for (int group = 0; group < 4; ++group) {
        for (int code = minCode; code <= maxCode; ++code) {
            if (XkbKeycodeToKeysym(display, KeyCode(code), group, 0) == keysym)
                return KeyCode(code);
        }
    }
    return XKeysymToKeycode(display, keysym);
}

bool isDown(const char keys[32], KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; }

} // namespace

X11KeyChords::X11KeyChords(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11KeyChords::~X11KeyChords()
{
    if (m_display) {
        untrapErrors(m_display);
        XCloseDisplay(m_display);
    }
}

Display* X11KeyChords::display()
{
    if (!m_triedOpen) {
        m_triedOpen = true;
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        if (m_display)
            trapErrors(m_display);
    }
    return m_display;
}

bool X11KeyChords::post(KeyChord chord)
{
    const std::lock_guard lock(m_mutex);
    Display* d = display();
    if (!d)
        return false;
    std::vector<KeyCode> modifiers { XKeysymToKeycode(d, XK_Control_L) };
    if (chord == KeyChord::terminalPaste)
        modifiers.push_back(XKeysymToKeycode(d, XK_Shift_L));
    const KeyCode letter = latinKeycode(d, chord == KeyChord::selectAll ? XK_a : XK_v);
    if (letter == 0)
        return false;
    for (const KeyCode m : modifiers) {
        if (m == 0)
            return false;
    }

    char held[32] = {};
    XQueryKeymap(d, held);
    std::vector<KeyCode> pressed;
    for (const KeyCode m : modifiers) {
        if (isDown(held, m))
            continue; // the user's own key stays as it is
        XTestFakeKeyEvent(d, m, True, CurrentTime);
        pressed.push_back(m);
    }
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    XTestFakeKeyEvent(d, letter, True, CurrentTime);
    XFlush(d);
    pause();
    XTestFakeKeyEvent(d, letter, False, CurrentTime);
    XFlush(d);
    pause();
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    return takeError(d) == 0;
}

} // namespace corvane
