/*
 * Decodes a recording's video stream through FFmpeg and converts frames to pictures. The
 * constructor opens the file and the decoder and works out the timing and rotation. next() then
 * alternates between taking frames from the decoder and feeding it packets until the stream ends,
 * and render() scales and turns a frame it is given. seek() moves the file position and clears the
 * decoder and the end flags, so reading can resume even after next() has returned nothing. These
 * calls share their state without a lock.
 */
#include "app/screen-recording/ScreenRecordingVideoReader.h"

#include "core/async/CancellationToken.h"

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvane {

ScreenRecordingVideoReader::OpenError::OpenError(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
{
}

ScreenRecordingVideoReader::ScreenRecordingVideoReader(const QString& path)
{
    ffmpeg::routeLogs();
    AVFormatContext* input = nullptr;
    const int opened = avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (opened < 0)
        throw OpenError(OpenError::Kind::unreadable, ffmpeg::errorText(opened));
    m_input.reset(input);
    if (const int found = avformat_find_stream_info(input, nullptr); found < 0)
        throw OpenError(OpenError::Kind::unreadable, ffmpeg::errorText(found));
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder)
        throw OpenError(OpenError::Kind::noVideo, QStringLiteral("no video stream"));
    const AVStream* stream = input->streams[m_stream];

    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0)
        throw OpenError(OpenError::Kind::unreadable, QStringLiteral("no decoder context"));
    // A few threads decode fast enough; each more holds frames of its own.
    m_codec->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (const int open = avcodec_open2(m_codec.get(), decoder, nullptr); open < 0)
        throw OpenError(OpenError::Kind::unreadable, ffmpeg::errorText(open));
    m_packet = ffmpeg::makePacket();

    // The container counts in microseconds, so 12500000 is 12.5 s, while the stream counts in its
    // own time base. With neither known the duration is NaN.
    m_duration = input->duration != AV_NOPTS_VALUE ? double(input->duration) / AV_TIME_BASE
                                                   : secondsOf(stream->duration);
    m_trackStart = stream->start_time != AV_NOPTS_VALUE ? secondsOf(stream->start_time) : 0;
    m_trackEnd = stream->duration != AV_NOPTS_VALUE ? m_trackStart + secondsOf(stream->duration) : m_duration;

    if (const auto* matrix
        = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        // The matrix's angle is counter-clockwise; upright needs the opposite turn.
        const double angle = -av_display_rotation_get(matrix);
        // The added 4 is needed because % keeps the sign: -90 degrees gives -1 and then 3, while
        // 90 gives 1. A degenerate matrix yields NaN and leaves the picture unturned.
        if (std::isfinite(angle))
            m_quarterTurns = int(std::lround(angle / 90.0) % 4 + 4) % 4;
    }
}

ScreenRecordingVideoReader::~ScreenRecordingVideoReader() { sws_freeContext(m_scaler); }

double ScreenRecordingVideoReader::secondsOf(int64_t timestamp) const
{
    if (timestamp == AV_NOPTS_VALUE)
        return std::nan("");
    return double(timestamp) * av_q2d(m_input->streams[m_stream]->time_base);
}

QSize ScreenRecordingVideoReader::uprightSize() const
{
    const QSize coded(m_codec->width, m_codec->height);
    return m_quarterTurns % 2 ? coded.transposed() : coded;
}

