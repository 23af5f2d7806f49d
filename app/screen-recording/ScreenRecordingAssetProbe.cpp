/*
 * Answers two questions about a media file from its container data: whether it can be played and
 * for how long, and what frame rate and display size its picture has. Both entry points open the
 * file anew through one helper and share no state. They differ on failure: summary() lets the open
 * error through, while videoTrack() turns it into an empty result.
 */
#include "app/screen-recording/ScreenRecordingAssetProbe.h"

#include "core/media/FFmpeg.h"

#include <QFile>

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

ffmpeg::InputPtr openInput(const QString& path)
{
    ffmpeg::routeLogs();
    AVFormatContext* input = nullptr;
    // With a null context avformat_open_input() allocates one, and on failure it leaves nothing to
    // free, so ownership passes to InputPtr only after success.
    const int opened = avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (opened < 0)
        throw std::runtime_error(ffmpeg::errorText(opened).toStdString());
    return ffmpeg::InputPtr(input);
}

double streamSeconds(const AVStream* stream)
{
    // Zero stands for an unknown length, which drops out of the caller's max().
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return 0;
    // Durations count time_base ticks: 90000 ticks of 1/30000 s make 3 s.
    return double(stream->duration) * av_q2d(stream->time_base);
}

bool decodable(const AVStream* stream)
{
    // Cover art is stored as a video stream, so attached pictures are excluded; otherwise an image
    // could make a file count as playable.
    const AVMediaType type = stream->codecpar->codec_type;
    return (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO)
        && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && avcodec_find_decoder(stream->codecpar->codec_id);
}

} // namespace

ScreenRecordingAssetSummary ScreenRecordingAssetProbe::summary(const QString& path)
{
    const ffmpeg::InputPtr input = openInput(path);
    ScreenRecordingAssetSummary result;
    double longest = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (!decodable(stream))
            continue;
        result.isPlayable = true;
        longest = std::max(longest, streamSeconds(stream));
    }
    // The container's own duration wins, in AV_TIME_BASE units: 2500000 gives 2.5 s. Without it
    // the longest decodable stream counts, since streams play side by side: 10 s of video and 9.8
    // s of audio give 10.
    result.duration = input->duration != AV_NOPTS_VALUE && input->duration > 0
        ? double(input->duration) / AV_TIME_BASE
        : longest;
    return result;
}

std::optional<ScreenRecordingVideoTrackFacts> ScreenRecordingAssetProbe::videoTrack(const QString& path)
{
    ffmpeg::InputPtr input;
    try {
        input = openInput(path);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        // The first real video stream decides; unlike summary(), this does not ask for a decoder.
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        ScreenRecordingVideoTrackFacts facts;
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        // The nominal rate is a 32-bit float in the container's model.
        const double fps = rate.den > 0 ? double(float(av_q2d(rate))) : 0;
        if (std::isfinite(fps) && fps > 0)
            facts.nominalFrameRate = fps;
        const double width = stream->codecpar->width;
        const double height = stream->codecpar->height;
        if (width > 0 && height > 0) {
            double a = 1, b = 0, c = 0, d = 1;
            if (const auto* matrix = reinterpret_cast<const int32_t*>(
                    av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
                // Matrix entries are 16.16 fixed point, so 65536 means 1. A quarter turn has a = d
                // = 0 and b, c = ±1, which turns 1920 x 1080 into 1080 x 1920; abs() keeps
                // negative entries from shrinking the box.
                a = matrix[0] / 65536.0;
                b = matrix[1] / 65536.0;
                c = matrix[3] / 65536.0;
                d = matrix[4] / 65536.0;
            }
            // The rectangle's bounding box after the matrix (x' = ax + cy, y' = bx + dy).
            const double mappedWidth = std::abs(a * width) + std::abs(c * height);
            const double mappedHeight = std::abs(b * width) + std::abs(d * height);
            if (std::isfinite(mappedWidth) && std::isfinite(mappedHeight))
                facts.displaySize = QSizeF(std::round(mappedWidth), std::round(mappedHeight));
        }
        return facts;
    }
    return std::nullopt;
}

} // namespace corvane
