#include "app/screen-recording/ScreenRecordingMP4File.h"

#include "app/screen-recording/ScreenRecordingFrameConverter.h"
#include "core/media/FFmpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/statvfs.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcMP4File, "io.velbor.corvane.ScreenRecordingWriter")

void check(int result, const char* step)
{
    if (result < 0)
        throw ScreenRecordingMP4FileError(result, QString::fromLatin1(step));
}

// Copies the fragmented file at `path` into the plain layout with the index
// in front, in a hidden file beside it that then takes its place. The audio
// encoder's priming, which a reader of fragments plays, goes back before the
// start, where the plain layout's edit list hides it.
void writeFaststartCopy(const QString& path, std::int64_t audioPriming)
{
    const QFileInfo info(path);
    const QString copyPath = info.dir().filePath(QStringLiteral(".%1.faststart").arg(info.fileName()));
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(copyPath);
    QFile::remove(copyPath);

    AVFormatContext* rawInput = nullptr;
    check(avformat_open_input(&rawInput, from.constData(), nullptr, nullptr), "reading the fragments");
    ffmpeg::InputPtr input(rawInput);
    check(avformat_find_stream_info(input.get(), nullptr), "reading the fragments' streams");
    AVFormatContext* rawOutput = nullptr;
    check(avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", to.constData()), "making the plain copy");
    ffmpeg::OutputPtr output(rawOutput);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream)
            throw std::bad_alloc();
        check(avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar), "describing the plain copy");
        stream->codecpar->codec_tag = 0;
        stream->time_base = input->streams[i]->time_base;
        stream->avg_frame_rate = input->streams[i]->avg_frame_rate;
    }
    const auto closeOutput = [&] {
        if (output->pb)
            avio_closep(&output->pb);
    };
    try {
        check(avio_open(&output->pb, to.constData(), AVIO_FLAG_WRITE), "opening the plain copy");
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int header = avformat_write_header(output.get(), &options);
        av_dict_free(&options);
        check(header, "writing the plain copy's header");
        // What the fragments say of a sample's length is the track's default
        // for all but a few: each track's last sample waits and ends where the
        // track does, the others end where the next begins.
        const auto shiftOf = [&](const AVStream* in) -> std::int64_t {
            if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || audioPriming <= 0)
                return 0;
            return av_rescale_q(audioPriming, AVRational { 1, ScreenRecordingMP4File::audioRate }, in->time_base);
        };
        std::vector<ffmpeg::PacketPtr> held(input->nb_streams);
        const auto writeHeld = [&](unsigned index) {
            AVPacket* last = held[index].get();
            av_packet_rescale_ts(last, input->streams[index]->time_base, output->streams[index]->time_base);
            check(av_interleaved_write_frame(output.get(), last), "writing the plain copy");
            held[index].reset();
        };
        ffmpeg::PacketPtr packet = ffmpeg::makePacket();
        for (;;) {
            const int read = av_read_frame(input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            check(read, "reading a fragment");
            const unsigned index = unsigned(packet->stream_index);
            const std::int64_t shift = shiftOf(input->streams[index]);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= shift;
            packet->pos = -1;
            if (held[index]) {
                if (packet->dts != AV_NOPTS_VALUE && held[index]->dts != AV_NOPTS_VALUE
                    && packet->dts > held[index]->dts)
                    held[index]->duration = packet->dts - held[index]->dts;
                writeHeld(index);
            }
            held[index] = ffmpeg::makePacket();
            av_packet_move_ref(held[index].get(), packet.get());
        }
        for (unsigned index = 0; index < input->nb_streams; ++index) {
            if (!held[index])
                continue;
            const AVStream* in = input->streams[index];
            if (in->duration != AV_NOPTS_VALUE && held[index]->pts != AV_NOPTS_VALUE) {
                const std::int64_t end
                    = (in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time) + in->duration - shiftOf(in);
                held[index]->duration = std::max(held[index]->duration, end - held[index]->pts);
            }
            writeHeld(index);
        }
        check(av_write_trailer(output.get()), "writing the plain copy's index");
        check(avio_closep(&output->pb), "closing the plain copy");
    } catch (...) {
        closeOutput();
        QFile::remove(copyPath);
        throw;
    }
    if (std::rename(to.constData(), from.constData()) != 0) {
        const int error = errno;
        QFile::remove(copyPath);
        throw ScreenRecordingMP4FileError(AVERROR(error), QStringLiteral("replacing the fragments"));
    }
}

