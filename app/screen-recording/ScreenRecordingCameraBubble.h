#pragma once

#include "app/screen-recording/ScreenRecordingCameraSize.h"

#include <QRectF>

#include <functional>
#include <memory>

class QVideoSink;

namespace corvane {

// The floating camera bubble of a recording. The window itself lives with
// the interface; the camera controller only drives it through this.
class ScreenRecordingCameraBubble {
public:
    using Factory = std::function<std::unique_ptr<ScreenRecordingCameraBubble>(
        QVideoSink* sink, ScreenRecordingCameraSize size, const QRectF& captureRect)>;

    virtual ~ScreenRecordingCameraBubble() = default;

    // Shows the bubble without taking the focus.
    virtual void present() = 0;
    // Hides it at once.
    virtual void orderOut() = 0;
    virtual void applySize(ScreenRecordingCameraSize size) = 0;
    // Clears the move handler, detaches the preview from the sink and closes.
    virtual void close() = 0;

    // What the application installs at start-up; until then bubbles are inert.
    static void installFactory(Factory factory);
    static Factory installedFactory();
};

} // namespace corvane
