#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// One piece of microphone audio: mono samples at 48 kHz, and the steady-clock
// time (nanoseconds) of its first sample.
struct ScreenRecordingMicrophoneBuffer {
    std::vector<float> samples;
    std::int64_t timeNs = 0;
};

// The screen recording's microphone, used on the sample writer's thread:
// made, started, stopped and destroyed there, its handlers called there.
class ScreenRecordingMicrophoneInput {
public:
    using BufferHandler = std::function<void(ScreenRecordingMicrophoneBuffer buffer)>;
    // The device failed or went away; called at most once.
    using InterruptionHandler = std::function<void()>;
    using Factory = std::function<std::unique_ptr<ScreenRecordingMicrophoneInput>(const CaptureDevice& device)>;

    virtual ~ScreenRecordingMicrophoneInput() = default;
    // Throws ScreenAreaRecordingError microphoneFailed when the device does
    // not run.
    virtual void start(BufferHandler onBuffer, InterruptionHandler onInterruption) = 0;
    // No handler runs afterwards.
    virtual void stop() = 0;
};

} // namespace corvane
