#pragma once

#include <QtGlobal>

namespace corvane::X11Overlay {

// A compositing manager owns the screen's _NET_WM_CM_S0 selection, so
// windows may be translucent; false without X11.
bool compositorActive();
// Puts the window on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF and the
// sticky state); nothing without X11.
void makeSticky(quintptr window);
// Whether the window shows on the desktop in view: its _NET_WM_DESKTOP is
// _NET_CURRENT_DESKTOP, or it is on every desktop (sticky). True without
// X11 or without desktops, where there is only the one in view.
bool isOnCurrentDesktop(quintptr window);
// Gives the window an empty input shape, so every click goes to the window
// below, whatever its bounding shape; nothing without X11.
void passPointerThrough(quintptr window);

} // namespace corvane::X11Overlay
