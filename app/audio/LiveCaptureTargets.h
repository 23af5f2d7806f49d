#pragma once

#include "app/audio/AudioPCMBuffer.h"

namespace corvane {

// What a meeting capture hands to live transcription for one track: a copy
// of every buffer, and notice of missing audio and of a new writer. Every
// call comes from the track's audio thread and must never wait.
class LiveCaptureBuffer {
public:
    virtual ~LiveCaptureBuffer() = default;
    // False when the buffer was not copied (the buffer then marks itself incomplete).
    virtual bool append(const AudioPCMBuffer& buffer, double hostTime, double sampleTime) = 0;
    virtual void markIncomplete() = 0;
    virtual void noteWriterLoss() = 0;
};

// The flags a meeting capture sets on the live-transcription session it feeds.
class LiveSessionControl {
public:
    virtual ~LiveSessionControl() = default;
    virtual void markWriterLoss() = 0;
    virtual void markTimelineUnresolved() = 0;
};

} // namespace corvane
