/*
 * Encodes float audio to AAC and stores it in one of three file shapes. Samples wait in a fifo
 * until a whole encoder frame is there; `encodeFromFifo` moves them into one reused frame and
 * `send` stores the packets that come out, through libavformat for ADTS and through M4aWriter for
 * both M4A shapes. Callers use `write`, or fill the fifo and call `encodeWaiting`, and end with a
 * single `finish`. A plain M4A reaches its destination only through the commit there.
 */
#include "core/media/AacFileWriter.h"

#include "core/media/FFmpeg.h"
#include "core/media/M4aContainer.h"
#include "core/media/MediaError.h"
#include "core/telemetry/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/statvfs.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace corvane {

namespace {

// libavformat writes through these into our file object, so an M4A
// destination only changes on commit.
int writeToFile(void* opaque, uint8_t* data, int size)
{
    auto* file = static_cast<QFileDevice*>(opaque);
    // A short write is reported as an error, so libavformat does not go on after a gap.
    return file->write(reinterpret_cast<const char*>(data), size) == size ? size : AVERROR(EIO);
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<QFileDevice*>(opaque);
    // AVSEEK_FORCE is a flag that may be set beside the mode; it is cleared so the switch can
    // match.
    whence &= ~AVSEEK_FORCE;
    qint64 target = 0;
    switch (whence) {
    // A question about the length, which must leave the position where it is.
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

} // namespace

// The writer's whole state. Members are destroyed in reverse order, so the container writer and
// the muxer go before the file object they write to.
struct AacFileWriter::Impl {
    Settings settings;
    QString destination;
    std::unique_ptr<QFileDevice> file;
    ffmpeg::OutputPtr output;
    // M4A files are written by our own container writer, which keeps 4
    // bytes a packet where FFmpeg's muxer keeps about 64; a growing file's
    // starts with its first packet.
    std::optional<M4aWriter> m4a;
    M4aWriter::Track track;
    ffmpeg::CodecPtr encoder;
    ffmpeg::FifoPtr fifo;
    AVStream* stream = nullptr;
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    // Time stamp of the next frame. The encoder's time base is one sample, so this is also the
    // number of samples handed over so far.
    int64_t nextPts = 0;
    int64_t packetFrames = 0;
    // File size after the last successful flush; `failWrite` cuts a file written in place back to
    // it.
    int64_t bytes = 0;
    bool headerWritten = false;

    bool adts() const { return settings.container == Container::adts; }
    bool growing() const { return settings.container == Container::growingM4a; }
    // Written in place and flushed packet by packet.
    bool inPlace() const { return adts() || growing(); }

    void writeHeader()
    {
        const int err = avformat_write_header(output.get(), nullptr);
        if (err < 0)
            throw MediaError::writerFailed(failureText(err));
        headerWritten = true;
    }

    ~Impl()
    {
        // The buffer is freed through `pb` because libavformat may have replaced the one allocated
        // in the constructor.
        if (output && output->pb) {
            av_freep(&output->pb->buffer);
            avio_context_free(&output->pb);
        }
        // An uncommitted save file removes its temporary copy.
    }

    // A failed write of our own says more than libavformat's EIO.
    QString failureText(int err) const
    {
        if (file->error() != QFileDevice::NoError)
            return file->errorString();
        return ffmpeg::errorText(err);
    }

    void encodeFromFifo(int samples)
    {
        // The encoder may still hold a reference to the previous frame's buffer. In that case the
        // frame gets a new one here, so the next samples do not overwrite audio that is still in
        // use.
        int err = av_frame_make_writable(frame.get());
        if (err < 0)
            throw MediaError::writerFailed(ffmpeg::errorText(err));
        frame->nb_samples = samples;
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), samples) < samples)
            throw MediaError::writerFailed(QStringLiteral("append failed"));
        frame->pts = nextPts;
        nextPts += samples;
        send(frame.get());
    }

    // Feeds one frame, or null to drain, then stores every packet that is ready. One input can
    // yield no packet or several, so the loop runs until the encoder wants more input (EAGAIN) or
    // is drained (end of stream).
    void send(const AVFrame* input)
    {
        int err = avcodec_send_frame(encoder.get(), input);
        if (err < 0)
            throw MediaError::writerFailed(ffmpeg::errorText(err));
        for (;;) {
            err = avcodec_receive_packet(encoder.get(), packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            if (err < 0)
                throw MediaError::writerFailed(ffmpeg::errorText(err));
            // Without a muxer this is M4A. The plain layout got its writer in the constructor, so
            // only a growing file creates one here, at its first packet.
            if (!output) {
                if (!m4a)
                    m4a.emplace(*file, track, M4aWriter::Layout::fragmented);
                m4a->write(packet->data, packet->size, packet->pts, packet->duration);
                packetFrames += packet->duration;
                av_packet_unref(packet.get());
                if (growing())
                    flushToSystem();
                continue;
            }
            if (!headerWritten)
                writeHeader();
            packet->stream_index = stream->index;
            // Counted before the rescaling, while the duration is still in samples.
            packetFrames += packet->duration;
            // Writing the header can change the stream's time base. The write below takes over the
            // packet's reference, so this branch needs no unref.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            err = av_interleaved_write_frame(output.get(), packet.get());
            if (err < 0)
                failWrite(failureText(err));
            if (inPlace())
                flushToSystem();
        }
    }

    // Empties two buffers in order: libavformat's into the file object, then Qt's into the system.
    // `bytes` moves only after both succeed, so it marks the last point known to be written.
    void flushToSystem()
    {
        if (output) {
            avio_flush(output->pb);
            if (output->pb->error < 0)
                failWrite(failureText(output->pb->error));
        }
        if (!file->flush())
            failWrite(file->errorString());
        bytes = file->size();
    }

    // A file written in place is cut back to its last whole packet, so what
    // was recorded before the failure still decodes to its end (a torn
    // packet at the end can make a reader refuse the whole file). The file
    // is closed first: closing writes out what Qt still buffers.
    [[noreturn]] void failWrite(const QString& text)
    {
        // Read before the close below, which can reset the file's error.
        const bool noSpace = file->error() == QFileDevice::ResourceError || volumeIsFull();
        if (inPlace()) {
            file->close();
            if (::truncate(QFile::encodeName(destination).constData(), off_t(bytes)) != 0)
                qCWarning(Log::audio(), "Could not cut %s back to its last packet", qUtf8Printable(destination));
        }
        if (noSpace)
            throw MediaError::writerOutOfSpace(text);
        throw MediaError::writerFailed(text);
    }

    // Less room left than one flush may need: a failed write was for space.
    bool volumeIsFull() const
    {
        struct statvfs info { };
        const QByteArray folder = QFile::encodeName(QFileInfo(destination).absolutePath());
        // 200 free blocks of 4096 bytes make 819200, under the limit of 1048576, and count as
        // full; 300 blocks make 1228800 and do not. If statvfs itself fails, the answer is no.
        return ::statvfs(folder.constData(), &info) == 0 && qint64(info.f_bavail) * qint64(info.f_frsize) < 1024 * 1024;
    }
};

