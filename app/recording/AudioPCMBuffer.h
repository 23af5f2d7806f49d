#pragma once

#include "platform/audio/AudioSystem.h"

#include <vector>

namespace corvane {

// Planar 32-bit float samples of one format: one contiguous run per channel,
// allocated once for `frameCapacity` frames.
class AudioPCMBuffer {
public:
    AudioPCMBuffer(AudioStreamFormat format, int frameCapacity);
    // A copy would keep pointing into the original's samples; a move carries
    // the storage, so the channel pointers stay valid.
    AudioPCMBuffer(const AudioPCMBuffer&) = delete;
    AudioPCMBuffer& operator=(const AudioPCMBuffer&) = delete;
    AudioPCMBuffer(AudioPCMBuffer&&) noexcept = default;
    AudioPCMBuffer& operator=(AudioPCMBuffer&&) noexcept = default;

    const AudioStreamFormat& format() const { return m_format; }
    int channelCount() const { return m_format.channelCount; }
    int frameCapacity() const { return m_capacity; }
    int frameLength() const { return m_length; }
    // Clamped to the capacity.
    void setFrameLength(int frames);

    float* channel(int c) { return m_channels[size_t(c)]; }
    const float* channel(int c) const { return m_channels[size_t(c)]; }
    const float* const* channels() const { return m_channels.data(); }

    // Spreads `frames` interleaved frames of this buffer's channel count over
    // the channels; false (and nothing copied) when they do not fit.
    bool loadInterleaved(const float* samples, int frames);

private:
    AudioStreamFormat m_format;
    int m_capacity;
    int m_length = 0;
    std::vector<float> m_samples;
    std::vector<float*> m_channels;
};

// Root mean square of the first min(frames, 1024) samples: the level
// measure of the capture path, cheap whatever the buffer size.
float leadingRMS(const float* samples, int frames);

} // namespace corvane
