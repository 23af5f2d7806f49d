/*
 * Works out the controls' size and position as plain arithmetic on rectangles, without touching a
 * window. frame runs its candidates through clamped in order of preference and takes the first
 * that fits the inset area and misses the anchor.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"

#include "platform/bundle/Bundle.h"

#include <algorithm>

namespace corvane {

QSizeF ScreenRecordingControlsPlacement::size(const QSizeF& content, bool recording)
{
    if (recording)
        return content;
    return QSizeF(std::max(content.width(), minimumWidth), std::max(content.height(), minimumHeight));
}

QPointF ScreenRecordingControlsPlacement::clamped(const QPointF& origin, const QSizeF& size, const QRectF& area)
{
    // With an area from 12 to 1908 and a width of 360, x ends at most at 1548. If the width
    // exceeds the area, the left edge wins.
    const double x = std::min(std::max(area.left(), area.right() - size.width()), std::max(area.left(), origin.x()));
    const double lowest = area.bottom() - size.height();
    // When too tall, lowest lies above the top and wins: an area from 12 to 112 and a height of
    // 150 give -38.
    const double y = std::max(std::min(origin.y(), lowest), std::min(area.top(), lowest));
    return QPointF(x, y);
}

QRectF ScreenRecordingControlsPlacement::frame(const QSizeF& size, const std::optional<QRectF>& anchor,
    const QPointF& current, const QRectF& availableGeometry)
{
    const QRectF v = availableGeometry.adjusted(inset, inset, -inset, -inset);
    const double w = size.width();
    const double h = size.height();
    if (!anchor)
        return QRectF(clamped(current, size, v), size);
    const QRectF& a = *anchor;
    const QPointF candidates[] = {
        { a.center().x() - w / 2, a.bottom() + inset }, // below
        { a.center().x() - w / 2, a.top() - h - inset }, // above
        { a.right() + inset, a.center().y() - h / 2 }, // right
        { a.left() - w - inset, a.center().y() - h / 2 }, // left
        { v.right() - w, v.top() }, // top right
        { v.left(), v.top() }, // top left
        { v.right() - w, v.bottom() - h }, // bottom right
        { v.left(), v.bottom() - h }, // bottom left
    };
    for (const QPointF& candidate : candidates) {
        // The test runs on the clamped frame, since clamping can push a candidate back over the
        // anchor. With the area ending at 1068, an anchor from 400 to 1000 and a height of 76,
        // below starts at 1012, is clamped to 992 and overlaps; above, at 312, is tried next.
        const QRectF placed(clamped(candidate, size, v), size);
        if (v.contains(placed) && !placed.intersects(a))
            return placed;
    }
    return QRectF(clamped(candidates[4], size, v), size);
}

QString appDisplayName(const Bundle& bundle)
{
    const QString name = bundle.infoString(QStringLiteral("CFBundleDisplayName")).value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Corvane") : name;
}

} // namespace corvane