// Builds the parts in the order they depend on each other: file, muxer with its I/O, encoder, then
// the track or stream that copies the opened encoder's parameters. If a step throws, `d` releases
// what exists so far.
AacFileWriter::AacFileWriter(const QString& destination, const Settings& settings)
    : d(std::make_unique<Impl>())
{
    ffmpeg::routeLogs();
    d->settings = settings;
    d->destination = destination;
    if (d->inPlace())
        d->file = std::make_unique<QFile>(destination);
    else
        d->file = std::make_unique<QSaveFile>(destination);
    if (!d->file->open(QIODevice::WriteOnly | (d->inPlace() ? QIODevice::Truncate : QIODevice::OpenMode {})))
        throw MediaError::writerSetupFailed(d->file->errorString());

    const bool ownContainer = !d->adts();
    int err = 0;
    if (!ownContainer) {
        AVFormatContext* output = nullptr;
        err = avformat_alloc_output_context2(&output, nullptr, d->adts() ? "adts" : "ipod", nullptr);
        if (err < 0 || !output)
            throw MediaError::writerSetupFailed(ffmpeg::errorText(err));
        d->output.reset(output);
        // The muxer checks the extension of the name it is given.
        output->url = av_strdup(QFile::encodeName(destination).constData());

        constexpr int kIoBufferSize = 64 * 1024;
        auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!ioBuffer)
            throw std::bad_alloc();
        output->pb = avio_alloc_context(ioBuffer, kIoBufferSize, 1, d->file.get(), nullptr, writeToFile, seekFile);
        if (!output->pb) {
            // No context has taken the buffer over yet, so it is freed by hand.
            av_free(ioBuffer);
            throw std::bad_alloc();
        }
    }

    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        throw MediaError::writerSetupFailed(QStringLiteral("no AAC encoder"));
    d->encoder.reset(avcodec_alloc_context3(codec));
    if (!d->encoder)
        throw std::bad_alloc();
    AVCodecContext* enc = d->encoder.get();
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = settings.sampleRate;
    av_channel_layout_default(&enc->ch_layout, settings.channels);
    if (settings.bitRate > 0)
        enc->bit_rate = settings.bitRate;
    enc->time_base = AVRational { 1, enc->sample_rate };
    // Our own container needs the codec configuration in `extradata`, which the track copies once
    // the encoder is open.
    if (ownContainer || (d->output->oformat->flags & AVFMT_GLOBALHEADER))
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (settings.fastCoder)
        av_dict_set(&options, "aac_coder", "fast", 0);
    err = avcodec_open2(enc, codec, &options);
    // avcodec_open2 leaves entries it did not use in the dictionary; freeing it before the error
    // check covers both outcomes.
    av_dict_free(&options);
    if (err < 0)
        throw MediaError::writerSetupFailed(ffmpeg::errorText(err));

    if (ownContainer) {
        d->track = M4aWriter::Track { settings.sampleRate, settings.channels,
            QByteArray(reinterpret_cast<const char*>(enc->extradata), enc->extradata_size) };
        if (!d->growing())
            d->m4a.emplace(*d->file, d->track);
    } else {
        d->stream = avformat_new_stream(d->output.get(), nullptr);
        if (!d->stream)
            throw MediaError::writerSetupFailed(QStringLiteral("cannot add audio input"));
        err = avcodec_parameters_from_context(d->stream->codecpar, enc);
        if (err < 0)
            throw MediaError::writerSetupFailed(ffmpeg::errorText(err));
        d->stream->time_base = enc->time_base;
    }

    // `frame_size` is known only once the encoder is open. Four frames are just the starting size:
    // av_audio_fifo_write grows the fifo for larger input.
    d->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, enc->frame_size * 4));
    d->frame->format = AV_SAMPLE_FMT_FLTP;
    d->frame->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&d->frame->ch_layout, &enc->ch_layout);
    d->frame->nb_samples = enc->frame_size;
    if (!d->fifo || av_frame_get_buffer(d->frame.get(), 0) < 0)
        throw std::bad_alloc();

    if (!ownContainer)
        d->writeHeader();
    if (d->adts())
        d->flushToSystem();
}

