#pragma once

#include "platform/session/PortalRequests.h"
#include "platform/wayland/ScreenCastPortal.h"
#include "platform/x11/ScreenCaptureSource.h"

#include <QDBusConnection>

#include <memory>

namespace corvane {

// Captures an area of a Wayland session's screen: the monitor granted
// through the ScreenCast portal (asked once, its restore token kept in
// `tokens`), streamed by PipeWire into shared memory on PipeWire's own
// thread, the area cropped out and scaled to the pixel size. The compositor
// sends a frame only when the monitor's picture changed, and one showing
// the same area as the last one delivered goes no further. A cancelled or
// refused prompt is `declined`; a desktop without the portal `unavailable`.
class PortalScreenCapture final : public ScreenCaptureSource {
public:
    // How long the desktop's prompt may stay unanswered.
    static constexpr int promptTimeoutMs = PortalRequests::kScreenCastPromptMs;

    PortalScreenCapture(QDBusConnection bus, PortalTokenStore tokens);
    ~PortalScreenCapture() override;
    PortalScreenCapture(const PortalScreenCapture&) = delete;
    PortalScreenCapture& operator=(const PortalScreenCapture&) = delete;

    void open() override;
    void start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop) override;
    void stop() override;

    // The granted monitor's stream, after open.
    ScreenCastStream stream() const;

    // After open: the whole granted monitor once, `pixelSize` big, from the
    // first frame the compositor sends; the cast ends with it. Null when no
    // frame came within `timeoutMs` or the stream failed. Blocks.
    QImage picture(const QSize& pixelSize, int timeoutMs);

    // Whether the area `configuration` names is on the granted monitor.
    static bool onSharedMonitor(const ScreenCaptureConfiguration& configuration, const ScreenCastStream& granted);
    // Where that area is in a frame of the stream, `pixels` big.
    static QRect cropInFrame(
        const ScreenCaptureConfiguration& configuration, const ScreenCastStream& granted, const QSize& pixels);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace corvane
