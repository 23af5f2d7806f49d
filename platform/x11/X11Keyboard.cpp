#include "platform/x11/X11Keyboard.h"

#include "platform/x11/X11Errors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QStringList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcKeyboard, "io.velbor.corvane.Keyboard")

// A lost server must not end the process (Xlib's default); the tap just
// stops being valid.
void onLostConnection(Display*, void*) { }

unsigned modifierMaskOf(KeySym keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ShiftMask;
    case XK_Control_L:
    case XK_Control_R:
        return ControlMask;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return Mod1Mask;
    case XK_Super_L:
    case XK_Super_R:
        return Mod4Mask;
    default:
        return 0;
    }
}

// A grab holds whatever Caps Lock and Num Lock are.
constexpr unsigned kLockVariants[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

Display* openDisplay(const QByteArray& name)
{
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (display)
        XSetIOErrorExitHandler(display, onLostConnection, nullptr);
    return display;
}

bool hasRawEvents(Display* display, int* opcode)
{
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", opcode, &event, &error))
        return false;
    // Raw events reach every client during grabs from 2.1 on.
    int major = 2, minor = 2;
    return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 1);
}

} // namespace

void onConnectionLost(Display*, void* tap) { static_cast<X11KeyboardTap*>(tap)->m_connectionLost = true; }

X11KeyboardTap::X11KeyboardTap(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11KeyboardTap::~X11KeyboardTap() { stop(); }

bool X11KeyboardTap::start(const QList<KeyboardGrab>& grabs, Handler handler)
{
    stop();
    const auto fail = [this](const QString& why) {
        qCInfo(lcKeyboard, "Keyboard tap not started: %s", qPrintable(why));
        const std::lock_guard lock(m_mutex);
        m_failure = why;
        return false;
    };
    m_display = openDisplay(m_displayName);
    if (!m_display)
        return fail(QStringLiteral("no display"));
    XSetIOErrorExitHandler(m_display, onConnectionLost, this);
    trapErrors(m_display);
    if (!hasRawEvents(m_display, &m_xiOpcode)) {
        closeDisplay();
        return fail(QStringLiteral("the display has no XInput2 raw events"));
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, int(sizeof(bits)), bits };
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    // Held keys repeat as presses only, without a release between.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    readKeyboardMap();
    readKeysDown();

    const QStringList refused = grab(grabs);
    if (!refused.isEmpty()) {
        closeDisplay();
        return fail(QStringLiteral("another application holds %1").arg(refused.join(QStringLiteral(", "))));
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_handler = std::move(handler);
    m_stopping = false;
    m_connectionLost = false;
    {
        const std::lock_guard lock(m_mutex);
        m_failure.clear();
        m_pendingGrabs.reset();
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void X11KeyboardTap::stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
    closeDisplay();
    m_handler = {};
}

void X11KeyboardTap::closeDisplay()
{
    if (!m_display)
        return;
    if (!m_connectionLost) {
        ungrabAll();
        XCloseDisplay(m_display);
    }
    // A lost connection is left as it is: closing it would only meet the
    // same error again.
    untrapErrors(m_display);
    m_display = nullptr;
    m_grabs.clear();
}

bool X11KeyboardTap::isValid() const { return m_thread.joinable() && !m_connectionLost; }

void X11KeyboardTap::setGrabs(const QList<KeyboardGrab>& grabs)
{
    {
        const std::lock_guard lock(m_mutex);
        m_pendingGrabs = grabs;
    }
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
    }
}

QString X11KeyboardTap::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void X11KeyboardTap::readKeyboardMap()
{
    m_keysyms.fill(NoSymbol);
    m_modifierMasks.fill(0);
    int low = 0, high = 0;
    XDisplayKeycodes(m_display, &low, &high);
    for (int code = std::max(low, 0); code <= std::min(high, 255); ++code) {
        const KeySym keysym = XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0);
        m_keysyms[size_t(code)] = keysym;
        m_modifierMasks[size_t(code)] = modifierMaskOf(keysym);
    }
}

void X11KeyboardTap::readKeysDown()
{
    // Keys already down when the tap starts release as such, not as strays.
    // Only at the start: later the server is ahead of the events still queued.
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    m_down.reset();
    m_held = 0;
    for (size_t code = 0; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8))) {
            m_down.set(code);
            m_held |= m_modifierMasks[code];
        }
    }
}

