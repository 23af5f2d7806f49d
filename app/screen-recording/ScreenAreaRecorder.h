#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"
#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"
#include "app/screen-recording/ScreenRecordingRegion.h"
#include "app/screen-recording/ScreenRecordingSampleWriter.h"
#include "platform/x11/ScreenCaptureSource.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Records an area of one display into an MP4 file, optionally with the
// microphone: one capture at a time, started in stages it reports, with
// every failure as a ScreenAreaRecordingError. Main thread. Its three
// operations are virtual so the coordinator's tests can script a capture.
//
// Stages, each reported begun (false) and, on success, done (true):
// "screen_access", "writer_prepare", "microphone_access" (with the
// microphone), "capture_start".
class ScreenAreaRecorder : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Empty: the X11 root window of $DISPLAY.
        ScreenCaptureSource::Factory capture;
        // Empty: Qt's screens.
        std::function<QList<ScreenRecordingDisplayConfiguration>()> displays;
        // Microphone authorization and lookup; empty: Qt's devices.
        std::shared_ptr<CaptureDeviceSource> devices;
        // Passed to each writer; its lookup defaults to `devices`.
        ScreenRecordingSampleWriter::Dependencies writer;
        // The steady clock in nanoseconds, the frames' clock; empty: the real one.
        std::function<std::int64_t()> steadyNowNs;
    };

    explicit ScreenAreaRecorder(QObject* parent = nullptr);
    explicit ScreenAreaRecorder(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenAreaRecorder() override;

    std::function<void(const QString& stage, bool completed)> onStageChanged;
    // A running recording failed; the recorder is idle again by then.
    std::function<void(std::exception_ptr error)> onFailure;
    // The microphone stopped; the recording goes on without it.
    std::function<void()> onMicrophoneFailure;

    // Returns once the capture runs. `outputURL` must not exist; an empty
    // microphone id is the automatic microphone. Throws
    // ScreenAreaRecordingError or CancellationError (a `cancel` or a newer
    // start meanwhile).
    virtual QCoro::Task<void> start(ScreenRecordingRegion region, QUrl outputURL, bool includeMicrophone, int framesPerSecond,
        std::optional<QString> microphoneDeviceID);
    // Ends the capture and gives the finished file. Throws
    // ScreenAreaRecordingError (noActiveRecording, or what finishing gave)
    // or CancellationError.
    virtual QCoro::Task<QUrl> stop();
    // Abandons whatever capture exists; idle at once. Never throws.
    virtual QCoro::Task<void> cancel();

    bool isIdle() const { return !m_operationID; }
    bool isStopping() const { return m_isStopping; }
    static std::int64_t steadyNowNs();
    // The display's area in root-window device pixels.
    static QRect devicePixelRect(const ScreenRecordingDisplayConfiguration& display, const QRectF& sourceRect);

private:
    void report(const char* stage, bool completed);
    void ensureCurrentOperation(const QUuid& operation) const;
    void handleWriterFailure(std::exception_ptr error, const QUuid& operation);
    void handleMicrophoneFailure(const QUuid& operation);
    QCoro::Task<void> cancelThenReport(std::exception_ptr error);

    Dependencies m_dependencies;
    std::optional<QUuid> m_operationID;
    std::shared_ptr<ScreenCaptureSource> m_stream;
    std::shared_ptr<ScreenRecordingSampleWriter> m_sampleWriter;
    bool m_isStopping = false;
};

} // namespace corvane
