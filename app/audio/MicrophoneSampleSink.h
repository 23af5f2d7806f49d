#pragma once

#include "app/recording/AudioPCMBuffer.h"

namespace corvane {

// Takes the audio a recording writes to its file as it is written, for work
// that should not wait for the file (recognising a dictation while it is
// spoken). Called on the capture thread: it must never wait.
class MicrophoneSampleSink {
public:
    virtual ~MicrophoneSampleSink() = default;
    virtual void receive(const AudioPCMBuffer& buffer) = 0;
};

} // namespace corvane
