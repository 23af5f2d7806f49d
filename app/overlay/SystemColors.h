#pragma once

#include <QColor>

namespace corvane::SystemColors {

// The desktop's standard named colours, as the overlays draw them.
inline QColor red() { return QColor(255, 59, 48); }
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor green() { return QColor(52, 199, 89); }
inline QColor cyan() { return QColor(50, 173, 230); }
inline QColor blue() { return QColor(0, 122, 255); }
inline QColor purple() { return QColor(175, 82, 222); }

// `color` at `opacity`.
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace corvane::SystemColors
