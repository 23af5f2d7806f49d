#pragma once

#include "app/look/Theme.h"

#include <QPalette>
#include <QWidget>

#include <functional>

namespace corvane {

// Keeps the window colour of `widget`'s palette, which its children inherit,
// the colour it paints behind them in the current theme. Web pages take it
// as their background: see-through, they would be composed above every other
// widget of the window.
inline void keepWindowColour(QWidget* widget, std::function<QColor(ColorScheme)> colour)
{
    const auto apply = [widget, colour = std::move(colour)] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour(Theme::shared().colorScheme()));
        widget->setPalette(palette);
    };
    apply();
    QObject::connect(&Theme::shared(), &Theme::changed, widget, apply);
}

} // namespace corvane
