#include "platform/x11/X11OverlayWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <optional>
#include <string>

namespace corvane::X11Overlay {

namespace {

// A short-lived connection of our own: window properties are the server's,
// whichever client sets them.
struct Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// One CARDINAL of a window property; none when it is not set.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL,
        &type, &format, &count, &remaining, &data);
    std::optional<unsigned long> value;
    // Xlib hands 32-bit items over in longs, sign-extended: keep the low 32 bits.
    if (status == Success && data && type == XA_CARDINAL && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL;
    if (data)
        XFree(data);
    return value;
}

bool hasStickyState(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
        XA_ATOM, &type, &format, &count, &remaining, &data);
    bool sticky = false;
    if (status == Success && data && type == XA_ATOM && format == 32) {
        const Atom wanted = XInternAtom(display, "_NET_WM_STATE_STICKY", False);
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !sticky; ++i)
            sticky = atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return sticky;
}

} // namespace

bool compositorActive()
{
    Connection c;
    if (!c.display)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(c.display));
    const Atom selection = XInternAtom(c.display, name.c_str(), False);
    return XGetSelectionOwner(c.display, selection) != None;
}

void makeSticky(quintptr window)
{
    Connection c;
    if (!c.display || !window)
        return;
    const Window w = Window(window);
    const unsigned long all = 0xFFFFFFFF;
    XChangeProperty(c.display, w, XInternAtom(c.display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&all), 1);
    // A mapped window asks the window manager; an unmapped one carries the state.
    const Atom state = XInternAtom(c.display, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(c.display, "_NET_WM_STATE_STICKY", False);
    XChangeProperty(
        c.display, w, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&sticky), 1);
    // A managed window changes desktops only when the window manager is asked.
    XEvent desktop {};
    desktop.xclient.type = ClientMessage;
    desktop.xclient.window = w;
    desktop.xclient.message_type = XInternAtom(c.display, "_NET_WM_DESKTOP", False);
    desktop.xclient.format = 32;
    desktop.xclient.data.l[0] = long(all);
    desktop.xclient.data.l[1] = 1; // from an application
    XSendEvent(
        c.display, DefaultRootWindow(c.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &desktop);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = long(sticky);
    XSendEvent(
        c.display, DefaultRootWindow(c.display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(c.display);
}

bool isOnCurrentDesktop(quintptr window)
{
    Connection c;
    if (!c.display || !window)
        return true;
    const Window w = Window(window);
    if (hasStickyState(c.display, w))
        return true;
    const std::optional<unsigned long> desktop = cardinalProperty(c.display, w, "_NET_WM_DESKTOP");
    const std::optional<unsigned long> current
        = cardinalProperty(c.display, DefaultRootWindow(c.display), "_NET_CURRENT_DESKTOP");
    // No desktops to be on: the window manager shows every window.
    if (!desktop || !current)
        return true;
    return *desktop == 0xFFFFFFFFUL || *desktop == *current;
}

void passPointerThrough(quintptr window)
{
    Connection c;
    if (!c.display || !window)
        return;
    XShapeCombineRectangles(c.display, Window(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(c.display);
}

} // namespace corvane::X11Overlay
