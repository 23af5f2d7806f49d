#pragma once

#include "realtime/audio/PcmFormat.h"

#include <cstdint>
#include <exception>
#include <vector>

struct SwrContext;

namespace corvane {

// Converts one epoch of one capture source (a run of buffers in one format)
// to mono float at 16 kHz. It counts what the input is worth, so the epoch
// yields exactly round(input frames × 16000 ÷ rate) frames whatever the
// resampler's own pacing: `process` hands out at most the whole frames due so
// far, `finish` the rest.
class RealtimeAudioNormalizer {
public:
    class Failure : public std::exception {
    public:
        enum class Case { unsupportedFormat, conversionFailed, incompleteTail, outputLimit };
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

    static constexpr double outputRate = 16000;
    static constexpr double maximumExpectedFrames = 57600000;
    static constexpr std::size_t maximumPendingFrames = 131072;
    static constexpr int framesPerPass = 4096;
    static constexpr int maximumPasses = 32;

    // Throws unsupportedFormat for anything but packed little-endian linear
    // PCM of 16- or 32-bit samples, 1 to 8 channels.
    explicit RealtimeAudioNormalizer(const PcmFormat& inputFormat);
    ~RealtimeAudioNormalizer();
    RealtimeAudioNormalizer(const RealtimeAudioNormalizer&) = delete;
    RealtimeAudioNormalizer& operator=(const RealtimeAudioNormalizer&) = delete;

    const PcmFormat& inputFormat() const { return m_inputFormat; }

    // The frames due after `buffer`, which must be in the input format.
    std::vector<float> process(const PcmBuffer& buffer);
    // The rest of the epoch; afterwards the normalizer takes nothing.
    std::vector<float> finish();

    double expectedFrames() const { return m_expectedFrames; }
    std::int64_t emittedFrames() const { return m_emittedFrames; }

private:
    void convert(const PcmBuffer* buffer, bool endOfStream);
    std::vector<float> take(std::int64_t target);

    PcmFormat m_inputFormat;
    SwrContext* m_converter = nullptr;
    double m_expectedFrames = 0;
    std::vector<float> m_pending;
    std::int64_t m_emittedFrames = 0;
    bool m_finished = false;
};

} // namespace corvane
