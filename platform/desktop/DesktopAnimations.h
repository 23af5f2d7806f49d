#pragma once

namespace corvane {

// Whether the desktop wants animations; reduce motion is its opposite.
class DesktopAnimations {
public:
    virtual ~DesktopAnimations() = default;
    virtual bool reduceMotion() = 0;

    // The settings portal's "org.gnome.desktop.interface enable-animations",
    // asked with a short time-out; animations stay on when it cannot tell.
    static DesktopAnimations& portal();
};

} // namespace corvane
