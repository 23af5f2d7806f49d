#pragma once

#include "platform/x11/ScreenCaptureSource.h"

#include <QByteArray>

#include <memory>

namespace corvane {

// Captures an area of the X11 root window: the area read through MIT-SHM
// on a thread of its own, paced by the steady clock; the pointer drawn in
// from XFixes; scaled to the pixel size by swscale. Only the rows the server
// drew on since a buffer was last filled are read into it again (DAMAGE),
// and a tick with nothing drawn and the pointer unmoved reads nothing. A
// frame goes on only when its pixels differ from the last one delivered.
// The root window holds every window on the screen: windows cannot be left
// out of the picture without compositing them one by one, which this source
// does not do.
class X11ScreenCapture final : public ScreenCaptureSource {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11ScreenCapture(QByteArray displayName = {});
    ~X11ScreenCapture() override;
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    void open() override;
    void start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop) override;
    void stop() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
