#pragma once

#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"

#include <QRectF>

namespace corvane {

// The dashed line around the area being recorded, as the coordinator drives it.
class ScreenRecordingAreaBorderHost {
public:
    virtual ~ScreenRecordingAreaBorderHost() = default;
    // `rect` in global coordinates on `screen`.
    virtual void show(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect) = 0;
    virtual void hide() = 0;
};

} // namespace corvane
