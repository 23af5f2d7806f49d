/*
 * Turns an audio file into float samples at a fixed rate and channel count by pulling decoded
 * frames through a resampler into a FIFO. A read tops the FIFO up until it holds the frames asked
 * for or the decoder has ended, then takes them out, so decoder frame sizes never show in the
 * result. The whole-track readers run the same loop in fixed chunks and differ in how they store a
 * chunk. Position lives in the decoder, resampler and FIFO together, so a reader goes forward
 * once.
 */
#include "core/media/AudioFileReader.h"

#include "core/media/AudioDecoder.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioResampler.h"
#include "core/media/FFmpeg.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Clamping comes before scaling so the rounded value fits: 1.5 gives 32767 and -1.5 gives -32767;
// -32768 is not produced.
qint16 toSample16(float sample) { return qint16(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)); }

} // namespace

struct AudioFileReader::Impl {
    std::unique_ptr<AudioDecoder> decoder;
    AudioResampler resampler;
    ffmpeg::FifoPtr fifo;
    bool ended = false;
    std::vector<float> chunk; // read16's floats

    // The FIFO's 8192 frames are a starting size; writes enlarge it when a frame needs more room.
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
    // At the end `frame` is null, which makes the resampler push its held tail into the FIFO.
    // `ended` is set after that, so the tail is still delivered and the decoder is not asked
    // again.
    while (!d->ended && av_audio_fifo_size(d->fifo.get()) < maxFrames) {
        const AVFrame* frame = d->decoder->next();
        d->resampler.convert(frame, d->fifo.get());
        d->ended = frame == nullptr;
    }
    const int frames
        = av_audio_fifo_read(d->fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes)), maxFrames);
    return std::max(frames, 0);
}

int AudioFileReader::read16(qint16* samples, int maxFrames)
{
    // The buffer grows to the largest request so far and is then reused. It holds one plane, hence
    // the mono reader.
    if (int(d->chunk.size()) < maxFrames)
        d->chunk.resize(size_t(maxFrames));
    float* plane = d->chunk.data();
    const int got = read(&plane, maxFrames);
    for (int i = 0; i < got; ++i)
        samples[i] = toSample16(plane[i]);
    return got;
}

namespace {

// The whole track through `append`, chunk by chunk, into `samples` sized for
// the container's declared length: growing by doubling would need about twice
// a long recording's size while it moves.
template <typename Sample, typename Append>
std::vector<Sample> readWholeTrack(const QString& path, int sampleRate, Append append)
{
    AudioFileReader reader(path, sampleRate, 1);
    std::vector<Sample> samples;
    constexpr int kChunk = 16384;
    // The declared length is a hint: 10 s at 16000 Hz reserves 161600 + 16384 samples, and a
    // longer track still grows the vector.
    if (const std::optional<AudioFileDuration> length = AudioFileDuration::declared(path))
        samples.reserve(size_t(length->seconds() * sampleRate * 1.01) + kChunk);
    std::vector<float> chunk(kChunk);
    float* plane = chunk.data();
    for (;;) {
        const int got = reader.read(&plane, kChunk);
        if (got == 0)
            return samples;
        append(samples, chunk.data(), got);
    }
}

} // namespace

std::vector<float> AudioFileReader::readMono(const QString& path, int sampleRate)
{
    return readWholeTrack<float>(path, sampleRate, [](std::vector<float>& samples, const float* chunk, int count) {
        samples.insert(samples.end(), chunk, chunk + count);
    });
}

std::vector<qint16> AudioFileReader::readMono16(const QString& path, int sampleRate)
{
    return readWholeTrack<qint16>(path, sampleRate, [](std::vector<qint16>& samples, const float* chunk, int count) {
        for (int i = 0; i < count; ++i)
            samples.push_back(toSample16(chunk[i]));
    });
}

} // namespace corvane