void ScreenRecordingVideoReader::skipNonReferenceFramesBefore(std::optional<double> seconds)
{
    m_skipBefore = seconds;
    m_codec->skip_frame = seconds ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

bool ScreenRecordingVideoReader::seek(double seconds)
{
    const AVStream* stream = m_input->streams[m_stream];
    const auto target = int64_t(std::floor(seconds / av_q2d(stream->time_base)));
    if (av_seek_frame(m_input.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // Frames still held from the old position would otherwise come out first, and a drained
    // decoder would accept no more packets.
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    m_finished = false;
    return true;
}

std::optional<ScreenRecordingVideoReader::Sample> ScreenRecordingVideoReader::next(const CancellationToken* token)
{
    // A fresh frame per call, because the returned Sample takes it along.
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    while (!m_finished) {
        if (token)
            token->throwIfCancelled();
        // Frames are taken before packets are fed, since one packet may complete no frame or
        // several. EAGAIN means the decoder wants more input.
        const int received = avcodec_receive_frame(m_codec.get(), frame.get());
        if (received == 0) {
            const double time = secondsOf(frame->best_effort_timestamp);
            // The first frame at or past the limit lifts the skip, so non-reference frames after
            // it are decoded again. A frame without a time leaves it on.
            if (m_skipBefore && std::isfinite(time) && time >= *m_skipBefore)
                skipNonReferenceFramesBefore(std::nullopt);
            return Sample {time, std::move(frame)};
        }
        if (received == AVERROR_EOF) {
            m_finished = true;
            break;
        }
        if (received != AVERROR(EAGAIN))
            throw DecodeError(ffmpeg::errorText(received).toStdString());
        if (m_draining)
            continue;
        const int read = av_read_frame(m_input.get(), m_packet.get());
        if (read == AVERROR_EOF) {
            // The null packet makes the decoder give up the frames it still holds; from then on
            // the loop only receives, until EOF.
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (read < 0)
            throw DecodeError(ffmpeg::errorText(read).toStdString());
        if (m_packet->stream_index == m_stream) {
            const int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
            // A damaged packet is passed over instead of ending the read.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(m_packet.get());
                throw DecodeError(ffmpeg::errorText(sent).toStdString());
            }
        }
        av_packet_unref(m_packet.get());
    }
    return std::nullopt;
}

QImage ScreenRecordingVideoReader::render(const AVFrame& frame, QSize size)
{
    if (frame.width <= 0 || frame.height <= 0 || size.isEmpty())
        return {};
    // Scaling comes before turning, so an odd turn needs swapped sides: for an upright 72x128 the
    // frame is scaled to 128x72.
    const QSize coded = m_quarterTurns % 2 ? size.transposed() : size;
    // Lanczos only matters when shrinking; at the same size it is a plain conversion.
    const bool shrinking = coded.width() < frame.width || coded.height() < frame.height;
    // The cached context is reused while the parameters match and otherwise freed and replaced, so
    // the old pointer must not be kept.
    m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, AVPixelFormat(frame.format), coded.width(),
        coded.height(), AV_PIX_FMT_RGBA, shrinking ? SWS_LANCZOS : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return {};
    // Recordings are BT.709; a stream that says it is full range keeps it.
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // The output is full range whatever the input was. 1 << 16 is 1.0 in fixed point, which leaves
    // contrast and saturation alone.
    sws_setColorspaceDetails(m_scaler, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);

    // swscale's vector converters write whole blocks of pixels, past the end
    // of a row whose width is not a multiple of 16 (and so past the last
    // row): the rows are padded and a spare one follows.
    const int stride = (coded.width() * 4 + 63) / 64 * 64 + 64;
    // At a width of 100, the 400 bytes of a row round up to 448 and the padding makes the stride
    // 512.
    auto* memory = static_cast<uchar*>(av_malloc(size_t(stride) * size_t(coded.height() + 1)));
    if (!memory)
        return {};
    // The image uses this memory without copying it and frees it with its last copy. When
    // construction fails the cleanup is not called, hence the av_free below.
    QImage image(
        memory, coded.width(), coded.height(), stride, QImage::Format_RGBA8888, [](void* m) { av_free(m); }, memory);
    if (image.isNull()) {
        av_free(memory);
        return {};
    }
    uint8_t* planes[4] = { memory, nullptr, nullptr, nullptr };
    const int strides[4] = { stride, 0, 0, 0 };
    if (sws_scale(m_scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0)
        return {};
    if (m_quarterTurns == 0)
        return image;
    return image.transformed(QTransform().rotate(90.0 * m_quarterTurns));
}

} // namespace corvane
