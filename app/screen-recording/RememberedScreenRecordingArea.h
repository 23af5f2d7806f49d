#pragma once

#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"

#include <QByteArray>
#include <QRectF>

#include <cstdint>
#include <optional>

namespace corvane {

// The last area the user drew, as fractions of its screen: x and y measured
// from the screen's top left (y down, like every frame of the recorder), so
// an area remembered on one resolution lands on the same part of the screen
// at another. Stored as {"displayID": n, "normalizedRect": [[x, y], [w, h]]}.
struct RememberedScreenRecordingArea {
    // No area narrower or lower than this, in points.
    static constexpr double minimumSide = 16;

    std::uint32_t displayID = 0;
    QRectF normalizedRect;

    bool operator==(const RememberedScreenRecordingArea&) const = default;

    // `rect` in global coordinates, standardised and clipped to the screen;
    // nothing for a screen without a number or frame, or a clipped area
    // under 16 points on a side.
    static std::optional<RememberedScreenRecordingArea> fromScreenRect(
        const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect);
    // The area on `frame`, in global coordinates.
    QRectF rectOn(const QRectF& frame) const;

    QByteArray toJson() const;
    // Nothing unless both keys are there with values of their form.
    static std::optional<RememberedScreenRecordingArea> fromJson(const QByteArray& json);
};

} // namespace corvane
