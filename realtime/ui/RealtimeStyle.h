#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <functional>

namespace corvane {

enum class RealtimeContrast { standard, increased };

// What the live transcript views take from the application's look: colours,
// symbols and the desktop's accessibility settings. This library cannot reach
// the application's theme or icon set, so the screen that shows the views
// fills this in.
struct RealtimeStyle {
    QColor primary;
    QColor secondary;
    QColor accent;
    QColor green;
    QColor controlBackground;
    // Buttons' own colour, the accent unless told otherwise.
    QColor tint;
    // A named symbol drawn in a colour at a size; nothing draws no symbol.
    std::function<QPixmap(const QString& name, const QColor& color, int size)> symbol;
    RealtimeContrast contrast = RealtimeContrast::standard;
    // How much larger than standard the user wants text (1 standard).
    double textScale = 1.0;
    bool reduceMotion = false;

    // From the application palette, without symbols.
    static RealtimeStyle fromPalette();

    // The text sizes meant for low vision, past the largest standard one.
    bool isAccessibilityTextSize() const { return textScale >= accessibilityTextScale; }
    // Point size `base` at the user's text size; at accessibility sizes,
    // `capped` holds it at the largest standard size.
    double scaled(double base, bool capped = false) const;
    QPixmap symbolPixmap(const QString& name, const QColor& color, int size) const;

    static constexpr double accessibilityTextScale = 1.6;
    static constexpr double largestStandardTextScale = 1.35;
};

} // namespace corvane
