#pragma once

#include <QRectF>

#include <cstdint>
#include <optional>

namespace corvane {

// The captured part of one display and the video's pixel size: even, at
// least 2, at most 3840 on the longer side.
struct ScreenRecordingRegion {
    std::uint32_t displayID = 0;
    QRectF sourceRect; // points, relative to the display's top left, y down
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    bool operator==(const ScreenRecordingRegion&) const = default;

    // `selection` and `displayFrame` in global logical coordinates (y down);
    // the selection may run backwards. Nothing when the visible part is
    // unusable.
    static std::optional<ScreenRecordingRegion> make(
        std::uint32_t displayID, const QRectF& selection, const QRectF& displayFrame, double scale);
};

} // namespace corvane
