/*
 * Paints an opaque rounded fill, then a translucent border over its edge, and gives the painter
 * back as it came.
 */
#include "app/ui/note/NotePanelSurface.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

void paintNotePanelSurface(QPainter& painter, const QRectF& rect, qreal cornerRadius, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor fill = dark ? QColor::fromRgbF(0.12f, 0.125f, 0.14f) : QColor(Qt::white);
    const QColor border = dark ? QColor::fromRgbF(1, 1, 1, 0.09f) : QColor::fromRgbF(0, 0, 0, 0.07f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide reaches 0.5 to either side, so a path 0.5 inside a 100-wide rect covers 0 to
    // 100.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

} // namespace corvane
