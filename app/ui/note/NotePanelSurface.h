#pragma once

#include "app/look/Theme.h"

#include <QRectF>

class QPainter;

namespace corvane {

// The note page's panel surface: a rounded rectangle in the panel tint with a
// one-point border inside its edge. X11 gives no blur of what lies behind, so
// the tint is drawn solid.
void paintNotePanelSurface(QPainter& painter, const QRectF& rect, qreal cornerRadius, ColorScheme scheme);

} // namespace corvane
