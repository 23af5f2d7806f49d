#include "core/media/AudioFileReader.h"

#include "core/media/AudioDecoder.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioResampler.h"
#include "core/media/FFmpeg.h"

namespace corvane {

struct AudioFileReader::Impl {
    std::unique_ptr<AudioDecoder> decoder;
    AudioResampler resampler;
    ffmpeg::FifoPtr fifo;
    bool ended = false;

    Impl(const QString& path, int rate, int channels)
        : decoder(AudioDecoder::open(path))
        , resampler(rate, channels)
        , fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 8192))
    {
        if (!fifo)
            throw std::bad_alloc();
    }
};

AudioFileReader::AudioFileReader(const QString& path, int sampleRate, int channels)
    : d(std::make_unique<Impl>(path, sampleRate, channels))
{
}

AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::read(float* const* planes, int maxFrames)
{
    while (!d->ended && av_audio_fifo_size(d->fifo.get()) < maxFrames) {
        const AVFrame* frame = d->decoder->next();
        d->resampler.convert(frame, d->fifo.get());
        d->ended = frame == nullptr;
    }
    const int frames
        = av_audio_fifo_read(d->fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes)), maxFrames);
    return std::max(frames, 0);
}

std::vector<float> AudioFileReader::readMono(const QString& path, int sampleRate)
{
    AudioFileReader reader(path, sampleRate, 1);
    std::vector<float> samples;
    constexpr int kChunk = 16384;
    // Room for the whole track at once: growing by doubling would need about
    // twice a long recording's size while it moves.
    if (const std::optional<AudioFileDuration> length = AudioFileDuration::declared(path))
        samples.reserve(size_t(length->seconds() * sampleRate * 1.01) + kChunk);
    for (;;) {
        const size_t at = samples.size();
        samples.resize(at + kChunk);
        float* plane = samples.data() + at;
        const int got = reader.read(&plane, kChunk);
        samples.resize(at + size_t(got));
        if (got == 0)
            return samples;
    }
}

} // namespace corvane
