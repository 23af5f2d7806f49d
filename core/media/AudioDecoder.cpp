/*
 * Opens an audio file and hands out its decoded audio frame by frame. `AudioDecoder::open` tries
 * libopusfile first and falls back to libavformat with libavcodec for whatever that does not take.
 * Both decoders fill a single frame that they own and reuse, so what `next` returns holds its
 * audio only until the following call. A null frame means the end of the audio; failures come as
 * MediaError.
 */
#include "core/media/AudioDecoder.h"

#include "core/media/FFmpeg.h"
#include "core/media/MediaError.h"
#include "core/telemetry/Log.h"

#include <QFile>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <opus/opusfile.h>

namespace corvane {

namespace {

struct OpusFileDeleter {
    void operator()(OggOpusFile* f) const { op_free(f); }
};

// Any file libavformat can demux, decoded by libavcodec.
class LibavDecoder final : public AudioDecoder {
public:
    explicit LibavDecoder(const QString& path)
    {
        AVFormatContext* input = nullptr;
        int err = avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr);
        if (err < 0)
            throw MediaError::readerSetupFailed(ffmpeg::errorText(err));
        // Ownership starts only after a successful open: avformat_open_input frees the context
        // itself when it fails.
        m_input.reset(input);
        err = avformat_find_stream_info(input, nullptr);
        if (err < 0)
            throw MediaError::readerSetupFailed(ffmpeg::errorText(err));

        // Takes the first audio stream and tells the demuxer to drop the rest. With video at 0 and
        // audio at 1 and 2, `m_stream` becomes 1 and the others are discarded.
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            if (m_stream < 0 && input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                m_stream = int(i);
            else
                input->streams[i]->discard = AVDISCARD_ALL;
        }
        if (m_stream < 0)
            throw MediaError::noAudioTrack();

        const AVCodecParameters* params = input->streams[m_stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(params->codec_id);
        if (!codec)
            throw MediaError::readerSetupFailed(
                QStringLiteral("no decoder for %1").arg(QString::fromUtf8(avcodec_get_name(params->codec_id))));
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            throw std::bad_alloc();
        err = avcodec_parameters_to_context(m_decoder.get(), params);
        if (err >= 0)
            err = avcodec_open2(m_decoder.get(), codec, nullptr);
        if (err < 0)
            throw MediaError::readerSetupFailed(ffmpeg::errorText(err));
    }

