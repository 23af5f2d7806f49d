/*
 * Builds a default style from the application palette and answers size and symbol requests from
 * the style's own settings.
 */
#include "realtime/ui/RealtimeStyle.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>

namespace corvane {

RealtimeStyle RealtimeStyle::fromPalette()
{
    const QPalette palette = QApplication::palette();
    RealtimeStyle style;
    style.primary = palette.color(QPalette::WindowText);
    style.secondary = palette.color(QPalette::PlaceholderText);
    style.accent = palette.color(QPalette::Highlight);
    style.tint = style.accent;
    style.green = QColor(52, 199, 89);
    style.controlBackground = palette.color(QPalette::Base);
    return style;
}

double RealtimeStyle::scaled(double base, bool capped) const
{
    // At textScale 2.0 a base of 12 gives 24, or 16.2 when capped (12 × 1.35); the outer max stops
    // a tiny scale from shrinking text below half size.
    const double scale
        = capped && isAccessibilityTextSize() ? std::min(textScale, largestStandardTextScale) : textScale;
    return base * std::max(scale, 0.5);
}

QPixmap RealtimeStyle::symbolPixmap(const QString& name, const QColor& color, int size) const
{
    return symbol ? symbol(name, color, size) : QPixmap();
}

} // namespace corvane
