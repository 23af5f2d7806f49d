#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace corvane {

class Bundle;

// Where the floating controls go, in Qt's global coordinates (y down): next
// to the recorded area, never over it while there is room, inside the
// screen's free area inset by 12. Without room anywhere the controls sit at
// the top right corner over the area, where an X11 screen grab records them.
struct ScreenRecordingControlsPlacement {
    static constexpr double inset = 12;
    static constexpr double minimumWidth = 360;
    static constexpr double minimumHeight = 76;

    // At least 360 × 76, except the recording capsule, which keeps its own size.
    static QSizeF size(const QSizeF& content, bool recording);
    // Keeps a rectangle of `size` inside `area`; when it is too large, its
    // left and bottom edges meet the area's.
    static QPointF clamped(const QPointF& origin, const QSizeF& size, const QRectF& area);
    // The frame for content of `size`: beside `anchor` (below, above, right,
    // left, then the area's corners: top right, top left, bottom right,
    // bottom left), or at `current` when there is no anchor.
    static QRectF frame(const QSizeF& size, const std::optional<QRectF>& anchor, const QPointF& current,
        const QRectF& availableGeometry);
};

// The name the guides show: the bundle's "CFBundleDisplayName", trimmed;
// "Corvane" when missing or blank.
QString appDisplayName(const Bundle& bundle);

} // namespace corvane
