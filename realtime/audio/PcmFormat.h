#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace corvane {

// The stream description of captured linear PCM, with the field layout and
// flag values of Core Audio's, so rings compare formats the way the capture
// side reports them.
struct PcmFormat {
    static constexpr std::uint32_t linearPCM = 0x6c70636d; // 'lpcm'

    enum Flag : std::uint32_t {
        isFloat = 1u << 0,
        isBigEndian = 1u << 1,
        isSignedInteger = 1u << 2,
        isPacked = 1u << 3,
        isNonInterleaved = 1u << 5,
    };

    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    // Packed, little-endian linear PCM; one buffer per channel when planar.
    static PcmFormat float32(double sampleRate, std::uint32_t channels, bool planar);
    static PcmFormat int16(double sampleRate, std::uint32_t channels, bool planar);

    bool isPlanar() const { return (formatFlags & isNonInterleaved) != 0; }
    bool hasFloatSamples() const { return (formatFlags & isFloat) != 0; }
    // Buffers a list of this format holds: one per channel when planar.
    std::uint32_t bufferCount() const { return isPlanar() ? channelsPerFrame : 1; }
    // Channels interleaved in each of those buffers.
    std::uint32_t channelsPerBuffer() const { return isPlanar() ? 1 : channelsPerFrame; }

    // All eight fields; the sample rate compares exactly.
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// One run of samples: `channels` interleaved channels in `byteSize` bytes.
struct PcmChannelBuffer {
    std::uint32_t channels = 0;
    std::uint32_t byteSize = 0;
    void* data = nullptr;
};

// The buffers of one PCM buffer, as many as its format needs (at most 8).
struct PcmBufferList {
    static constexpr std::uint32_t maximumBuffers = 8;
    std::uint32_t bufferCount = 0;
    std::array<PcmChannelBuffer, maximumBuffers> buffers {};
};

// PCM audio of one format that owns its samples: room for `frameCapacity`
// frames in each of the format's buffers, `frameLength` of them in use.
class PcmBuffer {
public:
    // Nothing when the format has no buffers, more than 8, or no frame size.
    static std::unique_ptr<PcmBuffer> make(const PcmFormat& format, std::uint32_t frameCapacity);

    const PcmFormat& format() const { return m_format; }
    std::uint32_t frameCapacity() const { return m_capacity; }
    std::uint32_t frameLength() const { return m_length; }
    // Sets every buffer's byte size to match; clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    PcmBufferList& bufferList() { return m_list; }
    const PcmBufferList& bufferList() const { return m_list; }
    // Buffer `i`'s samples as floats or 16-bit integers; the format says which.
    float* floatData(std::uint32_t i) { return static_cast<float*>(m_list.buffers[i].data); }
    const float* floatData(std::uint32_t i) const { return static_cast<const float*>(m_list.buffers[i].data); }
    std::int16_t* int16Data(std::uint32_t i) { return static_cast<std::int16_t*>(m_list.buffers[i].data); }

private:
    PcmBuffer(const PcmFormat& format, std::uint32_t frameCapacity);

    PcmFormat m_format;
    std::uint32_t m_capacity;
    std::uint32_t m_length = 0;
    std::unique_ptr<std::byte[]> m_storage;
    PcmBufferList m_list;
};

} // namespace corvane
