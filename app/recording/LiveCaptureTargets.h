#pragma once

#include "app/recording/AudioPCMBuffer.h"
#include "realtime/audio/RealtimeCaptureBuffer.h"

namespace corvane {

// Hands one of the writers' planar float buffers to a live capture ring as
// packed, non-interleaved 32-bit float, one buffer per channel; the ring
// copies it once. What the ring cannot hold (more frames or channels than
// its slots take) it refuses and marks as lost audio. Real-time safe.
bool writeLiveCapture(RealtimeCaptureBuffer& ring, const AudioPCMBuffer& buffer, double hostTime, double sampleTime);

} // namespace corvane