// Whether the volume of `path` has room for a copy of it, with a margin for
// the index and whatever else writes there meanwhile.
bool roomForCopy(const QString& path)
{
    struct statvfs info { };
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::statvfs(folder.constData(), &info) != 0)
        return true;
    const qint64 free = qint64(info.f_bavail) * qint64(info.f_frsize);
    return free >= QFileInfo(path).size() + 4 * 1024 * 1024;
}

// The end of the last whole fragment (a moof and the mdat after it) of a
// fragmented file, walking its top-level boxes; 0 when there is none.
qint64 wholeFragmentsEnd(QFile& file)
{
    const qint64 length = file.size();
    qint64 at = 0;
    qint64 whole = 0;
    bool header = false; // ftyp and moov read
    bool fragmentOpen = false; // a moof waits for its mdat
    for (;;) {
        if (!file.seek(at))
            break;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            break;
        const auto be = [&](int from, int count) {
            quint64 value = 0;
            for (int i = 0; i < count; ++i)
                value = (value << 8) | quint8(head[from + i]);
            return value;
        };
        quint64 size = be(0, 4);
        const QByteArray type = head.mid(4, 4);
        if (size == 1) {
            if (head.size() < 16)
                break;
            size = be(8, 8);
        }
        // A box "to the end of the file" cannot be told whole.
        if (size < 8 || size > quint64(length - at))
            break;
        at += qint64(size);
        if (type == "moov") {
            header = true;
        } else if (!header) {
            continue;
        } else if (type == "moof") {
            fragmentOpen = true;
        } else if (type == "mdat") {
            if (fragmentOpen)
                whole = at;
            fragmentOpen = false;
        } else if (!fragmentOpen) {
            whole = at; // the index at the end, or padding between fragments
        }
    }
    return whole;
}

// The seconds of video a file holds, from its packets; none when it cannot be read.
std::optional<double> videoSeconds(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    ffmpeg::InputPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return std::nullopt;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return std::nullopt;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != video)
            input->streams[i]->discard = AVDISCARD_ALL;
    std::optional<std::int64_t> first, end;
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE) {
            first = first ? std::min(*first, packet->pts) : packet->pts;
            const std::int64_t stop = packet->pts + std::max<std::int64_t>(packet->duration, 0);
            end = end ? std::max(*end, stop) : stop;
        }
        av_packet_unref(packet.get());
    }
    if (!first || !end || *end <= *first)
        return std::nullopt;
    return double(*end - *first) * av_q2d(input->streams[video]->time_base);
}

} // namespace

ScreenRecordingMP4FileError::ScreenRecordingMP4FileError(int code, QString step)
    : m_code(code)
    , m_step(std::move(step))
    , m_what(QStringLiteral("%1: %2").arg(m_step, ffmpeg::errorText(code)).toUtf8())
{
}

bool ScreenRecordingMP4FileError::isOutOfSpace() const
{
    const int system = systemCode();
    return system == ENOSPC || system == EDQUOT;
}

int ScreenRecordingMP4FileError::systemCode() const
{
    // FFmpeg's codes for system errors are the negated errno values; its own
    // are four-character tags far below them.
    return m_code < 0 && m_code > -4096 ? -m_code : 0;
}

struct ScreenRecordingMP4File::Impl {
    Settings settings;
    QString path;
    ffmpeg::OutputPtr output;
    ffmpeg::CodecPtr video;
    ffmpeg::CodecPtr audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::unique_ptr<ScreenRecordingFrameConverter> converter;
    ffmpeg::FramePtr picture = ffmpeg::makeFrame();
    ffmpeg::FramePtr sound = ffmpeg::makeFrame();
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    // The last video packet waits for the next one, which gives its duration.
    ffmpeg::PacketPtr heldVideo = ffmpeg::makePacket();
    bool holding = false;
    // `picture` holds the last frame's conversion.
    bool pictureFilled = false;
    // The newest key frame's time, asked for or made by the encoder.
    std::int64_t lastKeyTicks = 0;
    bool anyKey = false;
    std::vector<float> audioWaiting;
    std::int64_t audioWritten = 0; // samples handed to the fifo or encoder
    std::int64_t audioPts = 0;
    bool headerWritten = false;
    bool finished = false;
    // A packet went to the muxer since the last flush.
    bool unflushed = false;

