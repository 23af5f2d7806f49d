#pragma once

#include <QString>

#include <cstdint>
#include <memory>

struct AVAudioFifo;

namespace corvane {

// Encodes float planes with FFmpeg's AAC encoder into a file.
//
// An M4A file is written under a temporary name and renamed into place by
// `finish`, so an existing file there is either replaced whole or left as it
// was. An ADTS file is written in place and flushed to the system after every
// packet, so a process that dies mid-stream leaves a file that decodes up to
// its last packet. A growing M4A file is written in place: it exists, empty,
// from the start; with the first audio comes an empty index, then the audio
// reaches the system in fragments of half a second (so its size shows
// whether audio arrives, and a process that dies mid-stream leaves a file
// that plays up to its last fragment); `finish` rewrites it whole in the
// plain layout. A writer that never got a sample leaves it empty.
class AacFileWriter {
public:
    enum class Container { m4a, adts, growingM4a };

    struct Settings {
        Container container = Container::m4a;
        int sampleRate = 16000;
        int channels = 1;
        int bitRate = 32000; // 0: the encoder's own choice
        // The encoder's fast search: several times quicker, a little less
        // quality; for writers that must keep up with live audio.
        bool fastCoder = false;
    };

    // Throws `MediaError::writerSetupFailed` (or `writerFailed` when the
    // header cannot be written).
    AacFileWriter(const QString& destination, const Settings& settings);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    const Settings& settings() const;

    // Where input waits for a whole encoder frame: planar float with the
    // writer's channel count and rate.
    AVAudioFifo* fifo() const;

    // Appends planes (one per channel) to the fifo and encodes what is whole.
    void write(const float* const* planes, int frames);

    // Encodes every whole encoder frame waiting in the fifo. Throws
    // `MediaError::writerFailed`.
    void encodeWaiting();

    // Encodes the short tail, drains the encoder and closes the file (an M4A
    // file is renamed into place; an empty growing one stays empty). Throws
    // `MediaError::writerFailed`.
    void finish();

    // Sample frames handed to the encoder so far.
    int64_t encodedFrames() const;
    // Sample frames of the packets in the file so far, at the writer's rate.
    int64_t storedFrames() const;
    // Bytes written to the file so far.
    int64_t bytesWritten() const;

private:
    void finishGrowing();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
