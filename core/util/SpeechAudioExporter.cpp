#include "core/util/SpeechAudioExporter.h"

#include "core/telemetry/Log.h"
#include "core/util/Localized.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <opus/opusfile.h>

#include <cstdarg>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

using ExportError = SpeechAudioExporter::ExportError;

// FFmpeg prints to stderr on its own; its warnings and errors belong in the
// system log with ours, and its chatter nowhere.
void ffmpegLogLine(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    const QByteArray text = QByteArray(line).trimmed();
    if (!text.isEmpty())
        qCWarning(Log::audio(), "FFmpeg: %s", text.constData());
}

void routeFfmpegLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(ffmpegLogLine); });
}

QString avErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct OpusFileDeleter {
    void operator()(OggOpusFile* f) const { op_free(f); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

FramePtr makeFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

PacketPtr makePacket()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

// Decoded PCM of a file's first audio track, a frame at a time, in whatever
// format the file holds.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    // The next frame, valid until the following call; nullptr at the end.
    virtual const AVFrame* next() = 0;
};

// Any file libavformat can demux, decoded by libavcodec.
class LibavSource final : public PcmSource {
public:
    explicit LibavSource(const QString& path)
    {
        AVFormatContext* input = nullptr;
        int err = avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr);
        if (err < 0)
            throw ExportError::readerSetupFailed(avErrorText(err));
        m_input.reset(input);
        err = avformat_find_stream_info(input, nullptr);
        if (err < 0)
            throw ExportError::readerSetupFailed(avErrorText(err));

        for (unsigned i = 0; i < input->nb_streams; ++i) {
            if (m_stream < 0 && input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                m_stream = int(i);
            else
                input->streams[i]->discard = AVDISCARD_ALL;
        }
        if (m_stream < 0)
            throw ExportError::noAudioTrack();

        const AVCodecParameters* params = input->streams[m_stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(params->codec_id);
        if (!codec)
            throw ExportError::readerSetupFailed(
                QStringLiteral("no decoder for %1").arg(QString::fromUtf8(avcodec_get_name(params->codec_id))));
        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder)
            throw std::bad_alloc();
        err = avcodec_parameters_to_context(m_decoder.get(), params);
        if (err >= 0)
            err = avcodec_open2(m_decoder.get(), codec, nullptr);
        if (err < 0)
            throw ExportError::readerSetupFailed(avErrorText(err));
    }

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
                throw ExportError::readerFailed(avErrorText(err));

            err = av_read_frame(m_input.get(), m_packet.get());
            if (err == AVERROR_EOF) {
                avcodec_send_packet(m_decoder.get(), nullptr);
                continue;
            }
            if (err < 0)
                throw ExportError::readerFailed(avErrorText(err));
            if (m_packet->stream_index != m_stream) {
                av_packet_unref(m_packet.get());
                continue;
            }
            err = avcodec_send_packet(m_decoder.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            // A damaged packet costs its own samples, not the whole file.
            if (err == AVERROR_INVALIDDATA) {
                if (m_damagedPackets++ == 0)
                    qCWarning(Log::audio()) << "SpeechAudioExporter: skipping damaged audio packets";
                continue;
            }
            if (err < 0)
                throw ExportError::readerFailed(avErrorText(err));
        }
    }

private:
    std::unique_ptr<AVFormatContext, InputDeleter> m_input;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_decoder;
    FramePtr m_frame = makeFrame();
    PacketPtr m_packet = makePacket();
    int m_stream = -1;
    int m_damagedPackets = 0;
};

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
class OpusSource final : public PcmSource {
public:
    // Null when the file is not Ogg Opus.
    static std::unique_ptr<OpusSource> open(const QString& path)
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly) || probe.read(4) != "OggS")
            return nullptr;
        probe.close();
        int err = 0;
        OggOpusFile* file = op_open_file(QFile::encodeName(path).constData(), &err);
        if (!file) {
            // Ogg Vorbis, FLAC and friends are libavformat's to read.
            if (err != OP_ENOTFORMAT)
                qCInfo(Log::audio()) << "SpeechAudioExporter: libopusfile cannot open the file:" << opusErrorText(err);
            return nullptr;
        }
        return std::unique_ptr<OpusSource>(new OpusSource(file));
    }

    const AVFrame* next() override
    {
        for (;;) {
            const int samples
                = op_read_float_stereo(m_file.get(), reinterpret_cast<float*>(m_frame->data[0]), kFrameSamples * 2);
            if (samples == OP_HOLE)
                continue;
            if (samples < 0)
                throw ExportError::readerFailed(opusErrorText(samples));
            if (samples == 0)
                return nullptr;
            m_frame->nb_samples = samples;
            return m_frame.get();
        }
    }

