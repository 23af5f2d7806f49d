#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace corvane::FocusRing {

// The ring a painted control draws while it holds a focus the keyboard gave
// it (Tab or Backtab): a click, or focus set by the program, shows none. The
// ring stays when the window or a popup takes the focus away and gives it
// back, and goes at the next click on the control.

// Starts following how `widget` gets its focus; once per widget, from its
// constructor.
void track(QWidget* widget);
// For a control the style draws (a tool button, a flat push button, a combo
// box): follows it as `track` does and draws the ring over what the style
// drew, on its whole rectangle with corners of `radius` (`capsule`: half
// its height).
constexpr qreal capsule = -1;
void attach(QWidget* widget, qreal radius = 6);
// Whether `widget` has the focus now and the keyboard gave it.
bool shows(const QWidget* widget);
// Draws the ring, when it shows, on the edge of `rect` (in the widget's
// coordinates) with corners of `radius`: the accent colour, 2 points wide,
// with a line of the window's colour as wide inside it so that it stands out
// on a fill of any colour, the accent's too.
void paint(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius);
// The same on the widget's whole rectangle, for a capsule shape.
void paintCapsule(QPainter& painter, const QWidget* widget);
// Draws the ring whether or not `widget` shows it, for a control that shows
// the focus of another one (a list's current row).
void paintAlways(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius);

// The ring's colour on a background of `background`: the accent, made darker
// (on a light background) or lighter (on a dark one) where it would stand out
// by less than `minimumContrast` from the background or from a selected or
// hovered control's fill on it (`raisedFill`).
QColor color(const QColor& accent, const QColor& background);
constexpr double minimumContrast = 3.0;
// The background with the most a control lays over it: the label colour at
// this opacity.
constexpr double raisedFillOpacity = 0.25;
QColor raisedFill(const QColor& background);
// The ring's colour where `widget` stands.
QColor ringColor(const QWidget* widget);
// The contrast ratio of two colours (relative luminance, 1 to 21).
double contrast(const QColor& a, const QColor& b);

constexpr qreal width = 2;
constexpr qreal gapWidth = 2;

} // namespace corvane::FocusRing
