#include "app/screen-recording/ScreenRecordingMP4File.h"

#include "app/screen-recording/ScreenRecordingFrameConverter.h"
#include "core/media/FFmpeg.h"

#include <QFile>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {

namespace {

void check(int result, const char* step)
{
    if (result < 0)
        throw ScreenRecordingMP4FileError(result, QString::fromLatin1(step));
}

} // namespace

ScreenRecordingMP4FileError::ScreenRecordingMP4FileError(int code, QString step)
    : m_code(code)
    , m_step(std::move(step))
    , m_what(QStringLiteral("%1: %2").arg(m_step, ffmpeg::errorText(code)).toUtf8())
{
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
    std::vector<float> audioWaiting;
    std::int64_t audioWritten = 0; // samples handed to the fifo or encoder
    std::int64_t audioPts = 0;
    bool headerWritten = false;
    bool finished = false;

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
    }

    void receiveVideo()
    {
        for (;;) {
            const int err = avcodec_receive_packet(video.get(), packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            check(err, "encoding video");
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
            packet->stream_index = audioStream->index;
            av_packet_rescale_ts(packet.get(), audio->time_base, audioStream->time_base);
            check(av_interleaved_write_frame(output.get(), packet.get()), "writing audio");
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
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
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
    } else if (position + count <= expected - tolerance) {
        return;
    } else if (position < expected - tolerance) {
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
    check(av_write_trailer(d->output.get()), "writing the index");
    check(avio_closep(&d->output->pb), "closing the file");
}

} // namespace corvane
