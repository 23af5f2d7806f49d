#pragma once

#include <QRect>

#include <optional>

namespace corvane::OverlayScreen {

// The primary screen's area free of panels; none without a screen.
std::optional<QRect> primaryAvailableArea();
// Whether the floating windows run on X11 (where the window manager places them).
bool onX11();

} // namespace corvane::OverlayScreen
