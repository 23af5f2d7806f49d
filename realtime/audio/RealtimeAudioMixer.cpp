#include "realtime/audio/RealtimeAudioMixer.h"

#include <algorithm>
#include <cmath>

namespace corvane {

const char* RealtimeAudioMixer::Failure::what() const noexcept
{
    switch (m_case) {
    case Case::lateAudio:
        return "lateAudio";
    case Case::overlap:
        return "overlap";
    case Case::windowOverflow:
        return "windowOverflow";
    case Case::invalidTimeline:
        return "invalidTimeline";
    }
    return "";
}

RealtimeAudioMixer::RealtimeAudioMixer()
    : m_samples(windowFrames, 0.0f)
    , m_occupancy(windowFrames, 0)
{
}

void RealtimeAudioMixer::add(const float* samples, std::size_t count, std::int64_t start, std::uint8_t bit, float gain)
{
    using Case = Failure::Case;
    if (start > maximumStart || count > std::size_t(windowFrames) || (bit != 1 && bit != 2))
        throw Failure(Case::invalidTimeline);
    if (start < m_cursor)
        throw Failure(Case::lateAudio);
    const std::int64_t n = std::int64_t(count);
    if (start + n - m_cursor > windowFrames)
        throw Failure(Case::windowOverflow);
    std::size_t index = std::size_t(start % windowFrames);
    for (std::int64_t t = 0; t < n; ++t) {
        if (m_occupancy[index] & bit)
            throw Failure(Case::overlap);
        const float x = samples[t];
        m_samples[index] += std::isfinite(x) ? gain * x : 0.0f;
        m_occupancy[index] |= bit;
        if (++index == std::size_t(windowFrames))
            index = 0;
    }
    m_latestAudioFrame = std::max(m_latestAudioFrame, start + n);
}

std::vector<float> RealtimeAudioMixer::drain(std::int64_t target)
{
    const std::int64_t n = std::min(target - m_cursor, drainFrames);
    if (n <= 0)
        return {};
    std::vector<float> out(static_cast<std::size_t>(n));
    std::size_t index = std::size_t(m_cursor % windowFrames);
    for (std::int64_t i = 0; i < n; ++i) {
        out[std::size_t(i)] = m_samples[index];
        m_samples[index] = 0;
        m_occupancy[index] = 0;
        if (++index == std::size_t(windowFrames))
            index = 0;
    }
    m_cursor += n;
    return out;
}

void encodeWireSamples(const float* samples, std::size_t count, char* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        long value = 0;
        if (std::isfinite(x)) {
            const double v = x < 1 ? double(std::max(x, -1.0f)) * 32768.0 : 32768.0;
            value = std::clamp(std::lround(v), -32768L, 32767L);
        }
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        out[2 * i] = char(bits & 0xff);
        out[2 * i + 1] = char(bits >> 8);
    }
}

} // namespace corvane
