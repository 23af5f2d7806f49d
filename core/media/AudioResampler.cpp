/*
 * Converts audio to planar floats with libswresample and appends them to the caller's FIFO. Both
 * `convert` forms compare the input with the configuration in `State`; on a change they drain the
 * old converter, build a new one, and then run the samples through it. The scratch planes in
 * `State` are shared by successive runs and overwritten each time.
 */
#include "core/media/AudioResampler.h"

#include "core/media/FFmpeg.h"
#include "core/media/MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <vector>

namespace corvane {

struct AudioResampler::State {
    ffmpeg::SwrPtr swr;
    int format = -1;
    int rate = 0;
    AVChannelLayout layout {};
    uint8_t** planes = nullptr;
    int capacity = 0;

    // The layout may own a heap-allocated channel map, so it needs its own release.
    ~State()
    {
        av_channel_layout_uninit(&layout);
        freePlanes();
    }

    void freePlanes()
    {
        // FFmpeg allocates the samples as one block starting at `planes[0]` and the pointer array
        // separately. The block must go first, since its address is in the array.
        if (planes)
            av_freep(&planes[0]);
        av_freep(&planes);
        capacity = 0;
    }
};

AudioResampler::AudioResampler(int outputRate, int outputChannels)
    : m_outputRate(outputRate)
    , m_outputChannels(outputChannels)
    , m_state(std::make_unique<State>())
{
}

AudioResampler::~AudioResampler() = default;

void AudioResampler::convert(const AVFrame* frame, AVAudioFifo* fifo)
{
    if (frame && !matches(frame->format, frame->sample_rate, &frame->ch_layout)) {
        // Drain what the old configuration still holds before switching.
        if (m_state->swr)
            run(nullptr, 0, fifo);
        configure(frame->format, frame->sample_rate, &frame->ch_layout);
    }
    if (frame)
        run(frame->extended_data, frame->nb_samples, fifo);
    else
        run(nullptr, 0, fifo);
}

void AudioResampler::convert(const float* const* planes, int channels, int rate, int frames, AVAudioFifo* fifo)
{
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, channels);
    if (!matches(AV_SAMPLE_FMT_FLTP, rate, &layout)) {
        if (m_state->swr)
            run(nullptr, 0, fifo);
        configure(AV_SAMPLE_FMT_FLTP, rate, &layout);
    }
    // `configure` keeps its own copy, so the local layout can go before the run.
    av_channel_layout_uninit(&layout);
    run(reinterpret_cast<const unsigned char* const*>(planes), frames, fifo);
}

bool AudioResampler::matches(int format, int rate, const void* layout) const
{
    // Without a converter nothing matches, so the first input leads to `configure`.
    return m_state->swr && format == m_state->format && rate == m_state->rate
        && av_channel_layout_compare(static_cast<const AVChannelLayout*>(layout), &m_state->layout) == 0;
}

void AudioResampler::run(const unsigned char* const* input, int frames, AVAudioFifo* fifo)
{
    SwrContext* swr = m_state->swr.get();
    // A flush before any input has nothing to drain and ends here.
    if (!swr)
        return;
    // An upper bound that counts samples held from earlier calls as well as the new input, so the
    // planes can take whatever this call yields.
    const int capacity = swr_get_out_samples(swr, input ? frames : 0);
    if (capacity <= 0)
        return;
    reserve(capacity);
    const int produced
        = swr_convert(swr, m_state->planes, capacity, const_cast<const uint8_t**>(input), input ? frames : 0);
    if (produced < 0)
        throw MediaError::readerFailed(ffmpeg::errorText(produced));
    // The FIFO grows on write, so a short write is treated as an allocation failure.
    if (produced > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(m_state->planes), produced) < produced)
        throw std::bad_alloc();
}

void AudioResampler::configure(int format, int rate, const void* layoutPointer)
{
    const auto& layout = *static_cast<const AVChannelLayout*>(layoutPointer);
    m_state->swr.reset();
    AVChannelLayout outLayout {};
    av_channel_layout_default(&outLayout, m_outputChannels);
    AVChannelLayout inLayout {};
    // Some decoders know the channel count but not the speaker positions.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, std::max(layout.nb_channels, 1));
    else
        av_channel_layout_copy(&inLayout, &layout);
    const int inChannels = inLayout.nb_channels;
    SwrContext* swr = nullptr;
    int err = swr_alloc_set_opts2(
        &swr, &outLayout, AV_SAMPLE_FMT_FLTP, m_outputRate, &inLayout, AVSampleFormat(format), rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (err < 0)
        throw MediaError::readerSetupFailed(ffmpeg::errorText(err));
    // Ownership passes to `State` before the calls below that may throw, so a failure there does
    // not leak the context.
    m_state->swr.reset(swr);
    if (m_outputChannels == 1 && inChannels > 1) {
        // Folding to mono is the plain mean of the channels; libswresample's
        // own matrix weighs them by speaker position.
        std::vector<double> matrix(size_t(inChannels), 1.0 / inChannels);
        // The matrix has one output row: stereo gives 0.5 and 0.5, so 1.0 and 0.5 mix to 0.75. It
        // must be set before `swr_init`, which otherwise builds its own.
        err = swr_set_matrix(swr, matrix.data(), inChannels);
        if (err < 0)
            throw MediaError::readerSetupFailed(ffmpeg::errorText(err));
    } else {
        // Caps the mixing weights so that a downmix to several channels is scaled rather than
        // clipped.
        av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    }
    err = swr_init(swr);
    if (err < 0)
        throw MediaError::readerSetupFailed(ffmpeg::errorText(err));
    m_state->format = format;
    m_state->rate = rate;
    av_channel_layout_uninit(&m_state->layout);
    // Stores the layout as the input gave it, not the default put in its place. An unspecified
    // order does not compare equal to a specified one, so storing the substitute would rebuild the
    // converter on each such frame.
    av_channel_layout_copy(&m_state->layout, &layout);
}

void AudioResampler::reserve(int frames)
{
    // Capacity only grows, and old contents are dropped because each run writes its planes afresh.
    if (frames <= m_state->capacity)
        return;
    m_state->freePlanes();
    if (av_samples_alloc_array_and_samples(&m_state->planes, nullptr, m_outputChannels, frames, AV_SAMPLE_FMT_FLTP, 0)
        < 0)
        throw std::bad_alloc();
    m_state->capacity = frames;
}

} // namespace corvane
