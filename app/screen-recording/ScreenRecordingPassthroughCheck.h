#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace corvane {

// A track's codec tags (four-character codes), sorted ascending.
using ScreenRecordingMediaSubtypes = std::vector<std::uint32_t>;

struct ScreenRecordingVideoTrackFacts {
    int width = 0;
    int height = 0;
    // The display matrix as MP4 stores it; identity when the file has none.
    std::array<std::int32_t, 9> matrix {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    ScreenRecordingMediaSubtypes subtypes;
    double minFrameDuration = 0; // seconds; 0 when unknown
    double start = 0;
    double duration = 0; // NaN when the file gives none
};

struct ScreenRecordingAudioTrackFacts {
    ScreenRecordingMediaSubtypes subtypes;
    double start = 0;
    double duration = 0;
};

// What libavformat says about an MP4 file, in the order it lists the streams.
struct ScreenRecordingMP4Facts {
    std::vector<ScreenRecordingVideoTrackFacts> video;
    std::vector<ScreenRecordingAudioTrackFacts> audio;
    double duration = 0; // NaN when not numeric
    // Every stream has a known codec and a first packet can be read.
    bool readable = false;
};

// Throws std::runtime_error when libavformat cannot open or parse the file.
ScreenRecordingMP4Facts probeScreenRecordingMP4(const QString& path);

// 0.05 s, or twice the minimum frame duration when that is longer.
double passthroughDurationTolerance(double minFrameDuration);

// Compares a written file with the source's video track and the audio the
// edit kept; throws ScreenRecordingMP4ExportError passthroughUnavailable on
// any difference.
void verifyPassthroughExport(const ScreenRecordingMP4Facts& written, const ScreenRecordingVideoTrackFacts& sourceVideo,
    const std::vector<ScreenRecordingMediaSubtypes>& compositionAudio, double expectedDuration);

} // namespace corvane