private:
    // 120 ms at 48 kHz, the longest Opus packet.
    static constexpr int kFrameSamples = 5760;

    explicit OpusSource(OggOpusFile* file)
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
    FramePtr m_frame = makeFrame();
};

std::unique_ptr<PcmSource> openSource(const QString& path)
{
    if (auto opus = OpusSource::open(path))
        return opus;
    return std::make_unique<LibavSource>(path);
}

// Converts decoded frames of any layout and rate to mono float planes at the
// target rate, reconfiguring when the source's format changes mid-stream.
class Resampler {
public:
    ~Resampler() { av_channel_layout_uninit(&m_layout); }

    // Converts `frame` (or flushes on nullptr) and appends the result to `fifo`.
    void convert(const AVFrame* frame, AVAudioFifo* fifo)
    {
        if (frame && !matches(*frame)) {
            // Drain what the old configuration still holds before switching.
            if (m_swr)
                run(nullptr, fifo);
            configureFor(*frame);
        }
        run(frame, fifo);
    }

private:
    struct Buffer {
        uint8_t* plane = nullptr;
        int capacity = 0;
        ~Buffer() { av_freep(&plane); }
    };

    bool matches(const AVFrame& frame) const
    {
        return m_swr && frame.format == m_format && frame.sample_rate == m_rate
            && av_channel_layout_compare(&frame.ch_layout, &m_layout) == 0;
    }

    void run(const AVFrame* frame, AVAudioFifo* fifo)
    {
        if (!m_swr)
            return;
        const int inSamples = frame ? frame->nb_samples : 0;
        const int capacity = swr_get_out_samples(m_swr.get(), inSamples);
        if (capacity <= 0)
            return;
        reserve(capacity);
        const int produced = swr_convert(m_swr.get(), &m_buffer.plane, capacity,
            frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
        if (produced < 0)
            throw ExportError::readerFailed(avErrorText(produced));
        if (produced > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(&m_buffer.plane), produced) < produced)
            throw std::bad_alloc();
    }

    void configureFor(const AVFrame& frame)
    {
        m_swr.reset();
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout inLayout {};
        // Some decoders know the channel count but not the speaker positions.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, std::max(frame.ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&inLayout, &frame.ch_layout);
        SwrContext* swr = nullptr;
        int err = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLTP, int(SpeechAudioExporter::Format::sampleRate),
            &inLayout, AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (err < 0)
            throw ExportError::readerSetupFailed(avErrorText(err));
        m_swr.reset(swr);
        // Mixing down averages the channels instead of summing them, so a loud
        // stereo source does not clip.
        av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
        err = swr_init(swr);
        if (err < 0)
            throw ExportError::readerSetupFailed(avErrorText(err));
        m_format = frame.format;
        m_rate = frame.sample_rate;
        av_channel_layout_uninit(&m_layout);
        av_channel_layout_copy(&m_layout, &frame.ch_layout);
    }

    void reserve(int samples)
    {
        if (samples <= m_buffer.capacity)
            return;
        av_freep(&m_buffer.plane);
        m_buffer.capacity = 0;
        if (av_samples_alloc(&m_buffer.plane, nullptr, 1, samples, AV_SAMPLE_FMT_FLTP, 0) < 0)
            throw std::bad_alloc();
        m_buffer.capacity = samples;
    }

    std::unique_ptr<SwrContext, SwrDeleter> m_swr;
    int m_format = -1;
    int m_rate = 0;
    AVChannelLayout m_layout {};
    Buffer m_buffer;
};