QStringList X11KeyboardTap::grab(const QList<KeyboardGrab>& grabs)
{
    // Only what changes is released and placed: ungrabbing everything first
    // left a moment in which a held hotkey reached the focused application.
    const Window root = DefaultRootWindow(m_display);
    QList<KeyboardGrab> kept;
    for (const KeyboardGrab& g : std::as_const(m_grabs)) {
        if (grabs.contains(g)) {
            kept << g;
            continue;
        }
        ungrabOne(g);
    }
    m_grabs = kept;
    QStringList refused;
    for (const KeyboardGrab& g : grabs) {
        if (m_grabs.contains(g))
            continue;
        const KeyCode code = XKeysymToKeycode(m_display, g.keysym);
        if (code == 0)
            continue;
        takeError(m_display);
        for (const unsigned lock : kLockVariants)
            XGrabKey(m_display, code, g.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
        if (const int error = takeError(m_display)) {
            ungrabOne(g);
            takeError(m_display);
            refused << QStringLiteral("%1 with modifiers 0x%2 (X error %3)")
                           .arg(QString::fromLatin1(XKeysymToString(g.keysym)))
                           .arg(g.modifiers, 0, 16)
                           .arg(error);
            continue;
        }
        m_grabs << g;
    }
    // The server holds the new set before anyone is told it changed.
    XSync(m_display, False);
    return refused;
}

void X11KeyboardTap::ungrabOne(const KeyboardGrab& g)
{
    const Window root = DefaultRootWindow(m_display);
    const KeyCode code = XKeysymToKeycode(m_display, g.keysym);
    if (code == 0)
        return;
    for (const unsigned lock : kLockVariants)
        XUngrabKey(m_display, code, g.modifiers | lock, root);
}

void X11KeyboardTap::ungrabAll()
{
    for (const KeyboardGrab& g : std::as_const(m_grabs))
        ungrabOne(g);
    m_grabs.clear();
    XSync(m_display, False);
}

void X11KeyboardTap::run()
{
    pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
    while (!m_stopping && !m_connectionLost) {
        while (!m_connectionLost && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                // While one of our grabs is active the server sends us no
                // raw events, only the grab's own.
                handleKey(int(event.xkey.keycode), event.type == KeyPress, true);
                continue;
            }
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                readKeyboardMap();
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(m_display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                handleKey(raw->detail, cookie->evtype == XI_RawKeyPress, false);
            }
            XFreeEventData(m_display, cookie);
        }
        if (m_connectionLost)
            break;
        std::optional<QList<KeyboardGrab>> pending;
        {
            const std::lock_guard lock(m_mutex);
            pending.swap(m_pendingGrabs);
        }
        if (pending) {
            const QStringList refused = grab(*pending);
            if (!refused.isEmpty())
                qCWarning(lcKeyboard, "Not grabbed: %s", qPrintable(refused.join(QStringLiteral(", "))));
        }
        // Round trips above may have queued events that poll will not see.
        if (XEventsQueued(m_display, QueuedAfterFlush) > 0)
            continue;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const auto got = read(m_wakeFd, &count, sizeof count);
        }
    }
}

void X11KeyboardTap::handleKey(int keycode, bool pressed, bool fromGrab)
{
    if (keycode < 0 || keycode > 255)
        return;
    const auto code = size_t(keycode);
    const bool wasDown = m_down.test(code);
    // The press that starts a grab comes both raw and through the grab; a
    // release comes once, whichever way.
    if ((pressed && wasDown && fromGrab) || (!pressed && !wasDown))
        return;
    m_down.set(code, pressed);
    KeyboardTapEvent event;
    event.keysym = m_keysyms[code];
    if (const unsigned mask = m_modifierMasks[code]) {
        if (pressed && wasDown)
            return; // a held modifier repeats without changing anything
        m_held = 0;
        for (size_t c = 0; c < 256; ++c) {
            if (m_down.test(c))
                m_held |= m_modifierMasks[c];
        }
        event.type = KeyboardTapEvent::Type::modifierChanged;
    } else {
        event.type = pressed ? KeyboardTapEvent::Type::keyDown : KeyboardTapEvent::Type::keyUp;
        event.isRepeat = pressed && wasDown;
    }
    event.modifiers = m_held;
    if (m_enabled && m_handler)
        m_handler(event);
}

// MARK: - System

X11KeyboardSystem::X11KeyboardSystem(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11KeyboardSystem::~X11KeyboardSystem()
{
    if (m_display)
        XCloseDisplay(m_display);
}

Display* X11KeyboardSystem::display()
{
    if (!m_triedOpen) {
        m_triedOpen = true;
        m_display = openDisplay(m_displayName);
        if (m_display)
            trapErrors(m_display);
    }
    return m_display;
}

bool X11KeyboardSystem::canListenToAllKeys()
{
    const std::lock_guard lock(m_mutex);
    int opcode = 0;
    return display() && hasRawEvents(m_display, &opcode);
}

bool X11KeyboardSystem::isAccessibilityEnabled()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

std::optional<double> X11KeyboardSystem::idleSeconds()
{
    const std::lock_guard lock(m_mutex);
    if (!display())
        return std::nullopt;
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(m_display, &event, &error))
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> idle;
    if (XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
        idle = double(info->idle) / 1000.0;
    XFree(info);
    return idle;
}

unsigned X11KeyboardSystem::heldModifiers()
{
    const std::lock_guard lock(m_mutex);
    if (!display())
        return 0;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
}

bool X11KeyboardSystem::isKeyDown(unsigned long keysym)
{
    const std::lock_guard lock(m_mutex);
    if (!display())
        return false;
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        return false;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    return keys[code / 8] & (1 << (code % 8));
}

void X11KeyboardSystem::beep()
{
    const std::lock_guard lock(m_mutex);
    if (display()) {
        XBell(m_display, 0);
        XFlush(m_display);
    }
}

std::unique_ptr<KeyboardTap> X11KeyboardSystem::createTap() { return std::make_unique<X11KeyboardTap>(m_displayName); }

} // namespace corvane
