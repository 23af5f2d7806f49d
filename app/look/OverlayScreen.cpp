/*
 * Answers two questions about the running Qt platform, both through QGuiApplication. Qt's X11
 * platform plugin is named "xcb", also when it runs under XWayland.
 */
#include "app/look/OverlayScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace corvane::OverlayScreen {

std::optional<QRect> primaryAvailableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace corvane::OverlayScreen