AacFileWriter::~AacFileWriter() = default;

const AacFileWriter::Settings& AacFileWriter::settings() const { return d->settings; }

AVAudioFifo* AacFileWriter::fifo() const { return d->fifo.get(); }

// With an encoder frame of 1024 samples, writing 2500 into an empty fifo encodes two frames and
// leaves 452 waiting for the next call or for `finish`.
void AacFileWriter::write(const float* const* planes, int frames)
{
    if (frames <= 0)
        return;
    if (av_audio_fifo_write(d->fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes)), frames) < frames)
        throw std::bad_alloc();
    encodeWaiting();
}

void AacFileWriter::encodeWaiting()
{
    while (av_audio_fifo_size(d->fifo.get()) >= d->encoder->frame_size)
        d->encodeFromFifo(d->encoder->frame_size);
}

void AacFileWriter::finish()
{
    // No sample ever arrived, so there is nothing to drain and the file stays empty.
    if (d->growing() && d->nextPts == 0 && av_audio_fifo_size(d->fifo.get()) == 0) {
        d->file->close();
        return;
    }
    encodeWaiting();
    // Only the last frame may be shorter than `frame_size`, so the rest goes in after the whole
    // frames and right before the drain. After the drain the encoder accepts no more input.
    if (const int rest = av_audio_fifo_size(d->fifo.get()); rest > 0)
        d->encodeFromFifo(rest);
    d->send(nullptr);
    if (d->m4a) {
        d->m4a->finish();
        if (d->growing())
            return finishGrowing();
    } else if (d->output) {
        if (!d->headerWritten)
            d->writeHeader();
        const int err = av_write_trailer(d->output.get());
        if (err < 0)
            throw MediaError::writerFailed(d->failureText(err));
    }
    // Done before the commit or close, so that `bytes` gets the final size while the file is still
    // open.
    d->flushToSystem();
    if (auto* save = dynamic_cast<QSaveFile*>(d->file.get())) {
        if (!save->commit())
            throw MediaError::writerFailed(save->errorString());
    } else {
        d->file->close();
    }
}

// The fragments were for a crash; a finished recording gets the plain
// layout, whose edit list every reader applies (in fragments FFmpeg plays
// the encoder's priming). Should that copy fail, the fragmented file stays:
// it holds every packet.
void AacFileWriter::finishGrowing()
{
    // The fragments must have left Qt's buffer before the path is opened for reading. A failure
    // here still reaches the caller; a MediaError during the copy is only logged.
    d->flushToSystem();
    d->file->close();
    try {
        QFile fragmented(d->destination);
        if (!fragmented.open(QIODevice::ReadOnly))
            throw MediaError::writerFailed(fragmented.errorString());
        QSaveFile plain(d->destination);
        if (!plain.open(QIODevice::WriteOnly))
            throw MediaError::writerFailed(plain.errorString());
        d->m4a->writePlainCopy(fragmented, plain);
        if (!plain.commit())
            throw MediaError::writerFailed(plain.errorString());
    } catch (const MediaError& error) {
        qCWarning(Log::audio(), "Recording kept in fragments: %s", qUtf8Printable(error.description()));
    }
    // Taken from the path, since either the plain copy or the fragmented file may stand there now.
    d->bytes = QFileInfo(d->destination).size();
}

int64_t AacFileWriter::encodedFrames() const { return d->nextPts; }

// Can differ from `encodedFrames`, because the encoder holds some input back until it is drained.
int64_t AacFileWriter::storedFrames() const { return d->packetFrames; }

int64_t AacFileWriter::bytesWritten() const { return d->bytes; }

} // namespace corvane
