#pragma once

namespace corvane {

// The machine's monotonic time in seconds, which stamps captured audio for
// live transcription; one clock for the meeting capture and its readers.
class HostClock {
public:
    virtual ~HostClock() = default;
    virtual double now() const = 0;

    static const HostClock& system();
};

} // namespace corvane
