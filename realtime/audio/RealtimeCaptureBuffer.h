#pragma once

#include "realtime/audio/RealtimeCaptureRing.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace corvane {

// The capture ring between a recording writer's audio thread and the live
// audio session. The writer is the producer; the session reads, closes and
// watches the ring through `ring()`.
class RealtimeCaptureBuffer {
public:
    class InitializationError : public std::exception {
    public:
        enum class Case { allocationFailed };
        Case kind() const { return Case::allocationFailed; }
        const char* what() const noexcept override { return "allocationFailed"; }
    };

    struct Status {
        bool incomplete = false;
        bool overflow = false;
        // A write is in progress this moment.
        bool producerActive = false;
        std::uint64_t copiedFrames = 0;
        std::uint64_t copiedBuffers = 0;
    };

    // Throws InitializationError when the limits are out of range or memory
    // runs out.
    RealtimeCaptureBuffer(std::uint32_t capacity, std::uint32_t maxFrames, std::uint32_t maxChannels);

    // Producer; real-time safe. True when the buffer was stored.
    bool write(const PcmFormat& format, const PcmBufferList& buffers, std::uint32_t frameCount, double hostTime,
        double sampleTime);
    bool write(const PcmBuffer& buffer, double hostTime, double sampleTime);
    void markIncomplete();
    // The next buffer opens a new epoch flagged as a discontinuity.
    void markDiscontinuity();
    Status status() const;

    RealtimeCaptureRing& ring() { return *m_storage; }
    const RealtimeCaptureRing& ring() const { return *m_storage; }

    // The host clock in seconds: the monotonic clock that stamps captured
    // audio and the moments the capture reports.
    static double currentHostTime();

private:
    const std::unique_ptr<RealtimeCaptureRing> m_storage;
};

} // namespace corvane
