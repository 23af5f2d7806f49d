#include "app/audio/HostClock.h"

#include <time.h>

namespace corvane {

namespace {

class MonotonicHostClock final : public HostClock {
public:
    double now() const override
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

} // namespace

const HostClock& HostClock::system()
{
    static const MonotonicHostClock clock;
    return clock;
}

} // namespace corvane
