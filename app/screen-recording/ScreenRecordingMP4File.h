#pragma once

#include <QImage>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

namespace corvane {

// A failure inside FFmpeg while the recording is written: the library's
// error code and what was being done.
class ScreenRecordingMP4FileError : public std::exception {
public:
    ScreenRecordingMP4FileError(int code, QString step);
    int code() const { return m_code; }
    // The system error under FFmpeg's code, 0 when there is none.
    int systemCode() const;
    // The volume had no room for a write (or the user's quota none left).
    bool isOutOfSpace() const;
    const QString& step() const { return m_step; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QString m_step;
    QByteArray m_what;
};

// The screen recording's MP4 file through FFmpeg: H.264 Main (libx264) at
// an average bit rate of 2 × width × height within [600 kbit/s, 12 Mbit/s],
// a key frame every 2 × fps frames and at least one every 2 s of its time,
// and no B-frames, so an export may end a kept stretch at any frame; BGRX
// frames converted to YUV 4:2:0 (BT.709, limited range); with audio, AAC-LC
// at 48 kHz mono, 96 kbit/s. Written in fragments, so that a crash leaves a
// file that plays; once finished the index goes before the media data. One
// thread at a time.
class ScreenRecordingMP4File {
public:
    static constexpr int audioRate = 48000;
    // The longest stretch that waits in memory before it is on the disk.
    static constexpr int fragmentMilliseconds = 1000;

    struct Settings {
        int width = 0;
        int height = 0;
        int framesPerSecond = 30;
        bool audio = false;
    };

    static std::int64_t videoBitRate(int width, int height);
    // x264 options that this file's encoder and the export's both take, so
    // that their parameter sets match byte for byte and a cut's re-encoded
    // frames join copied ones: key frames only at the fixed interval, headers
    // that do not depend on the content, no weighted prediction.
    static constexpr const char* sharedEncoderOptions = "stitchable=1:scenecut=0:weightp=0";

    // Creates the file, never replacing one that exists. Throws
    // ScreenRecordingMP4FileError.
    ScreenRecordingMP4File(const QString& path, const Settings& settings);
    // An unfinished file is closed as it is; removing it is the owner's call.
    ~ScreenRecordingMP4File();
    ScreenRecordingMP4File(const ScreenRecordingMP4File&) = delete;
    ScreenRecordingMP4File& operator=(const ScreenRecordingMP4File&) = delete;

    // `ticks` (frame intervals, 1/fps) from the session start, rising. The
    // frame grid keeps the parameter sets those of the export's encoder, so
    // a cut's re-encoded frames join the copied ones. With
    // `changedSinceLast`, the frame differs from the last one appended at
    // most in those rows, and only they are converted again.
    void appendVideo(
        const QImage& frame, std::int64_t ticks, const std::optional<QRegion>& changedSinceLast = std::nullopt);
    // Mono samples at `audioRate`; `position` in samples from the session
    // start. A small gap is filled with silence, an overlap dropped.
    void appendAudio(const float* samples, int count, std::int64_t position);
    // Writes what the muxer holds as a fragment and hands it to the disk;
    // nothing when nothing was written since the last one. The encoder's own
    // few frames of delay stay in it.
    void flush();
    // Drains the encoders, ends the video at `endTicks` and rewrites the
    // file in the plain layout, index in front (a copy that then replaces
    // it; should the copy fail, or the volume have no room for it, the
    // fragmented file stays).
    void finish(std::int64_t endTicks);

    // Cuts a fragmented file whose writing stopped part way (a full disk)
    // back to its last whole fragment, so that it plays to its end, and
    // gives the seconds of video it then holds. None when not even one
    // fragment is whole or the file cannot be read; the file is left for the
    // caller to remove then. Closed files only.
    static std::optional<double> keepWholeFragments(const QString& path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
