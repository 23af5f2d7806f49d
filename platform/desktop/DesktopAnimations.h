#pragma once

#include <memory>

class QDBusConnection;

namespace corvane {

// Whether the desktop wants animations; reduce motion is its opposite.
class DesktopAnimations {
public:
    virtual ~DesktopAnimations() = default;
    virtual bool reduceMotion() = 0;

    // The settings portal's "org.gnome.desktop.interface enable-animations"
    // on the session bus; animations stay on when it cannot tell.
    static DesktopAnimations& portal();

    // The same reader on a given bus. It asks once, with a short time-out,
    // and then follows the portal's change signal, so views may ask as often
    // as they like without blocking the thread.
    static std::unique_ptr<DesktopAnimations> portalOn(const QDBusConnection& bus);
};

} // namespace corvane
