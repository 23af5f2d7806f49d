/*
 * Holds planar float audio in one allocation, fills it from interleaved input and measures its
 * level.
 */
#include "app/recording/AudioPCMBuffer.h"

#include <algorithm>
#include <cmath>

namespace corvane {

// Negative sizes count as zero. With two channels and capacity 512, channel 1 starts at sample
// 512.
AudioPCMBuffer::AudioPCMBuffer(AudioStreamFormat format, int frameCapacity)
    : m_format(format)
    , m_capacity(std::max(frameCapacity, 0))
    , m_samples(size_t(std::max(format.channelCount, 0)) * size_t(m_capacity))
{
    for (int c = 0; c < format.channelCount; ++c)
        m_channels.push_back(m_samples.data() + size_t(c) * size_t(m_capacity));
}

void AudioPCMBuffer::setFrameLength(int frames) { m_length = std::clamp(frames, 0, m_capacity); }

bool AudioPCMBuffer::loadInterleaved(const float* samples, int frames)
{
    // Rejected before anything is written, so the old samples and length survive.
    if (frames < 0 || frames > m_capacity)
        return false;
    const int channels = channelCount();
    if (channels == 1) {
        std::copy_n(samples, frames, m_channels[0]);
    } else {
        for (int c = 0; c < channels; ++c) {
            float* out = m_channels[size_t(c)];
            // Starts at this channel's first sample and strides by the channel count: in stereo,
            // channel 1 reads 1, 3, 5.
            const float* in = samples + c;
            for (int i = 0; i < frames; ++i)
                out[i] = in[size_t(i) * size_t(channels)];
        }
    }
    m_length = frames;
    return true;
}

float leadingRMS(const float* samples, int frames)
{
    const int n = std::min(frames, 1024);
    // Null or empty input counts as silence, which also avoids dividing by zero.
    if (!samples || n <= 0)
        return 0;
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / float(n));
}

} // namespace corvane
