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

// The keysym a character is typed as: Latin-1 and the control keys have
// their own, every other character the Unicode keysym.
KeySym keysymOf(char32_t c)
{
    if (c == U'\n' || c == U'\r')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
        return NoSymbol;
    if (c < 0x100)
        return KeySym(c);
    return KeySym(0x01000000 | c);
}

// A keycode that carries no symbol in the layout, to bind a missing one to;
// 0 when every keycode is taken.
KeyCode spareKeycode(Display* display)
{
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return 0;
    KeyCode spare = 0;
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        bool empty = true;
        for (int i = 0; i < perCode && empty; ++i)
            empty = map[(code - minCode) * perCode + i] == NoSymbol;
        if (empty)
            spare = KeyCode(code);
    }
    XFree(map);
    return spare;
}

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

qsizetype X11KeyChords::typeText(const QString& text)
{
    const std::lock_guard lock(m_mutex);
    Display* d = display();
    if (!d)
        return 0;
    XkbStateRec state {};
    XkbGetState(d, XkbUseCoreKbd, &state);
    const int group = state.group;
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    char held[32] = {};
    XQueryKeymap(d, held);
    const bool shiftHeld = shift != 0 && isDown(held, shift);
    // A client applies a changed layout only once it has read the change:
    // the key waits for that, and so does the unbinding.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    KeyCode spare = 0;
    bool spareBound = false;

    qsizetype typed = 0;
    for (qsizetype at = 0; at < text.size();) {
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        const char32_t c
            = pair ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : char32_t(text.at(at).unicode());
        // A line break written \r\n is one Return.
        const qsizetype units = pair || (c == U'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n') ? 2 : 1;
        const KeySym sym = keysymOf(c);
        if (sym == NoSymbol) {
            typed += units; // nothing a key could type; the rest still goes
            at += units;
            continue;
        }
        KeyCode code = 0;
        int level = 0;
        for (int k = minCode; k <= maxCode && code == 0; ++k) {
            for (int l = 0; l < 2 && code == 0; ++l) {
                if (XkbKeycodeToKeysym(d, KeyCode(k), group, l) == sym) {
                    code = KeyCode(k);
                    level = l;
                }
            }
        }
        if (code == 0) {
            if (spare == 0)
                spare = spareKeycode(d);
            if (spare == 0)
                break;
            KeySym both[2] = { sym, sym };
            XChangeKeyboardMapping(d, spare, 2, both, 1);
            XSync(d, False);
            spareBound = true;
            settle();
            code = spare;
            level = 0;
        }
        const bool withShift = level == 1 && !shiftHeld;
        if (level == 1 && shift == 0)
            break;
        if (withShift)
            XTestFakeKeyEvent(d, shift, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (withShift)
            XTestFakeKeyEvent(d, shift, False, CurrentTime);
        XSync(d, False);
        if (code == spare)
            settle();
        if (takeError(d) != 0)
            break;
        typed += units;
        at += units;
    }
    if (spareBound) {
        KeySym none[2] = { NoSymbol, NoSymbol };
        XChangeKeyboardMapping(d, spare, 2, none, 1);
        XSync(d, False);
        takeError(d);
    }
    return typed;
}

} // namespace corvane
