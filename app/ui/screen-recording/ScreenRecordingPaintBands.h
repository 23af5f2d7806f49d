#pragma once

#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace corvane {

// Qt's raster engine hands a fill of about a hundred spans or more (an
// antialiased shape a few dozen pixel rows high, a translucent fill as many
// rows high) to its worker pool and waits for it: milliseconds on the main
// thread when those workers are busy scaling pictures or the machine is
// loaded. Drawn through clips at most 16 pixel rows high, each fill stays on
// the painting thread; every pixel is covered by exactly one band, so the
// picture is the same.
template <typename Draw> void paintInBands(QPainter& p, const QRectF& area, Draw&& draw)
{
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int rows = std::max(1, int(16 / std::max(ratio, qreal(1))));
    const QRect bounds = area.toAlignedRect();
    for (int top = bounds.top(); top <= bounds.bottom(); top += rows) {
        p.save();
        p.setClipRect(
            QRect(bounds.left(), top, bounds.width(), std::min(rows, bounds.bottom() + 1 - top)), Qt::IntersectClip);
        draw();
        p.restore();
    }
}

} // namespace corvane
