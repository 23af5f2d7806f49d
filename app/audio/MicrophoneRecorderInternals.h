#pragma once

// What the parts of MicrophoneRecorder share: the capture engine it starts,
// feeds from and retires. Internal to audio.

#include "app/audio/MicrophoneRecorder.h"
#include "app/recording/AudioPCMBuffer.h"
#include "platform/audio/AudioSystem.h"

#include <memory>

namespace corvane {

// A capture stream standing in for the capture engine, with the capture
// thread's own scratch buffer.
struct MicrophoneRecorder::CaptureEngine {
    std::shared_ptr<AudioCaptureStream> stream;
    AudioStreamFormat inputFormat;
    std::unique_ptr<AudioPCMBuffer> scratch; // capture thread only

    bool isRunning() const { return stream && stream->isRunning(); }
};

} // namespace corvane
