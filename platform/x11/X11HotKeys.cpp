#include "platform/x11/X11HotKeys.h"

#include "platform/x11/X11Errors.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcHotKeys, "io.velbor.corvane.HotKeys")

// A grab holds whatever Caps Lock and Num Lock are; presses are matched
// without them.
constexpr unsigned kLockBits = LockMask | Mod2Mask;
constexpr unsigned kLockVariants[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

} // namespace

// A lost server must not end the process (Xlib's default); the hot keys
// just stop.
void onHotKeysConnectionLost(Display*, void* hotKeys) { static_cast<X11HotKeys*>(hotKeys)->m_connectionLost = true; }

X11HotKeys::X11HotKeys(QByteArray displayName, QObject* parent)
    : QObject(parent)
    , m_displayName(std::move(displayName))
{
}

X11HotKeys::~X11HotKeys()
{
    if (!m_display)
        return;
    if (!m_connectionLost) {
        for (const Registration& r : std::as_const(m_registrations))
            ungrab(r);
    }
    delete m_notifier;
    untrapErrors(m_display);
    XCloseDisplay(m_display);
}

bool X11HotKeys::installEventHandler(Handler handler)
{
    if (!m_display) {
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (!m_display) {
            qCInfo(lcHotKeys, "No hot keys: no X display to connect to");
            return false;
        }
        XSetIOErrorExitHandler(m_display, onHotKeysConnectionLost, this);
        trapErrors(m_display);
        m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeys::processEvents);
    }
    m_handler = std::move(handler);
    return true;
}

int X11HotKeys::registerHotKey(unsigned long keysym, unsigned modifiers, Identity identity, Ref& ref)
{
    if (!m_display || m_connectionLost)
        return BadImplementation;
    const KeyCode keycode = keysym ? XKeysymToKeycode(m_display, keysym) : 0;
    if (keycode == 0)
        return BadValue;
    const Window root = DefaultRootWindow(m_display);
    takeError(m_display);
    for (const unsigned lock : kLockVariants)
        XGrabKey(m_display, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    const Registration registration { m_nextRef++, keycode, modifiers & ~kLockBits, identity };
    if (const int error = takeError(m_display)) {
        ungrab(registration);
        takeError(m_display);
        qCInfo(lcHotKeys, "Hot key %s with modifiers 0x%x refused (X error %d)", XKeysymToString(keysym), modifiers,
            error);
        return error;
    }
    m_registrations << registration;
    ref = registration.ref;
    // The round trip may have queued events the socket no longer announces.
    QTimer::singleShot(0, this, &X11HotKeys::processEvents);
    return 0;
}

void X11HotKeys::unregisterHotKey(Ref ref)
{
    for (qsizetype i = 0; i < m_registrations.size(); ++i) {
        if (m_registrations[i].ref != ref)
            continue;
        if (!m_connectionLost) {
            ungrab(m_registrations[i]);
            takeError(m_display);
        }
        m_registrations.removeAt(i);
        QTimer::singleShot(0, this, &X11HotKeys::processEvents);
        return;
    }
}

void X11HotKeys::ungrab(const Registration& r)
{
    const Window root = DefaultRootWindow(m_display);
    for (const unsigned lock : kLockVariants)
        XUngrabKey(m_display, r.keycode, r.modifiers | lock, root);
}

void X11HotKeys::processEvents()
{
    if (!m_display || m_connectionLost)
        return;
    const Window root = DefaultRootWindow(m_display);
    while (!m_connectionLost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress || event.xkey.window != root)
            continue;
        const unsigned state = event.xkey.state & ~kLockBits & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (const Registration& r : std::as_const(m_registrations)) {
            if (r.keycode != event.xkey.keycode || r.modifiers != state)
                continue;
            // Copied: the handler may register or unregister.
            const Identity identity = r.identity;
            if (m_handler && !m_handler(identity))
                qCDebug(lcHotKeys, "Hot key press not handled");
            break;
        }
    }
    if (m_connectionLost) {
        qCWarning(lcHotKeys, "Lost the X connection of the hot keys");
        m_notifier->setEnabled(false);
    }
}

} // namespace corvane