    ~Impl()
    {
        if (output && output->pb)
            avio_closep(&output->pb);
    }

    void writeVideoPacket(AVPacket* p, std::int64_t nextPts)
    {
        p->duration = std::max<std::int64_t>(1, nextPts - p->pts);
        p->stream_index = videoStream->index;
        av_packet_rescale_ts(p, video->time_base, videoStream->time_base);
        check(av_interleaved_write_frame(output.get(), p), "writing video");
        unflushed = true;
    }

    void receiveVideo()
    {
        for (;;) {
            const int err = avcodec_receive_packet(video.get(), packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            check(err, "encoding video");
            if (packet->flags & AV_PKT_FLAG_KEY) {
                lastKeyTicks = anyKey ? std::max(lastKeyTicks, packet->pts) : packet->pts;
                anyKey = true;
            }
            if (holding)
                writeVideoPacket(heldVideo.get(), packet->pts);
            av_packet_unref(heldVideo.get());
            av_packet_move_ref(heldVideo.get(), packet.get());
            holding = true;
        }
    }

    void receiveAudio()
    {
        for (;;) {
            const int err = avcodec_receive_packet(audio.get(), packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            check(err, "encoding audio");
            // Fragments cannot start a track before zero (the muxer would
            // move the video instead): the priming goes after it until the
            // plain copy puts it back.
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += audio->initial_padding;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += audio->initial_padding;
            packet->stream_index = audioStream->index;
            av_packet_rescale_ts(packet.get(), audio->time_base, audioStream->time_base);
            check(av_interleaved_write_frame(output.get(), packet.get()), "writing audio");
            unflushed = true;
        }
    }

    void encodeAudioFrame(int samples)
    {
        check(av_frame_make_writable(sound.get()), "preparing audio");
        sound->nb_samples = samples;
        std::copy_n(audioWaiting.begin(), samples, reinterpret_cast<float*>(sound->data[0]));
        audioWaiting.erase(audioWaiting.begin(), audioWaiting.begin() + samples);
        sound->pts = audioPts;
        audioPts += samples;
        check(avcodec_send_frame(audio.get(), sound.get()), "encoding audio");
        receiveAudio();
    }
};

std::int64_t ScreenRecordingMP4File::videoBitRate(int width, int height)
{
    return std::clamp<std::int64_t>(2LL * width * height, 600000, 12000000);
}

ScreenRecordingMP4File::ScreenRecordingMP4File(const QString& path, const Settings& settings)
    : d(std::make_unique<Impl>())
{
    ffmpeg::routeLogs();
    d->settings = settings;
    d->path = path;
    {
        // Made here, exclusively, so a file that appeared meanwhile is never replaced.
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw ScreenRecordingMP4FileError(AVERROR(EEXIST), QStringLiteral("creating %1").arg(path));
    }
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* output = nullptr;
    check(avformat_alloc_output_context2(&output, nullptr, "mp4", name.constData()), "making the container");
    d->output.reset(output);

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        throw ScreenRecordingMP4FileError(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("finding libx264"));
    d->video.reset(avcodec_alloc_context3(h264));
    if (!d->video)
        throw std::bad_alloc();
    AVCodecContext* v = d->video.get();
    const int fps = std::max(1, settings.framesPerSecond);
    v->width = settings.width;
    v->height = settings.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational { 1, fps };
    v->framerate = AVRational { fps, 1 };
    v->bit_rate = videoBitRate(settings.width, settings.height);
    v->gop_size = 2 * fps;
    v->keyint_min = 1;
    v->max_b_frames = 0;
    // x264 would run one and a half threads per core; past a few its frame
    // threads mostly wait on each other and spend the CPU a recording shares
    // with the rest of the desktop. Four for 1080p at 30 fps, more as the
    // pixel rate grows.
    const double pixelRate = double(settings.width) * settings.height * fps / (1920.0 * 1080.0 * 30.0);
    const long cores = long(std::max(1u, std::thread::hardware_concurrency()));
    v->thread_count = int(std::min(cores, std::clamp(std::lround(4 * pixelRate), 2L, 8L)));
    v->color_range = AVCOL_RANGE_MPEG;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "profile", "main", 0);
    av_opt_set(v->priv_data, "preset", "superfast", 0);
    // A key frame asked for is an IDR frame, where a cut's copy may begin.
    av_opt_set(v->priv_data, "forced-idr", "1", 0);
    // A 4K frame took about 80 ms of x264's time at superfast even with
    // nothing on the screen moving; without sub-pixel refinement, weighted
    // prediction and adaptive quantisation about half that, so the encoder
    // keeps up on a busy machine. A screen's motion is mostly whole pixels,
    // and its flat areas need no quantiser shifted their way.
    const QByteArray x264Options = QByteArray(sharedEncoderOptions) + ":subme=0:aq-mode=0";
    av_opt_set(v->priv_data, "x264-params", x264Options.constData(), 0);
    check(avcodec_open2(v, h264, nullptr), "opening the video encoder");
    d->videoStream = avformat_new_stream(output, nullptr);
    if (!d->videoStream)
        throw std::bad_alloc();
    check(avcodec_parameters_from_context(d->videoStream->codecpar, v), "describing the video");
    d->videoStream->time_base = v->time_base;
    d->videoStream->avg_frame_rate = v->framerate;

    d->converter = std::make_unique<ScreenRecordingFrameConverter>(settings.width, settings.height);
    d->picture->format = AV_PIX_FMT_YUV420P;
    d->picture->width = settings.width;
    d->picture->height = settings.height;
    check(av_frame_get_buffer(d->picture.get(), 0), "allocating a picture");

    if (settings.audio) {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        if (!aac)
            throw ScreenRecordingMP4FileError(AVERROR_ENCODER_NOT_FOUND, QStringLiteral("finding the AAC encoder"));
        d->audio.reset(avcodec_alloc_context3(aac));
        if (!d->audio)
            throw std::bad_alloc();
        AVCodecContext* a = d->audio.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = audioRate;
        a->profile = FF_PROFILE_AAC_LOW;
        av_channel_layout_default(&a->ch_layout, 1);
        a->bit_rate = 96000;
        a->time_base = AVRational { 1, audioRate };
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(a, aac, nullptr), "opening the audio encoder");
        d->audioStream = avformat_new_stream(output, nullptr);
        if (!d->audioStream)
            throw std::bad_alloc();
        check(avcodec_parameters_from_context(d->audioStream->codecpar, a), "describing the audio");
        d->audioStream->time_base = a->time_base;
        d->sound->format = AV_SAMPLE_FMT_FLTP;
        d->sound->sample_rate = audioRate;
        av_channel_layout_copy(&d->sound->ch_layout, &a->ch_layout);
        d->sound->nb_samples = a->frame_size;
        check(av_frame_get_buffer(d->sound.get(), 0), "allocating audio");
    }

