#include "realtime/audio/PcmFormat.h"

namespace corvane {

namespace {

PcmFormat pcmFormatOf(double sampleRate, std::uint32_t channels, bool planar, std::uint32_t bits, std::uint32_t kind)
{
    PcmFormat format;
    format.sampleRate = sampleRate;
    format.formatID = PcmFormat::linearPCM;
    format.formatFlags = kind | PcmFormat::isPacked | (planar ? PcmFormat::isNonInterleaved : 0u);
    format.bytesPerFrame = bits / 8 * (planar ? 1 : channels);
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = bits;
    return format;
}

} // namespace

PcmFormat PcmFormat::float32(double sampleRate, std::uint32_t channels, bool planar)
{
    return pcmFormatOf(sampleRate, channels, planar, 32, isFloat);
}

PcmFormat PcmFormat::int16(double sampleRate, std::uint32_t channels, bool planar)
{
    return pcmFormatOf(sampleRate, channels, planar, 16, isSignedInteger);
}

std::unique_ptr<PcmBuffer> PcmBuffer::make(const PcmFormat& format, std::uint32_t frameCapacity)
{
    const std::uint32_t buffers = format.bufferCount();
    if (buffers == 0 || buffers > PcmBufferList::maximumBuffers || format.bytesPerFrame == 0)
        return nullptr;
    return std::unique_ptr<PcmBuffer>(new PcmBuffer(format, frameCapacity));
}

PcmBuffer::PcmBuffer(const PcmFormat& format, std::uint32_t frameCapacity)
    : m_format(format)
    , m_capacity(frameCapacity)
{
    const std::uint32_t buffers = format.bufferCount();
    const std::size_t perBuffer = std::size_t(format.bytesPerFrame) * frameCapacity;
    // Zeroed so a buffer read before it is filled is silence, not garbage.
    m_storage.reset(new std::byte[perBuffer * buffers + 1]());
    m_list.bufferCount = buffers;
    for (std::uint32_t i = 0; i < buffers; ++i) {
        m_list.buffers[i].channels = format.channelsPerBuffer();
        m_list.buffers[i].byteSize = 0;
        m_list.buffers[i].data = m_storage.get() + perBuffer * i;
    }
}

void PcmBuffer::setFrameLength(std::uint32_t frames)
{
    m_length = frames < m_capacity ? frames : m_capacity;
    for (std::uint32_t i = 0; i < m_list.bufferCount; ++i)
        m_list.buffers[i].byteSize = m_length * m_format.bytesPerFrame;
}

} // namespace corvane
