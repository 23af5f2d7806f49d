#include "app/screen-recording/ScreenRecordingMP4StreamCopy.h"

#include "app/screen-recording/ScreenRecordingMP4ExportError.h"
#include "core/media/FFmpeg.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace corvane {

namespace {

using CopyCase = ScreenRecordingMP4ExportError::Case;

[[noreturn]] void failCopy(CopyCase value) { throw ScreenRecordingMP4ExportError(value); }

int interruptWhenCancelled(void* opaque) { return static_cast<const CancellationToken*>(opaque)->isCancelled(); }

struct CopiedTrack {
    const ScreenRecordingTrackSegments* segments = nullptr;
    AVStream* input = nullptr;
    AVStream* output = nullptr;
    std::int64_t lastDts = AV_NOPTS_VALUE;
    std::vector<bool> started; // per kept stretch: its first video packet was seen
};

} // namespace

void copyKeptStretchesToMP4(const QString& source, const QString& destination, const ScreenRecordingSegmentMap& map,
    const QList<ScreenRecordingEditRange>& keptRanges, const CancellationToken& token)
{
    ffmpeg::routeLogs();
    ffmpeg::InputPtr input(avformat_alloc_context());
    if (!input)
        throw std::bad_alloc();
    input->interrupt_callback = {interruptWhenCancelled, const_cast<CancellationToken*>(&token)};
    AVFormatContext* raw = input.release();
    if (avformat_open_input(&raw, QFile::encodeName(source).constData(), nullptr, nullptr) < 0)
        throw std::runtime_error("the recording cannot be opened");
    input.reset(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        throw std::runtime_error("the recording's streams cannot be read");

    // The source's tracks in the order the segment map numbers them.
    std::vector<AVStream*> sourceTracks;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && sourceTracks.empty())
            sourceTracks.push_back(stream);
    }
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            sourceTracks.push_back(input->streams[i]);

    AVFormatContext* rawOutput = nullptr;
    if (avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", QFile::encodeName(destination).constData()) < 0)
        failCopy(CopyCase::exportFailed);
    ffmpeg::OutputPtr output(rawOutput);
    output->flags |= AVFMT_FLAG_BITEXACT; // no encoder tag: nothing but the media
    output->interrupt_callback = input->interrupt_callback;

    std::vector<CopiedTrack> tracks(sourceTracks.size());
    for (const ScreenRecordingTrackSegments& segments : map.tracks) {
        if (segments.sourceTrack < 0 || size_t(segments.sourceTrack) >= sourceTracks.size())
            failCopy(CopyCase::invalidInput);
        AVStream* from = sourceTracks[size_t(segments.sourceTrack)];
        if (avformat_query_codec(output->oformat, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
            failCopy(CopyCase::passthroughUnavailable);
        AVStream* to = avformat_new_stream(output.get(), nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            throw std::bad_alloc();
        to->codecpar->codec_tag = 0;
        to->time_base = from->time_base;
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
            uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
            if (!copy)
                throw std::bad_alloc();
            std::memcpy(copy, matrix, size);
        }
        CopiedTrack& track = tracks[size_t(segments.sourceTrack)];
        track.segments = &segments;
        track.input = from;
        track.output = to;
        track.started.assign(size_t(keptRanges.size()), false);
    }

    if (avio_open2(&output->pb, QFile::encodeName(destination).constData(), AVIO_FLAG_WRITE,
            &output->interrupt_callback, nullptr)
        < 0)
        failCopy(CopyCase::exportFailed);
    const auto closeOutput = [&] { avio_closep(&output->pb); };
    try {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int header = avformat_write_header(output.get(), &options);
        av_dict_free(&options);
        if (header < 0)
            failCopy(CopyCase::exportFailed);

        // Where each stretch begins in the edited recording.
        std::vector<double> segmentStarts;
        double segmentStart = 0;
        for (const ScreenRecordingEditRange& range : keptRanges) {
            segmentStarts.push_back(segmentStart);
            segmentStart += range.end - range.start;
        }
        constexpr double halfFrame = 0.0005; // timestamps are rounded to their stream's time base
        ffmpeg::PacketPtr packet = ffmpeg::makePacket();
        for (;;) {
            token.throwIfCancelled();
            const int read = av_read_frame(input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0) {
                token.throwIfCancelled();
                throw std::runtime_error("the recording cannot be read");
            }
            std::size_t index = 0;
            while (index < sourceTracks.size() && sourceTracks[index]->index != packet->stream_index)
                ++index;
            if (index == sourceTracks.size() || !tracks[index].output || packet->pts == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                continue;
            }
            CopiedTrack& track = tracks[index];
            const bool video = track.segments->video;
            // Without B-frames a stretch ends at any frame; with them the order would break.
            if (video && packet->dts != AV_NOPTS_VALUE && packet->dts != packet->pts)
                failCopy(CopyCase::passthroughUnavailable);
            const AVRational base = track.input->time_base;
            const double start = double(packet->pts) * av_q2d(base);
            const double length = double(packet->duration) * av_q2d(base);
            // Audio belongs to the stretch that holds its middle, video to the one that holds its start.
            const double moment = video ? start : start + length / 2;
            for (qsizetype j = 0; j < keptRanges.size(); ++j) {
                const ScreenRecordingEditRange& kept = keptRanges[j];
                if (moment < kept.start - halfFrame || moment >= kept.end - halfFrame)
                    continue;
                if (video && !track.started[size_t(j)]) {
                    if (!(packet->flags & AV_PKT_FLAG_KEY))
                        failCopy(CopyCase::passthroughUnavailable);
                    track.started[size_t(j)] = true;
                }
                const double at = segmentStarts[size_t(j)] + std::max(0.0, start - kept.start);
                std::int64_t pts = std::llround(at / av_q2d(track.output->time_base));
                if (track.lastDts != AV_NOPTS_VALUE && pts <= track.lastDts)
                    pts = track.lastDts + 1;
                track.lastDts = pts;
                ffmpeg::PacketPtr copy(av_packet_clone(packet.get()));
                if (!copy)
                    throw std::bad_alloc();
                copy->pts = pts;
                copy->dts = pts;
                copy->duration = av_rescale_q(packet->duration, base, track.output->time_base);
                copy->stream_index = track.output->index;
                copy->pos = -1;
                if (av_interleaved_write_frame(output.get(), copy.get()) < 0) {
                    token.throwIfCancelled();
                    failCopy(CopyCase::exportFailed);
                }
                break;
            }
            av_packet_unref(packet.get());
        }
        token.throwIfCancelled();
        if (av_write_trailer(output.get()) < 0)
            failCopy(CopyCase::exportFailed);
        if (avio_closep(&output->pb) < 0)
            failCopy(CopyCase::exportFailed);
    } catch (...) {
        closeOutput();
        throw;
    }
}

} // namespace corvane
