#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The exact length of an audio file, for every place that must not rely on
// a container's estimate.
struct AudioFileDuration {
    qint64 frames = 0;
    double sampleRate = 0;
    int channels = 0;

    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0; }

    // ADTS: the frames its headers announce (1024 per raw data block), which
    // is what a decoder gives; libavformat only estimates these. MPEG-4: the
    // stream's sample count. Anything else: the stream's length, or the
    // samples decoded when the container does not say. Nothing when the file
    // holds no readable audio.
    static std::optional<AudioFileDuration> of(const QString& path);
    // The same without decoding: nothing when the container does not say.
    static std::optional<AudioFileDuration> declared(const QString& path);
};

} // namespace corvane
