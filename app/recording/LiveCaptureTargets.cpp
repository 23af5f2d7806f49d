/*
 * Describes each channel of a planar buffer as its own entry in a buffer list, without copying
 * samples, and passes the list to the ring.
 */
#include "app/recording/LiveCaptureTargets.h"

namespace corvane {

bool writeLiveCapture(RealtimeCaptureBuffer& ring, const AudioPCMBuffer& buffer, double hostTime, double sampleTime)
{
    const int channels = buffer.channelCount();
    const int frames = buffer.frameLength();
    if (channels < 1 || channels > int(PcmBufferList::maximumBuffers) || frames < 0) {
        ring.markIncomplete();
        return false;
    }
    const PcmFormat format = PcmFormat::float32(buffer.format().sampleRate, std::uint32_t(channels), true);
    PcmBufferList list;
    // The count was checked above, as it indexes list.buffers here. For 480 frames each entry
    // spans 480 * 4 = 1920 bytes.
    list.bufferCount = std::uint32_t(channels);
    for (int c = 0; c < channels; ++c)
        // The ring only reads from the list.
        list.buffers[std::size_t(c)] = { 1, std::uint32_t(frames) * 4, const_cast<float*>(buffer.channel(c)) };
    return ring.write(format, list, std::uint32_t(frames), hostTime, sampleTime);
}

} // namespace corvane
