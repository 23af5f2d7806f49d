#include "app/audio/HostClock.h"

#include "realtime/audio/RealtimeCaptureBuffer.h"

namespace corvane {

namespace {

// The capture rings' own clock, so the moments the capture reports and the
// arrival stamps of its buffers are on one timeline.
class MonotonicHostClock final : public HostClock {
public:
    double now() const override { return RealtimeCaptureBuffer::currentHostTime(); }
};

} // namespace

const HostClock& HostClock::system()
{
    static const MonotonicHostClock clock;
    return clock;
}

} // namespace corvane
