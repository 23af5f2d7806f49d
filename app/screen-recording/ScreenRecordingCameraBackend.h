#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"

#include <QObject>

#include <functional>
#include <memory>

class QVideoSink;

namespace corvane {

// One camera opened for the bubble: Qt Multimedia in the program, a fake in
// tests. Used on the thread that made it.
class ScreenRecordingCameraBackend : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<ScreenRecordingCameraBackend>()>;
    using QObject::QObject;

    // Where the frames go; the bubble shows it.
    virtual QVideoSink* videoSink() const = 0;
    // Opens the device as the capture input, in a format near 1280 x 720
    // when it has one; false when the device cannot be opened.
    virtual bool open(const CaptureDevice& device) = 0;
    // Starts the camera and calls `done` once with whether it runs.
    virtual void start(std::function<void(bool running)> done) = 0;
    virtual bool isRunning() const = 0;
    // Stops the camera and releases the input.
    virtual void close() = 0;

Q_SIGNALS:
    // The system reported a failure of the open camera.
    void failed(corvane::ScreenRecordingCameraError::Case error);
};

} // namespace corvane
