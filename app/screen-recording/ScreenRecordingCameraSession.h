#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"
#include "app/screen-recording/ScreenRecordingCameraBackend.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QVideoSink;

namespace corvane {

class ScreenRecordingCameraQueue;

// One start's camera: configured, started and torn down on the controller's
// queue. Made for every start and never reused; hold it in a shared_ptr.
class ScreenRecordingCameraSession : public std::enable_shared_from_this<ScreenRecordingCameraSession> {
public:
    using DeviceLookup = std::function<std::optional<CaptureDevice>(const QString& id)>;
    using FailureHandler = std::function<void(ScreenRecordingCameraError)>;

    ScreenRecordingCameraSession(ScreenRecordingCameraQueue& queue, std::unique_ptr<ScreenRecordingCameraBackend> backend,
        DeviceLookup lookup, FailureHandler onFailure);
    ~ScreenRecordingCameraSession();
    ScreenRecordingCameraSession(const ScreenRecordingCameraSession&) = delete;
    ScreenRecordingCameraSession& operator=(const ScreenRecordingCameraSession&) = delete;

    QVideoSink* videoSink() const;

    // Opens the camera of that id; throws ScreenRecordingCameraError or
    // CancellationError, tearing the session down first.
    QCoro::Task<void> prepare(QString deviceID);
    QCoro::Task<void> start();
    // Cancels for good and tears down on the queue, then calls `completion`.
    void stop(std::function<void()> completion = {});

    bool isCancelled() const;
    bool isConfigured() const { return m_configured; }

private:
    void tearDown();
    void fail(ScreenRecordingCameraError::Case error);

    QPointer<ScreenRecordingCameraQueue> m_queue;
    std::unique_ptr<ScreenRecordingCameraBackend> m_backend;
    DeviceLookup m_lookup;
    FailureHandler m_onFailure;
    mutable std::mutex m_cancellationMutex;
    bool m_cancelled = false;
    bool m_configured = false;
    std::optional<ScreenRecordingCameraError> m_terminalError;
    QMetaObject::Connection m_failureConnection;
};

} // namespace corvane