    check(avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE), "opening the file");
    // In fragments while recording, each on the disk once written, so that a
    // crash loses at most about the last second; `finish` writes the plain
    // layout. A fragment ends after a second of either track (it need not
    // start with a key frame), and `flush` ends one when nothing comes. A
    // track that stops (a still screen) holds the other one back for at most
    // that long too.
    output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    output->max_interleave_delta = std::int64_t(fragmentMilliseconds) * 1000;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", std::int64_t(fragmentMilliseconds) * 1000, 0);
    const int err = avformat_write_header(output, &options);
    av_dict_free(&options);
    check(err, "writing the header");
    d->headerWritten = true;
}

ScreenRecordingMP4File::~ScreenRecordingMP4File() = default;

void ScreenRecordingMP4File::appendVideo(
    const QImage& frame, std::int64_t ticks, const std::optional<QRegion>& changedSinceLast)
{
    if (frame.width() != d->settings.width || frame.height() != d->settings.height || frame.depth() != 32)
        throw ScreenRecordingMP4FileError(AVERROR(EINVAL), QStringLiteral("a frame of another size"));
    check(av_frame_make_writable(d->picture.get()), "preparing a picture");
    ScreenRecordingFrameConverter::Planes planes;
    for (int plane = 0; plane < 3; ++plane) {
        planes.data[plane] = d->picture->data[plane];
        planes.strides[plane] = d->picture->linesize[plane];
    }
    if (changedSinceLast && d->pictureFilled) {
        // The picture still holds the last frame's conversion (making it
        // writable copies it when the encoder kept a hold of it).
        std::vector<ScreenRecordingFrameConverter::Rows> rows;
        for (const QRect& band : *changedSinceLast)
            rows.push_back({ band.top(), band.bottom() + 1 });
        d->converter->convert(frame.constBits(), int(frame.bytesPerLine()), planes, rows);
    } else {
        d->converter->convert(frame.constBits(), int(frame.bytesPerLine()), planes);
        d->pictureFilled = true;
    }
    d->picture->pts = ticks;
    // Frames come only when the screen changes, so the frame count alone may
    // leave a still screen with one key frame in minutes: one is asked for
    // once the interval has passed in time.
    const std::int64_t keyInterval = d->video->gop_size;
    const bool keyDue = !d->anyKey || ticks - d->lastKeyTicks >= keyInterval;
    d->picture->pict_type = keyDue ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (keyDue) {
        d->lastKeyTicks = ticks;
        d->anyKey = true;
    }
    check(avcodec_send_frame(d->video.get(), d->picture.get()), "encoding video");
    d->receiveVideo();
}

