#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// A failure of a screen capture source, with a domain and a code as a log
// line names them.
class ScreenCaptureError : public std::exception {
public:
    static constexpr const char* domainName = "ScreenCapture";
    // The user or the system declined screen capture.
    static constexpr long declined = -3801;
    // There is no screen to capture (no X server, no shared memory).
    static constexpr long unavailable = -3802;
    // Reading the screen failed.
    static constexpr long failed = -3803;

    ScreenCaptureError(long code, QString reason);

    QString domain() const { return QString::fromLatin1(domainName); }
    long code() const { return m_code; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    long m_code;
    QString m_reason;
    QByteArray m_what;
};

// One complete frame: the area at the configured pixel size, 32-bit BGRX
// (QImage::Format_RGB32 on this little-endian machine), stamped on the
// steady clock (nanoseconds).
struct ScreenCaptureFrame {
    QImage image;
    std::int64_t timeNs = 0;
    // Holds the frame's place in the source's queue until the consumer lets
    // go of it.
    std::shared_ptr<void> queueSlot;
    // Counts a capture's frames from 1; 0 when the source does not.
    std::uint64_t sequence = 0;
    // The rows (full width, frame pixels) outside which this frame shows
    // what the frame numbered one lower did; absent when not known.
    std::optional<QRegion> changedRows;
};

struct ScreenCaptureConfiguration {
    // Root-window device pixels.
    QRect sourceRect;
    int width = 0;
    int height = 0;
    int framesPerSecond = 30;
    // Frames handed on but not yet taken by the consumer; newer ones are
    // dropped while this many wait.
    int queueDepth = 3;
    bool showsCursor = true;
    // The screen the area is on (global logical coordinates) and the area
    // in points from the screen's top left: a desktop's screen cast crops by
    // these, since its stream's pixels need not be the screen's points (a
    // scaled monitor). Empty: by `sourceRect`.
    QRectF screenFrame;
    QRectF screenArea;
};

// Where a screen recording's frames come from. A frame is delivered only
// when the picture (the cursor included) changed since the last one, so a
// still screen delivers nothing.
class ScreenCaptureSource {
public:
    // On the capture thread.
    using FrameHandler = std::function<void(ScreenCaptureFrame frame)>;
    // On the capture thread, once, when capture ends by itself.
    using StopHandler = std::function<void(std::exception_ptr error)>;
    using Factory = std::function<std::unique_ptr<ScreenCaptureSource>()>;

    virtual ~ScreenCaptureSource() = default;

    // Connects to the screen and checks what capture needs; may block, so
    // callers run it off the main thread. Throws ScreenCaptureError.
    virtual void open() = 0;
    // Starts capturing on a thread of its own. Throws ScreenCaptureError.
    virtual void start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop) = 0;
    // Ends capture and waits for its thread; no handler runs afterwards.
    // Safe to call when not started.
    virtual void stop() = 0;
};

} // namespace corvane
