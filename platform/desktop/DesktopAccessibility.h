#pragma once

namespace corvane {

// The desktop's contrast and text size preferences.
class DesktopAccessibility {
public:
    virtual ~DesktopAccessibility() = default;
    virtual bool increasedContrast() = 0;
    // 1 is the standard text size.
    virtual double textScale() = 0;

    // The settings portal's "org.freedesktop.appearance contrast" and
    // "org.gnome.desktop.interface text-scaling-factor", asked with a short
    // time-out; standard contrast and size when it cannot tell.
    static DesktopAccessibility& portal();
};

} // namespace corvane
