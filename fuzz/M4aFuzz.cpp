// The MPEG-4 audio reader that reads a recording's header boxes itself
// instead of through FFmpeg's demuxer: what it accepts, FFmpeg must read
// alike.
#include "core/media/FFmpeg.h"
#include "core/media/M4aContainer.h"
#include "fuzz/FuzzTarget.h"

#include <QFile>

using namespace corvane;

CORVANE_FUZZ_TARGET(m4a)
{
    const QString path = fuzz::writeTemporaryFile(QStringLiteral("input.m4a"), data);
    const std::optional<M4aTrackInfo> info = M4aTrackInfo::read(path);
    if (!info)
        return;
    FUZZ_CHECK(info->sampleRate > 0);
    FUZZ_CHECK(qsizetype(info->firstSizes.size()) <= info->packetCount);
    // The first packets it hands the decoder lie inside the file.
    qint64 firstEnd = info->firstChunkOffset;
    for (uint32_t size : info->firstSizes)
        firstEnd += size;
    FUZZ_CHECK(info->firstChunkOffset >= 0 && firstEnd <= data.size());
    info->firstPacketDecodes(path);

    // The second reader of the same file.
    ffmpeg::routeLogs();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return;
    ffmpeg::InputPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0 || raw->nb_streams != 1)
        return;
    const AVStream* stream = raw->streams[0];
    FUZZ_CHECK(stream->time_base.num == 1 && stream->time_base.den == info->sampleRate);
    // Channel counts are not compared: a crafted file may give its sample
    // entry and its decoder configuration different counts, and the two
    // readers take different ones.
    // A fragmented file's index counts none of its packets.
    FUZZ_CHECK(stream->nb_frames == 0 || stream->nb_frames == info->packetCount);
    // Lengths are not compared: for a fragmented file cut short the reader
    // counts the packets that are whole, FFmpeg those its last index names.
}
