/*
 * Takes four overlay colours from the theme's system colours, pinned to the light scheme whatever
 * theme is active.
 */
#include "app/look/SystemColors.h"

#include "app/look/WorkspaceStyle.h"

namespace corvane::SystemColors {

QColor red() { return systemRed(ColorScheme::light); }
QColor orange() { return systemOrange(ColorScheme::light); }
QColor green() { return systemGreen(ColorScheme::light); }
QColor blue() { return systemBlue(ColorScheme::light); }

} // namespace corvane::SystemColors
