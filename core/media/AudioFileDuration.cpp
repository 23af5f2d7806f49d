#include "core/media/AudioFileDuration.h"

#include "core/media/AudioDecoder.h"
#include "core/media/FFmpeg.h"
#include "core/media/M4aContainer.h"

#include <QFile>

namespace corvane {

namespace {

constexpr int kAdtsRates[]
    = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

// Walks the ADTS headers; nothing when the file does not start with one.
// Reads a block at a time: a segment file runs to tens of megabytes.
std::optional<AudioFileDuration> adtsDuration(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 kBlock = 256 * 1024;
    const qint64 size = file.size();
    QByteArray window;
    qint64 windowStart = 0;
    AudioFileDuration duration;
    qint64 at = 0;
    while (at + 7 <= size) {
        if (at + 7 > windowStart + window.size()) {
            if (!file.seek(at))
                break;
            window = file.read(kBlock);
            windowStart = at;
            if (window.size() < 7)
                break;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(window.constData()) + (at - windowStart);
        if (bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0)
            break;
        const int rateIndex = (bytes[2] >> 2) & 0x0F;
        const qint64 length = ((bytes[3] & 0x03) << 11) | (bytes[4] << 3) | (bytes[5] >> 5);
        const int blocks = (bytes[6] & 0x03) + 1;
        if (length < 7 || rateIndex >= int(std::size(kAdtsRates)) || at + length > size)
            break; // a frame cut short by a crash holds no whole packet
        duration.sampleRate = kAdtsRates[rateIndex];
        duration.channels = ((bytes[2] & 0x01) << 2) | (bytes[3] >> 6);
        duration.frames += qint64(blocks) * 1024;
        at += length;
    }
    if (duration.frames == 0)
        return std::nullopt;
    return duration;
}

// What the container says; `countable` is set when it has an audio stream
// whose length it does not give.
std::optional<AudioFileDuration> fromContainer(const QString& path, bool* countable)
{
    // FFmpeg's demuxer indexes every packet of an MPEG-4 file on open.
    if (const std::optional<M4aTrackInfo> m4a = M4aTrackInfo::read(path))
        return AudioFileDuration { m4a->frames, double(m4a->sampleRate), m4a->channels };
    ffmpeg::routeLogs();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    ffmpeg::InputPtr input(raw);
    if (QByteArray(raw->iformat->name) == "aac")
        return adtsDuration(path);
    const auto stated = [raw]() -> std::optional<AudioFileDuration> {
        const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0)
            return std::nullopt;
        const AVStream* stream = raw->streams[index];
        const int rate = stream->codecpar->sample_rate;
        if (rate <= 0 || stream->duration <= 0 || stream->duration == AV_NOPTS_VALUE)
            return std::nullopt;
        return AudioFileDuration { av_rescale_q(stream->duration, stream->time_base, AVRational { 1, rate }),
            double(rate), stream->codecpar->ch_layout.nb_channels };
    };
    // A header that states the length (WAV, FLAC, Ogg) needs no analysis of
    // the packets, which reads up to seconds of audio: 12 ms for a short WAV.
    if (raw->nb_streams == 1)
        if (std::optional<AudioFileDuration> length = stated(); length && length->channels > 0)
            return length;
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return std::nullopt;
    if (av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0)
        return std::nullopt;
    if (std::optional<AudioFileDuration> length = stated())
        return length;
    if (countable)
        *countable = true;
    return std::nullopt;
}

} // namespace

std::optional<AudioFileDuration> AudioFileDuration::declared(const QString& path)
{
    return fromContainer(path, nullptr);
}

std::optional<AudioFileDuration> AudioFileDuration::of(const QString& path)
{
    bool countable = false;
    if (std::optional<AudioFileDuration> length = fromContainer(path, &countable))
        return length;
    if (!countable)
        return std::nullopt;
    // The container does not say: count what decodes.
    try {
        auto decoder = AudioDecoder::open(path);
        AudioFileDuration counted;
        while (const AVFrame* frame = decoder->next()) {
            counted.frames += frame->nb_samples;
            counted.sampleRate = frame->sample_rate;
            counted.channels = frame->ch_layout.nb_channels;
        }
        if (counted.frames > 0)
            return counted;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace corvane
