#pragma once

#include <QString>

#include <memory>

struct AVFrame;

namespace corvane {

// Decoded PCM of a file's first audio track, a frame at a time, in whatever
// format the file holds. Ogg Opus goes through libopusfile (chained streams,
// 48 kHz stereo floats); everything else through libavformat and libavcodec.
class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;

    // Opens `path`; throws `MediaError` (readerSetupFailed, noAudioTrack).
    static std::unique_ptr<AudioDecoder> open(const QString& path);

    // The next frame, valid until the following call; nullptr at the end.
    // Throws `MediaError::readerFailed`. A damaged packet costs its own
    // samples, not the rest of the file.
    virtual const AVFrame* next() = 0;
};

} // namespace corvane
