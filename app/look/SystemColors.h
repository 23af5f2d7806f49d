#pragma once

#include <QColor>

namespace corvane::SystemColors {

// The desktop's standard named colours as the dark overlays draw them: the
// theme's named colours in their light appearance.
QColor red();
QColor orange();
QColor green();
inline QColor cyan() { return QColor(50, 173, 230); }
QColor blue();
inline QColor purple() { return QColor(175, 82, 222); }

// `color` at `opacity`.
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace corvane::SystemColors