    // Asks the decoder for a frame first and reads another packet only when it answers EAGAIN,
    // since one packet may give several frames or none. Once the decoder is drained, further calls
    // keep returning null.
    const AVFrame* next() override
    {
        av_frame_unref(m_frame.get());
        for (;;) {
            int err = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (err == 0)
                return m_frame.get();
            if (err == AVERROR_EOF)
                return nullptr;
            if (err != AVERROR(EAGAIN))
                throw MediaError::readerFailed(ffmpeg::errorText(err));

            err = av_read_frame(m_input.get(), m_packet.get());
            if (err == AVERROR_EOF) {
                // A null packet starts the drain: the loop goes on to collect the frames the
                // decoder still holds, until it reports the end.
                avcodec_send_packet(m_decoder.get(), nullptr);
                continue;
            }
            if (err < 0)
                throw MediaError::readerFailed(ffmpeg::errorText(err));
            if (m_packet->stream_index != m_stream) {
                av_packet_unref(m_packet.get());
                continue;
            }
            err = avcodec_send_packet(m_decoder.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            // A packet refused as invalid is skipped and decoding goes on with the next. The count
            // keeps the log to one warning per decoder.
            if (err == AVERROR_INVALIDDATA) {
                if (m_damagedPackets++ == 0)
                    qCWarning(Log::audio()) << "AudioDecoder: skipping damaged audio packets";
                continue;
            }
            if (err < 0)
                throw MediaError::readerFailed(ffmpeg::errorText(err));
        }
    }

private:
    ffmpeg::InputPtr m_input;
    ffmpeg::CodecPtr m_decoder;
    ffmpeg::FramePtr m_frame = ffmpeg::makeFrame();
    ffmpeg::PacketPtr m_packet = ffmpeg::makePacket();
    int m_stream = -1;
    int m_damagedPackets = 0;
};

// Words for libopusfile's error codes; a code not listed keeps its number in the text.
QString opusErrorText(int error)
{
    switch (error) {
    case OP_EREAD:
        return QStringLiteral("read error");
    case OP_EFAULT:
        return QStringLiteral("internal decoder error");
    case OP_EIMPL:
        return QStringLiteral("unsupported stream feature");
    case OP_ENOTFORMAT:
        return QStringLiteral("not an Opus stream");
    case OP_EBADHEADER:
        return QStringLiteral("damaged Opus header");
    case OP_EVERSION:
        return QStringLiteral("unsupported Opus version");
    case OP_EBADPACKET:
        return QStringLiteral("damaged Opus packet");
    case OP_EBADLINK:
        return QStringLiteral("damaged Ogg link");
    case OP_EBADTIMESTAMP:
        return QStringLiteral("bad Ogg timestamp");
    default:
        return QStringLiteral("Opus error %1").arg(error);
    }
}

// Ogg Opus through libopusfile, which handles chained streams and gives
// 48 kHz stereo floats whatever the stream's own channel count.
class OpusDecoder final : public AudioDecoder {
public:
    // Null when the file is not Ogg Opus.
    static std::unique_ptr<OpusDecoder> open(const QString& path)
    {
        // Every Ogg page starts with these four bytes, so other files are turned away before
        // libopusfile sees them. A file that cannot be opened or is shorter also gives null and is
        // left to the fallback.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly) || probe.read(4) != "OggS")
            return nullptr;
        probe.close();
        int err = 0;
        OggOpusFile* file = op_open_file(QFile::encodeName(path).constData(), &err);
        if (!file) {
            // Ogg Vorbis, FLAC and friends are libavformat's to read.
            if (err != OP_ENOTFORMAT)
                qCInfo(Log::audio()) << "AudioDecoder: libopusfile cannot open the file:" << opusErrorText(err);
            return nullptr;
        }
        // The constructor is private, so make_unique cannot call it.
        return std::unique_ptr<OpusDecoder>(new OpusDecoder(file));
    }

    const AVFrame* next() override
    {
        for (;;) {
            // The capacity is given in floats over both channels, 5760 * 2 = 11520, while the
            // result counts samples per channel: 960 means 1920 floats, or 20 ms.
            const int samples
                = op_read_float_stereo(m_file.get(), reinterpret_cast<float*>(m_frame->data[0]), kFrameSamples * 2);
            // A hole is a gap in the stream's data, not its end; reading resumes behind it.
            if (samples == OP_HOLE)
                continue;
            if (samples < 0)
                throw MediaError::readerFailed(opusErrorText(samples));
            if (samples == 0)
                return nullptr;
            m_frame->nb_samples = samples;
            return m_frame.get();
        }
    }

private:
    // 120 ms at 48 kHz, the longest Opus packet.
    static constexpr int kFrameSamples = 5760;

    // Takes ownership of `file` before anything can throw, so a failed buffer allocation still
    // closes it. The buffer is allocated once at full size, and `next` then only changes
    // `nb_samples`.
    explicit OpusDecoder(OggOpusFile* file)
        : m_file(file)
    {
        m_frame->format = AV_SAMPLE_FMT_FLT;
        m_frame->sample_rate = 48000;
        av_channel_layout_default(&m_frame->ch_layout, 2);
        m_frame->nb_samples = kFrameSamples;
        if (av_frame_get_buffer(m_frame.get(), 0) < 0)
            throw std::bad_alloc();
    }

    std::unique_ptr<OggOpusFile, OpusFileDeleter> m_file;
    ffmpeg::FramePtr m_frame = ffmpeg::makeFrame();
};

} // namespace

// Never returns null: if the Opus attempt gives nothing, the LibavDecoder constructor either
// succeeds or throws.
std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString& path)
{
    ffmpeg::routeLogs();
    if (auto opus = OpusDecoder::open(path))
        return opus;
    return std::make_unique<LibavDecoder>(path);
}

} // namespace corvane