// libavformat writes through this into a QSaveFile, so the destination only
// changes on commit.
int writeToSaveFile(void* opaque, uint8_t* data, int size)
{
    auto* file = static_cast<QSaveFile*>(opaque);
    return file->write(reinterpret_cast<const char*>(data), size) == size ? size : AVERROR(EIO);
}

int64_t seekSaveFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<QSaveFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    qint64 target = 0;
    switch (whence) {
    case AVSEEK_SIZE:
        return file->size();
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = file->pos() + offset;
        break;
    case SEEK_END:
        target = file->size() + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return file->seek(target) ? target : AVERROR(EIO);
}

// The M4A side: AAC encoder and "ipod" muxer writing into a save file.
class M4aWriter {
public:
    explicit M4aWriter(const QString& destination)
        : m_file(destination)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw ExportError::writerSetupFailed(m_file.errorString());

        AVFormatContext* output = nullptr;
        int err = avformat_alloc_output_context2(&output, nullptr, "ipod", nullptr);
        if (err < 0 || !output)
            throw ExportError::writerSetupFailed(avErrorText(err));
        m_output.reset(output);
        // The muxer checks the extension of the name it is given.
        output->url = av_strdup(QFile::encodeName(destination).constData());

        constexpr int kIoBufferSize = 64 * 1024;
        auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!ioBuffer)
            throw std::bad_alloc();
        output->pb = avio_alloc_context(ioBuffer, kIoBufferSize, 1, &m_file, nullptr, writeToSaveFile, seekSaveFile);
        if (!output->pb) {
            av_free(ioBuffer);
            throw std::bad_alloc();
        }

        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec)
            throw ExportError::writerSetupFailed(QStringLiteral("no AAC encoder"));
        m_encoder.reset(avcodec_alloc_context3(codec));
        if (!m_encoder)
            throw std::bad_alloc();
        AVCodecContext* enc = m_encoder.get();
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc->sample_rate = int(SpeechAudioExporter::Format::sampleRate);
        av_channel_layout_default(&enc->ch_layout, SpeechAudioExporter::Format::channelCount);
        enc->bit_rate = SpeechAudioExporter::Format::bitRate;
        enc->time_base = AVRational { 1, enc->sample_rate };
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        err = avcodec_open2(enc, codec, nullptr);
        if (err < 0)
            throw ExportError::writerSetupFailed(avErrorText(err));

        m_stream = avformat_new_stream(output, nullptr);
        if (!m_stream)
            throw ExportError::writerSetupFailed(QStringLiteral("cannot add audio input"));
        err = avcodec_parameters_from_context(m_stream->codecpar, enc);
        if (err < 0)
            throw ExportError::writerSetupFailed(avErrorText(err));
        m_stream->time_base = enc->time_base;

        m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, enc->frame_size * 4));
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &enc->ch_layout);
        m_frame->nb_samples = enc->frame_size;
        if (!m_fifo || av_frame_get_buffer(m_frame.get(), 0) < 0)
            throw std::bad_alloc();

        err = avformat_write_header(output, nullptr);
        if (err < 0)
            throw ExportError::writerFailed(failureText(err));
    }

    AVAudioFifo* fifo() const { return m_fifo.get(); }

    // Encodes every whole encoder frame waiting in the fifo.
    void encodeWaiting()
    {
        while (av_audio_fifo_size(m_fifo.get()) >= m_encoder->frame_size)
            encodeFromFifo(m_encoder->frame_size);
    }

    // Encodes the short tail, drains the encoder, writes the index and renames
    // the file into place.
    void finish()
    {
        encodeWaiting();
        if (const int rest = av_audio_fifo_size(m_fifo.get()); rest > 0)
            encodeFromFifo(rest);
        send(nullptr);
        int err = av_write_trailer(m_output.get());
        if (err < 0)
            throw ExportError::writerFailed(failureText(err));
        avio_flush(m_output->pb);
        if (m_output->pb->error < 0)
            throw ExportError::writerFailed(failureText(m_output->pb->error));
        if (!m_file.commit())
            throw ExportError::writerFailed(m_file.errorString());
    }

    ~M4aWriter()
    {
        if (m_output && m_output->pb) {
            av_freep(&m_output->pb->buffer);
            avio_context_free(&m_output->pb);
        }
        // An uncommitted save file removes its temporary copy.
    }

