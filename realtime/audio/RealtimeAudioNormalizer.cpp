#include "realtime/audio/RealtimeAudioNormalizer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace corvane {

namespace {

// The resampler's settings for speech on its way to a recogniser: a
// 16-tap-per-side windowed sinc with 1024 interpolated phases keeps the
// pass band flat to 7.3 kHz and the images below -80 dB, at a quarter of
// the cost of the library's high-quality defaults, which buys nothing a
// 16 kHz recogniser can hear. This is what "medium" means here.
constexpr int kNormalizerFilterSize = 16;
constexpr int kNormalizerPhaseShift = 10;
constexpr double kNormalizerCutoff = 0.91;

bool normalizerSampleFormat(const PcmFormat& format, AVSampleFormat& out)
{
    const std::uint32_t flags = format.formatFlags;
    if (format.formatID != PcmFormat::linearPCM || !(flags & PcmFormat::isPacked) || (flags & PcmFormat::isBigEndian))
        return false;
    if (!std::isfinite(format.sampleRate) || format.sampleRate < 1 || format.sampleRate > 1e6)
        return false;
    if (format.channelsPerFrame < 1 || format.channelsPerFrame > PcmBufferList::maximumBuffers)
        return false;
    const bool planar = format.isPlanar();
    if (format.bytesPerFrame != format.bitsPerChannel / 8 * (planar ? 1 : format.channelsPerFrame))
        return false;
    if ((flags & PcmFormat::isFloat) && format.bitsPerChannel == 32)
        out = planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    else if ((flags & PcmFormat::isFloat) || !(flags & PcmFormat::isSignedInteger))
        return false;
    else if (format.bitsPerChannel == 16)
        out = planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    else if (format.bitsPerChannel == 32)
        out = planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    else
        return false;
    return true;
}

} // namespace

const char* RealtimeAudioNormalizer::Failure::what() const noexcept
{
    switch (m_case) {
    case Case::unsupportedFormat:
        return "unsupportedFormat";
    case Case::conversionFailed:
        return "conversionFailed";
    case Case::incompleteTail:
        return "incompleteTail";
    case Case::outputLimit:
        return "outputLimit";
    }
    return "";
}

RealtimeAudioNormalizer::RealtimeAudioNormalizer(const PcmFormat& inputFormat)
    : m_inputFormat(inputFormat)
{
    using Case = Failure::Case;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    if (!normalizerSampleFormat(inputFormat, sampleFormat))
        throw Failure(Case::unsupportedFormat);
    const int channels = int(inputFormat.channelsPerFrame);
    AVChannelLayout inLayout {};
    AVChannelLayout outLayout {};
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, 1);
    // The rate is taken to the nearest hertz; the frame accounting uses the
    // exact one, so a fractional rate costs no frames.
    const int inRate = int(std::lround(inputFormat.sampleRate));
    int status = swr_alloc_set_opts2(
        &m_converter, &outLayout, AV_SAMPLE_FMT_FLT, int(outputRate), &inLayout, sampleFormat, inRate, 0, nullptr);
    if (status >= 0) {
        av_opt_set_int(m_converter, "filter_size", kNormalizerFilterSize, 0);
        av_opt_set_int(m_converter, "phase_shift", kNormalizerPhaseShift, 0);
        av_opt_set_int(m_converter, "linear_interp", 1, 0);
        av_opt_set_double(m_converter, "cutoff", kNormalizerCutoff, 0);
        // Every channel counts alike in the mono mix, so full scale stays
        // full scale whatever the speaker layout.
        if (channels > 1) {
            std::vector<double> matrix(std::size_t(channels), 1.0 / channels);
            status = swr_set_matrix(m_converter, matrix.data(), channels);
        }
    }
    if (status >= 0)
        status = swr_init(m_converter);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (status < 0) {
        swr_free(&m_converter);
        throw Failure(Case::unsupportedFormat);
    }
    m_pending.reserve(16896);
}

RealtimeAudioNormalizer::~RealtimeAudioNormalizer() { swr_free(&m_converter); }

