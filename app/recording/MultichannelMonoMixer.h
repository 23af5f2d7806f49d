#pragma once

#include "app/recording/AudioPCMBuffer.h"

#include <memory>
#include <vector>

namespace corvane {

// Turns buffers of a many-channel input into one channel: only channels that
// carry sound are summed, so the noise of idle inputs stays out, and a sum
// that would clip is scaled down. One thread at a time; no call allocates.
class MultichannelMonoMixer {
public:
    // Nothing unless `output` has exactly one channel, `input` at least one,
    // and `maxFrames` is above 0.
    static std::unique_ptr<MultichannelMonoMixer> make(
        const AudioStreamFormat& input, const AudioStreamFormat& output, int maxFrames);

    // The mix of `input` in the mixer's own output buffer (the same object on
    // every call, overwritten by the next), or nothing when the buffer has no
    // frames, more than `maxFrames()`, or another channel count.
    const AudioPCMBuffer* mix(const AudioPCMBuffer& input);

    int inputChannelCount() const { return m_inputChannelCount; }
    int maxFrames() const { return m_output.frameCapacity(); }
    // Levels of the latest call, one per input channel.
    const std::vector<float>& channelRMS() const { return m_channelRMS; }
    int lastActiveChannelCount() const { return m_lastActiveChannelCount; }

private:
    MultichannelMonoMixer(int inputChannels, const AudioStreamFormat& output, int maxFrames);

    int m_inputChannelCount;
    AudioPCMBuffer m_output;
    std::vector<float> m_channelRMS;
    int m_lastActiveChannelCount = 0;
};

} // namespace corvane
