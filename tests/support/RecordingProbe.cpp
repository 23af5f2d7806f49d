/*
 * Reads a finished recording back in two independent ways, each opening the file for itself. The
 * probe walks the packets without decoding them, gathering stream parameters and timing, and then
 * scans the file's top-level boxes by hand for their order. The frame reader decodes the video
 * track and converts each picture to an RGB image.
 */
#include "tests/support/RecordingProbe.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace corvane::test {

namespace {

// Walks the top-level MP4 boxes, each starting with a big-endian 4-byte size and a 4-byte type.
// The size includes that header, so a 32-byte box at 0 puts the next at 32. Whichever of moov and
// mdat comes first decides; a file with neither gives false.
bool movieHeaderFirst(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 at = 0;
    const qint64 size = file.size();
    while (at + 8 <= size) {
        file.seek(at);
        const QByteArray head = file.read(8);
        quint64 boxSize = (quint64(uchar(head[0])) << 24) | (quint64(uchar(head[1])) << 16)
            | (quint64(uchar(head[2])) << 8) | quint64(uchar(head[3]));
        const QByteArray type = head.mid(4, 4);
        // A size of 1 means that the real size is in the 8 bytes after the type. It still counts
        // from the start of the box, so the step below works unchanged.
        if (boxSize == 1) {
            const QByteArray large = file.read(8);
            boxSize = 0;
            for (char c : large)
                boxSize = (boxSize << 8) | uchar(c);
        }
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        // A box cannot be smaller than its header. Size 0, which means the box runs to the end of
        // the file, also stops here; stepping by 0 would loop forever.
        if (boxSize < 8)
            return false;
        at += qint64(boxSize);
    }
    return false;
}

// x264 writes its settings as plain text into the stream. The result runs from the marker to the
// next NUL, or to the end of the packet if there is none, and is empty when the marker is absent.
QString x264Options(const AVPacket* packet)
{
    const QByteArray data(reinterpret_cast<const char*>(packet->data), packet->size);
    const int at = data.indexOf("x264 - core");
    if (at < 0)
        return {};
    const int end = data.indexOf('\0', at);
    return QString::fromLatin1(data.mid(at, end < 0 ? -1 : end - at));
}

} // namespace

RecordingProbe probeRecording(const QString& path)
{
    RecordingProbe probe;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return probe;
    // Without stream information `opened` stays false and the other fields keep their defaults.
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return probe;
    }
    probe.opened = true;
    int videoIndex = -1, audioIndex = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* p = input->streams[i]->codecpar;
        // The first video and the first audio stream are described; later audio streams only raise
        // the count.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0) {
            videoIndex = int(i);
            probe.videoCodec = QString::fromLatin1(avcodec_get_name(p->codec_id));
            probe.profile = p->profile;
            probe.width = p->width;
            probe.height = p->height;
            // A decoder delay above zero means that pictures are stored out of display order, as
            // B-frames require.
            probe.hasBFrames = p->video_delay > 0;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            ++probe.audioStreams;
            if (audioIndex < 0) {
                audioIndex = int(i);
                probe.audioCodec = QString::fromLatin1(avcodec_get_name(p->codec_id));
                probe.audioProfile = p->profile;
                probe.sampleRate = p->sample_rate;
                probe.channels = p->ch_layout.nb_channels;
                probe.audioBitRate = p->bit_rate;
            }
        }
    }
    AVPacket* packet = av_packet_alloc();
    int64_t firstVideo = AV_NOPTS_VALUE, videoEnd = 0, firstAudio = AV_NOPTS_VALUE, audioEnd = 0;
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == videoIndex) {
            const AVRational tb = input->streams[videoIndex]->time_base;
            if (firstVideo == AV_NOPTS_VALUE)
                firstVideo = packet->pts;
            // Tried on each video packet until one carries the text.
            if (probe.encoderOptions.isEmpty())
                probe.encoderOptions = x264Options(packet);
            // Times count from the first video packet: with a 1/90000 time base, 180000 ticks
            // after it is 2.0 s.
            if (packet->flags & AV_PKT_FLAG_KEY)
                probe.keyFrameTimes.push_back(double(packet->pts - firstVideo) * av_q2d(tb));
            // Packets arrive in decoding order, so with B-frames the last one read need not be the
            // last one shown; hence the maximum.
            videoEnd = std::max(videoEnd, packet->pts + packet->duration);
            ++probe.videoPackets;
        } else if (packet->stream_index == audioIndex) {
            if (firstAudio == AV_NOPTS_VALUE)
                firstAudio = packet->pts;
            audioEnd = std::max(audioEnd, packet->pts + packet->duration);
        }
        // Each read hands over a new reference to the data, which must be dropped before the
        // packet is reused.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // A stream that gave no packets keeps a start and duration of 0. With a 1/90000 time base, a
    // first pts of 3000 and an end of 93000 give a duration of 1.0 s.
    if (videoIndex >= 0 && firstVideo != AV_NOPTS_VALUE) {
        const AVRational tb = input->streams[videoIndex]->time_base;
        probe.videoStart = double(firstVideo) * av_q2d(tb);
        probe.videoDuration = double(videoEnd - firstVideo) * av_q2d(tb);
    }
    if (audioIndex >= 0 && firstAudio != AV_NOPTS_VALUE) {
        const AVRational tb = input->streams[audioIndex]->time_base;
        probe.audioStart = double(firstAudio) * av_q2d(tb);
        probe.audioDuration = double(audioEnd - firstAudio) * av_q2d(tb);
    }
    avformat_close_input(&input);
    probe.moovBeforeMdat = movieHeaderFirst(path);
    return probe;
}

std::vector<QImage> decodeRecordingFrames(const QString& path, int maxFrames)
{
    std::vector<QImage> frames;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&input);
        return frames;
    }
    const AVCodecParameters* p = input->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, p);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    const auto receive = [&] {
        // One packet can yield no picture or several, so the decoder is emptied after each. The
        // limit is tested after a picture is received, so one beyond it is dropped.
        while (avcodec_receive_frame(decoder, frame) == 0 && int(frames.size()) < maxFrames) {
            // The context is reused while size and format stay the same. Source and target have
            // the same size, so this converts pixels without resizing.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            // Treats the source as limited-range BT.709 and the output as full range, whatever the
            // stream declares: luma 16 becomes 0 and 235 becomes 255. The last three values are
            // neutral brightness, contrast and saturation, where 1 << 16 stands for 1.0.
            sws_setColorspaceDetails(scaler, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
            // swscale may write past a row's end: into a padded frame first.
            AVFrame* rgb = av_frame_alloc();
            rgb->format = AV_PIX_FMT_BGRA;
            rgb->width = frame->width;
            rgb->height = frame->height;
            av_frame_get_buffer(rgb, 64);
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
            QImage image(frame->width, frame->height, QImage::Format_RGB32);
            // Rows are copied one by one because the padded frame's stride can be longer than the
            // picture: a 100-pixel row has 400 bytes of pixels, but the next row starts at a
            // multiple of 64.
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(image.scanLine(y), rgb->data[0] + y * rgb->linesize[0], size_t(frame->width) * 4);
            av_frame_free(&rgb);
            frames.push_back(image);
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it releases the pictures it
    // still holds back; without it the last frames could be missing.
    avcodec_send_packet(decoder, nullptr);
    receive();
    // Still null when no picture was decoded, which this call accepts.
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return frames;
}

} // namespace corvane::test