std::vector<float> RealtimeAudioNormalizer::process(const PcmBuffer& buffer)
{
    if (m_finished || !(buffer.format() == m_inputFormat))
        throw Failure(Failure::Case::unsupportedFormat);
    m_expectedFrames += double(buffer.frameLength()) * outputRate / buffer.format().sampleRate;
    if (!std::isfinite(m_expectedFrames) || m_expectedFrames > maximumExpectedFrames)
        throw Failure(Failure::Case::outputLimit);
    convert(&buffer, false);
    return take(std::int64_t(std::floor(m_expectedFrames)));
}

void RealtimeAudioNormalizer::convert(const PcmBuffer* buffer, bool endOfStream)
{
    const std::uint8_t* inputs[PcmBufferList::maximumBuffers] {};
    int inputFrames = 0;
    if (buffer) {
        const PcmBufferList& list = buffer->bufferList();
        for (std::uint32_t i = 0; i < list.bufferCount && i < PcmBufferList::maximumBuffers; ++i)
            inputs[i] = static_cast<const std::uint8_t*>(list.buffers[i].data);
        inputFrames = int(buffer->frameLength());
    }
    // The resampler takes all of the input in the first pass and holds what it
    // cannot yet turn out; later passes collect the rest without more input.
    // Only a null input list flushes it.
    bool inputGiven = false;
    for (int pass = 0; pass < maximumPasses; ++pass) {
        const std::size_t before = m_pending.size();
        m_pending.resize(before + framesPerPass);
        std::uint8_t* output = reinterpret_cast<std::uint8_t*>(m_pending.data() + before);
        int produced = 0;
        if (!inputGiven && buffer) {
            produced = swr_convert(m_converter, &output, framesPerPass, inputs, inputFrames);
            inputGiven = true;
        } else if (endOfStream) {
            produced = swr_convert(m_converter, &output, framesPerPass, nullptr, 0);
        } else {
            produced = swr_convert(m_converter, &output, framesPerPass, inputs, 0);
        }
        if (produced < 0) {
            m_pending.resize(before);
            throw Failure(Failure::Case::conversionFailed);
        }
        m_pending.resize(before + std::size_t(produced));
        if (m_pending.size() > maximumPendingFrames)
            throw Failure(Failure::Case::outputLimit);
        // A full pass means the resampler may hold more.
        if (produced < framesPerPass)
            return;
    }
    throw Failure(Failure::Case::outputLimit);
}

std::vector<float> RealtimeAudioNormalizer::take(std::int64_t target)
{
    std::int64_t k = target - m_emittedFrames;
    k = std::clamp<std::int64_t>(k, 0, std::int64_t(m_pending.size()));
    if (k == 0)
        return {};
    std::vector<float> out(m_pending.begin(), m_pending.begin() + k);
    m_pending.erase(m_pending.begin(), m_pending.begin() + k);
    m_emittedFrames += k;
    return out;
}

std::vector<float> RealtimeAudioNormalizer::finish()
{
    if (m_finished)
        return {};
    m_finished = true;
    // The resampler keeps the last half filter of input back, and from a
    // very short epoch it turns out nothing at all, even when flushed. A
    // little silence after the input carries every real frame out; what it
    // adds beyond the epoch's worth is dropped below.
    const auto padding = std::uint32_t(std::ceil(m_inputFormat.sampleRate * 2 * kNormalizerFilterSize / outputRate))
        + kNormalizerFilterSize;
    std::unique_ptr<PcmBuffer> silence = PcmBuffer::make(m_inputFormat, padding);
    if (!silence)
        throw Failure(Failure::Case::conversionFailed);
    silence->setFrameLength(padding);
    convert(silence.get(), true);
    const std::int64_t total = std::int64_t(std::round(m_expectedFrames));
    std::vector<float> out = take(total);
    if (m_emittedFrames != total)
        throw Failure(Failure::Case::incompleteTail);
    m_pending.clear();
    return out;
}

} // namespace corvane
