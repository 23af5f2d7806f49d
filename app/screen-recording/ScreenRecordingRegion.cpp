/*
 * Turns a selection, possibly dragged backwards, into a rectangle relative to its display and an
 * even pixel size for the video. Bad numbers, an empty overlap and a result under two pixels on a
 * side all give nothing.
 */
#include "app/screen-recording/ScreenRecordingRegion.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

std::optional<ScreenRecordingRegion> ScreenRecordingRegion::make(
    std::uint32_t displayID, const QRectF& selection, const QRectF& displayFrame, double scale)
{
    if (!finite(selection) || !finite(displayFrame) || !std::isfinite(scale) || !(scale > 0) || displayFrame.isEmpty())
        return std::nullopt;
    const QRectF visible = selection.normalized().intersected(displayFrame);
    if (visible.isNull() || visible.isEmpty())
        return std::nullopt;

    double width = visible.width() * scale;
    double height = visible.height() * scale;
    if (!std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    // Only ever shrinks, and by one factor for both sides: 2560 x 1440 points at scale 2 are 5120
    // x 2880 pixels, the factor is 0.75, and 3840 x 2160 comes out.
    const double factor = std::min(3840.0 / std::max(width, height), 1.0);
    const auto flooredWidth = std::int64_t(std::floor(width * factor));
    const auto flooredHeight = std::int64_t(std::floor(height * factor));
    // Tested before the odd pixel is taken off below, so 3 becomes 2 and 1 cannot become 0.
    if (flooredWidth < 2 || flooredHeight < 2)
        return std::nullopt;

    // Y already runs down from the display's top edge, as X11 captures it.
    return ScreenRecordingRegion {displayID,
        QRectF(visible.x() - displayFrame.x(), visible.y() - displayFrame.y(), visible.width(), visible.height()),
        flooredWidth - flooredWidth % 2, flooredHeight - flooredHeight % 2};
}

} // namespace corvane
