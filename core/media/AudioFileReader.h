#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace corvane {

// Reads a file's first audio track as float planes at a chosen rate and
// channel count, whatever the file holds (decoded by `AudioDecoder`, converted
// by `AudioResampler`).
class AudioFileReader {
public:
    // Throws `MediaError` (readerSetupFailed, noAudioTrack).
    AudioFileReader(const QString& path, int sampleRate, int channels = 1);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Fills up to `maxFrames` frames of each plane; answers how many were
    // written, 0 at the end of the file. Throws `MediaError::readerFailed`.
    int read(float* const* planes, int maxFrames);
    // The same into 16-bit samples, for a mono reader.
    int read16(qint16* samples, int maxFrames);

    // The whole track as mono samples at `sampleRate`.
    static std::vector<float> readMono(const QString& path, int sampleRate);
    // The same as 16-bit samples: half the memory of a long recording, and
    // the form speech recognition takes.
    static std::vector<qint16> readMono16(const QString& path, int sampleRate);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
