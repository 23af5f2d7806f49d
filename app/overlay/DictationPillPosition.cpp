/*
 * Converts between the panel's top-left corner on screen and a stored offset measured from the
 * bottom left of the available area. Since y grows downwards on screen and upwards in the stored
 * form, both directions go through the area's bottom edge and the panel's height.
 */
#include "app/overlay/DictationPillPosition.h"

#include "app/overlay/StoredOverlayPlace.h"

#include <cmath>

namespace corvane::DictationPillPosition {

using StoredOverlayPlace::clampOffset;
using StoredOverlayPlace::number;

QPoint restore(const QRect& available, const QSize& panel, const std::optional<QVariantMap>& stored)
{
    const double width = available.width();
    const double height = available.height();
    // Computed by hand because QRect::bottom() is one less than y plus height.
    const double bottom = available.y() + height;
    if (stored) {
        const auto x = number(*stored, "x");
        const auto y = number(*stored, "y");
        const auto sw = number(*stored, "sw");
        const auto sh = number(*stored, "sh");
        // A missing number, a non-positive size or an area that differs by 2 or more falls through
        // to the default place.
        if (x && y && sw && sh && *sw > 0 && *sh > 0 && std::abs(width - *sw) < 2 && std::abs(height - *sh) < 2) {
            const double left = available.x() + clampOffset(*x, width, panel.width());
            const double up = clampOffset(*y, height, panel.height());
            return QPoint(int(std::lround(left)), int(std::lround(bottom - panel.height() - up)));
        }
    }
    // With an area of 1920 by 1040 at the origin and a panel of 200 by 40, this gives x 860 and y
    // 984.
    const double left = available.x() + width / 2 - panel.width() / 2.0;
    return QPoint(int(std::lround(left)), int(std::lround(bottom - bottomMargin - panel.height())));
}

std::optional<QVariantMap> save(const QRect& available, const QPoint& topLeft, const QSize& panel)
{
    if (available.width() <= 0 || available.height() <= 0)
        return std::nullopt;
    const double bottom = available.y() + double(available.height());
    return QVariantMap {
        { QStringLiteral("x"), double(topLeft.x() - available.x()) },
        { QStringLiteral("y"), bottom - (topLeft.y() + panel.height()) },
        { QStringLiteral("sw"), double(available.width()) },
        { QStringLiteral("sh"), double(available.height()) },
    };
}

} // namespace corvane::DictationPillPosition
