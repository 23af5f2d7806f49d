#pragma once

#include "core/media/FFmpeg.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

struct SwsContext;

namespace corvane {

class CancellationToken;

// Reads the first video stream of a recording frame by frame and renders
// frames as upright sRGB RGBA pictures. One thread at a time; every frame's
// buffers are let go when its holder is dropped.
class ScreenRecordingVideoReader {
public:
    class OpenError : public std::runtime_error {
    public:
        enum class Kind { unreadable, noVideo };
        OpenError(Kind kind, const QString& detail);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Sample {
        double time = 0; // presentation time in seconds
        ffmpeg::FramePtr frame;
    };

    // Throws OpenError.
    explicit ScreenRecordingVideoReader(const QString& path);
    ~ScreenRecordingVideoReader();
    ScreenRecordingVideoReader(const ScreenRecordingVideoReader&) = delete;
    ScreenRecordingVideoReader& operator=(const ScreenRecordingVideoReader&) = delete;

    // The file's duration in seconds (the container's, else the stream's).
    double duration() const { return m_duration; }
    // The video stream's time range in seconds.
    double trackStart() const { return m_trackStart; }
    double trackEnd() const { return m_trackEnd; }
    // Clockwise quarter turns that make the picture upright (0 to 3).
    int quarterTurns() const { return m_quarterTurns; }
    // The coded size turned upright.
    QSize uprightSize() const;

    // The next decoded frame, nothing at the end. Throws DecodeError.
    // `token` stops the read between packets (CancellationError).
    std::optional<Sample> next(const CancellationToken* token = nullptr);
    // Goes to the key frame at or before `seconds`; false when the file
    // cannot seek. While `skipUntil` is later than a frame, frames no other
    // frame refers to are not decoded.
    bool seek(double seconds);
    void skipNonReferenceFramesBefore(std::optional<double> seconds);

    // The frame turned upright at `size` (upright sides): full range sRGB
    // from the stream's BT.709 limited (or full) range, Lanczos when
    // shrinking, edges clamped. Null when it cannot be converted.
    QImage render(const AVFrame& frame, QSize size);

private:
    double secondsOf(int64_t timestamp) const;

    ffmpeg::InputPtr m_input;
    ffmpeg::CodecPtr m_codec;
    ffmpeg::PacketPtr m_packet;
    int m_stream = -1;
    double m_duration = 0;
    double m_trackStart = 0;
    double m_trackEnd = 0;
    int m_quarterTurns = 0;
    bool m_draining = false;
    bool m_finished = false;
    std::optional<double> m_skipBefore;
    SwsContext* m_scaler = nullptr;
};

} // namespace corvane
