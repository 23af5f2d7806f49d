#pragma once

#include <QtGlobal>

namespace corvane::X11Overlay {

// A compositing manager owns the screen's _NET_WM_CM_S0 selection, so
// windows may be translucent; false without X11.
bool compositorActive();
// Puts the window on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF and the
// sticky state); nothing without X11.
void makeSticky(quintptr window);

} // namespace corvane::X11Overlay
