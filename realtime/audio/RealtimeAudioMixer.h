#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace corvane {

// A window of 48,000 frames (3 s at 16 kHz) on the live output timeline into
// which the sources add their normalized audio at the frames the session
// computes; drained from the front in pieces of at most 1,600 frames. Each
// source owns one bit of a frame's occupancy, so a source that writes a frame
// twice is caught.
class RealtimeAudioMixer {
public:
    class Failure : public std::exception {
    public:
        enum class Case { lateAudio, overlap, windowOverflow, invalidTimeline };
        explicit Failure(Case c)
            : m_case(c)
        {
        }
        Case kind() const { return m_case; }
        const char* what() const noexcept override;
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    static constexpr std::int64_t windowFrames = 48000;
    static constexpr std::int64_t maximumStart = 57600000;
    static constexpr std::int64_t drainFrames = 1600;

    RealtimeAudioMixer();

    // Adds `gain` × each sample (non-finite ones count as 0) at frames
    // start, start + 1, ... for source `bit` (1 or 2).
    void add(const float* samples, std::size_t count, std::int64_t start, std::uint8_t bit, float gain);
    void add(const std::vector<float>& samples, std::int64_t start, std::uint8_t bit, float gain)
    {
        add(samples.data(), samples.size(), start, bit, gain);
    }
    // Up to 1,600 frames from the cursor toward `target`; silence where no
    // source wrote.
    std::vector<float> drain(std::int64_t target);

    std::int64_t cursor() const { return m_cursor; }
    std::int64_t latestAudioFrame() const { return m_latestAudioFrame; }

private:
    std::vector<float> m_samples;
    std::vector<std::uint8_t> m_occupancy;
    std::int64_t m_cursor = 0;
    std::int64_t m_latestAudioFrame = 0;
};

// Writes `count` samples as signed 16-bit little-endian integers into `out`
// (2 bytes each): full scale is 32768, halves round away from zero, values
// beyond full scale clip and non-finite ones become 0.
void encodeWireSamples(const float* samples, std::size_t count, char* out);

} // namespace corvane
