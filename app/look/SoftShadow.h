#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace corvane {

// A soft shadow of a rounded rectangle: its coverage blurred to roughly a
// Gaussian of `sigma` (three box passes), tinted `color`, painted into
// `painter` in device pixels. Made on the CPU once per call, so callers keep
// the result rather than painting it on every frame.
void paintSoftShadow(QPainter& painter, const QRect& rect, qreal cornerRadius, qreal sigma, const QColor& color);

} // namespace corvane