private:
    struct OutputDeleter {
        void operator()(AVFormatContext* c) const { avformat_free_context(c); }
    };

    // A failed write of our own says more than libavformat's EIO.
    QString failureText(int err) const
    {
        if (m_file.error() != QFileDevice::NoError)
            return m_file.errorString();
        return avErrorText(err);
    }

    void encodeFromFifo(int samples)
    {
        int err = av_frame_make_writable(m_frame.get());
        if (err < 0)
            throw ExportError::writerFailed(avErrorText(err));
        m_frame->nb_samples = samples;
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(m_frame->data), samples) < samples)
            throw ExportError::writerFailed(QStringLiteral("append failed"));
        m_frame->pts = m_nextPts;
        m_nextPts += samples;
        send(m_frame.get());
    }

    void send(const AVFrame* frame)
    {
        int err = avcodec_send_frame(m_encoder.get(), frame);
        if (err < 0)
            throw ExportError::writerFailed(avErrorText(err));
        for (;;) {
            err = avcodec_receive_packet(m_encoder.get(), m_packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            if (err < 0)
                throw ExportError::writerFailed(avErrorText(err));
            m_packet->stream_index = m_stream->index;
            av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
            err = av_interleaved_write_frame(m_output.get(), m_packet.get());
            if (err < 0)
                throw ExportError::writerFailed(failureText(err));
        }
    }

    QSaveFile m_file;
    std::unique_ptr<AVFormatContext, OutputDeleter> m_output;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_encoder;
    std::unique_ptr<AVAudioFifo, FifoDeleter> m_fifo;
    AVStream* m_stream = nullptr;
    FramePtr m_frame = makeFrame();
    PacketPtr m_packet = makePacket();
    int64_t m_nextPts = 0;
};

QThreadPool& exportPool()
{
    // One thread per running export; idle ones go away after a while.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 4));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

SpeechAudioExporter::ExportError::ExportError(Case c, QString detail)
    : m_case(c)
    , m_detail(std::move(detail))
{
    m_what = description().toUtf8();
}

QString SpeechAudioExporter::ExportError::description() const
{
    switch (m_case) {
    case Case::readerSetupFailed:
        return localizedFormat("Audio reader setup failed: %@", { m_detail });
    case Case::writerSetupFailed:
        return localizedFormat("Audio writer setup failed: %@", { m_detail });
    case Case::readerFailed:
        return localizedFormat("Audio read failed: %@", { m_detail });
    case Case::writerFailed:
        return localizedFormat("Audio write failed: %@", { m_detail });
    case Case::noAudioTrack:
        return localized("No audio track found in source file");
    }
    return {};
}

void SpeechAudioExporter::exportFileBlocking(const QString& source, const QString& destination)
{
    routeFfmpegLogs();
    // The source is opened first: a file without audio never touches the
    // destination.
    std::unique_ptr<PcmSource> input = openSource(source);
    M4aWriter writer(destination);
    Resampler resampler;
    while (const AVFrame* frame = input->next()) {
        resampler.convert(frame, writer.fifo());
        writer.encodeWaiting();
    }
    resampler.convert(nullptr, writer.fifo());
    writer.finish();
    qCInfo(Log::audio(), "SpeechAudioExporter: wrote 16kHz mono 32kbps M4A → %s",
        qUtf8Printable(QFileInfo(destination).fileName()));
}

QCoro::Task<void> SpeechAudioExporter::exportFile(QString source, QString destination)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    exportPool().start([promise, source, destination] {
        try {
            exportFileBlocking(source, destination);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_await future;
}

bool RecordedAudioReadiness::isReady(const QString& path)
{
    routeFfmpegLogs();
    try {
        std::unique_ptr<PcmSource> input = openSource(path);
        while (const AVFrame* frame = input->next()) {
            if (frame->nb_samples > 0)
                return true;
        }
    } catch (const std::exception&) {
        // Not readable yet is the answer, not a failure.
    }
    return false;
}

} // namespace corvane
