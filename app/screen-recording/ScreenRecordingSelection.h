#pragma once

#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"
#include "app/screen-recording/ScreenRecordingRegion.h"

#include <QRectF>

namespace corvane {

// A remembered area placed on a screen that exists now: what to capture, the
// area in global coordinates and the screen it lies on.
struct ScreenRecordingSelection {
    ScreenRecordingRegion region;
    QRectF rect;
    ScreenRecordingDisplayConfiguration screen;

    bool operator==(const ScreenRecordingSelection&) const = default;
};

} // namespace corvane
