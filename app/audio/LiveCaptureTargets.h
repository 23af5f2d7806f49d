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

// The live transcription of one meeting recording as the capture engine sees
// it: the two buffers it copies audio into, and the moments capture began and
// ended, in host-clock seconds. Main thread.
class LiveCaptureSession : public LiveSessionControl {
public:
    virtual LiveCaptureBuffer* systemCapture() = 0;
    virtual LiveCaptureBuffer* microphoneCapture() = 0;
    // Keeps the first finite, non-negative origin.
    virtual void beginCapture(double hostTime) = 0;
    virtual void endCapture(double hostTime) = 0;
};

} // namespace corvane
