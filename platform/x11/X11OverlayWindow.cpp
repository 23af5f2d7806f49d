#include "platform/x11/X11OverlayWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

} // namespace corvane::X11Overlay
