#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace corvane::test {

// What FFmpeg reads back from a screen recording.
struct RecordingProbe {
    bool opened = false;
    // Video.
    QString videoCodec;
    int profile = -1; // FF_PROFILE_H264_*
    int width = 0;
    int height = 0;
    int videoPackets = 0;
    std::vector<double> keyFrameTimes; // seconds from the first packet
    double videoStart = 0;
    double videoDuration = 0; // first pts to last pts + duration, seconds
    bool hasBFrames = false;
    QString encoderOptions; // x264's settings string from its SEI
    // Audio.
    int audioStreams = 0;
    QString audioCodec;
    int audioProfile = -1;
    int sampleRate = 0;
    int channels = 0;
    double audioStart = 0;
    double audioDuration = 0;
    std::int64_t audioBitRate = 0;
    // Layout: the movie header before the media data.
    bool moovBeforeMdat = false;
};

RecordingProbe probeRecording(const QString& path);
// Decoded pictures of the video track, RGB32, in order.
std::vector<QImage> decodeRecordingFrames(const QString& path, int maxFrames = 1000);

} // namespace corvane::test