void ScreenRecordingMP4File::appendAudio(const float* samples, int count, std::int64_t position)
{
    if (!d->audio || count <= 0)
        return;
    constexpr std::int64_t tolerance = audioRate / 100; // 10 ms of clock jitter
    const std::int64_t expected = d->audioWritten;
    if (position > expected + tolerance) {
        // A gap in the delivery: silence keeps later audio at its time.
        d->audioWaiting.insert(d->audioWaiting.end(), size_t(position - expected), 0.0f);
        d->audioWritten = position;
    } else if (position + count <= expected) {
        return; // all of it is written already
    } else if (position < expected - tolerance) {
        // Late beyond the jitter: only what comes after the written position.
        const std::int64_t overlap = expected - position;
        samples += overlap;
        count -= int(overlap);
    }
    d->audioWaiting.insert(d->audioWaiting.end(), samples, samples + count);
    d->audioWritten += count;
    const int frameSize = d->audio->frame_size;
    while (d->audioWaiting.size() >= size_t(frameSize))
        d->encodeAudioFrame(frameSize);
}

void ScreenRecordingMP4File::flush()
{
    if (d->finished || !d->unflushed)
        return;
    d->unflushed = false;
    // The interleaving queue first, then the muxer's open fragment.
    check(av_interleaved_write_frame(d->output.get(), nullptr), "writing the waiting packets");
    check(av_write_frame(d->output.get(), nullptr), "writing a fragment");
    avio_flush(d->output->pb);
}

void ScreenRecordingMP4File::finish(std::int64_t endTicks)
{
    if (d->finished)
        return;
    d->finished = true;
    check(avcodec_send_frame(d->video.get(), nullptr), "draining video");
    d->receiveVideo();
    if (d->holding) {
        d->writeVideoPacket(d->heldVideo.get(), std::max<std::int64_t>(endTicks, d->heldVideo->pts + 1));
        d->holding = false;
    }
    if (d->audio) {
        if (!d->audioWaiting.empty())
            d->encodeAudioFrame(int(d->audioWaiting.size()));
        check(avcodec_send_frame(d->audio.get(), nullptr), "draining audio");
        d->receiveAudio();
    }
    check(av_write_trailer(d->output.get()), "writing the last fragment");
    check(avio_closep(&d->output->pb), "closing the file");
    // The fragments hold every packet and play. A copy that cannot fit
    // would fill the volume only to be removed again.
    if (!roomForCopy(d->path)) {
        qCWarning(lcMP4File, "Recording kept in fragments: no room for the plain copy");
        return;
    }
    try {
        writeFaststartCopy(d->path, d->audio ? d->audio->initial_padding : 0);
    } catch (const std::exception& error) {
        qCWarning(lcMP4File, "Recording kept in fragments: %s", error.what());
    }
}

std::optional<double> ScreenRecordingMP4File::keepWholeFragments(const QString& path)
{
    qint64 end = 0;
    qint64 length = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        length = file.size();
        end = wholeFragmentsEnd(file);
    }
    if (end <= 0)
        return std::nullopt;
    if (end < length && ::truncate(QFile::encodeName(path).constData(), off_t(end)) != 0) {
        qCWarning(lcMP4File, "Could not cut the recording back to its last whole fragment: %s", std::strerror(errno));
        return std::nullopt;
    }
    qCInfo(lcMP4File, "Recording cut back to its last whole fragment: %lld of %lld bytes kept", qlonglong(end),
        qlonglong(length));
    return videoSeconds(path);
}

} // namespace corvane
