/*
 * Mixes in three passes over one preallocated buffer: measure each channel's level, add up the
 * channels loud enough next to the loudest, then scale the sum if it exceeds full range. make
 * checks the formats, so mix only has to check each buffer against them.
 */
#include "app/recording/MultichannelMonoMixer.h"

#include <algorithm>
#include <cmath>

namespace corvane {

std::unique_ptr<MultichannelMonoMixer> MultichannelMonoMixer::make(
    const AudioStreamFormat& input, const AudioStreamFormat& output, int maxFrames)
{
    if (output.channelCount != 1 || input.channelCount < 1 || maxFrames <= 0)
        return nullptr;
    return std::unique_ptr<MultichannelMonoMixer>(new MultichannelMonoMixer(input.channelCount, output, maxFrames));
}

MultichannelMonoMixer::MultichannelMonoMixer(int inputChannels, const AudioStreamFormat& output, int maxFrames)
    : m_inputChannelCount(inputChannels)
    , m_output(output, maxFrames)
    , m_channelRMS(size_t(inputChannels), 0.0f)
{
}

const AudioPCMBuffer* MultichannelMonoMixer::mix(const AudioPCMBuffer& input)
{
    const int n = input.frameLength();
    if (n == 0 || n > m_output.frameCapacity() || input.channelCount() != m_inputChannelCount)
        return nullptr;

    float peakLevel = 0;
    for (int c = 0; c < m_inputChannelCount; ++c) {
        m_channelRMS[size_t(c)] = leadingRMS(input.channel(c), n);
        peakLevel = std::max(peakLevel, m_channelRMS[size_t(c)]);
    }

    float* out = m_output.channel(0);
    std::fill_n(out, n, 0.0f);
    int active = 0;
    // In silence the threshold below would be 0 and let every channel count as active.
    if (peakLevel > 0) {
        for (int c = 0; c < m_inputChannelCount; ++c) {
            // With levels 0.5, 0.04 and 0.3 the threshold is 0.05, so the second channel is left
            // out.
            if (m_channelRMS[size_t(c)] < 0.1f * peakLevel)
                continue;
            const float* in = input.channel(c);
            for (int i = 0; i < n; ++i)
                out[i] += in[i];
            ++active;
        }
    }
    m_lastActiveChannelCount = active;

    float peak = 0;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(out[i]));
    if (peak > 1.0f) {
        // A peak of 1.6 gives a scale of 0.625, bringing that sample to 1.0.
        const float scale = 1.0f / peak;
        for (int i = 0; i < n; ++i)
            out[i] *= scale;
    }
    m_output.setFrameLength(n);
    return &m_output;
}

} // namespace corvane
