#pragma once

#include "app/screen-recording/ScreenRecordingCameraBackend.h"
#include "app/screen-recording/ScreenRecordingCameraBubble.h"
#include "app/screen-recording/ScreenRecordingCameraSession.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "core/async/CancellationToken.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ScreenRecordingCameraQueue;

// Runs the camera of the recording bubble, one start at a time. Main thread.
class ScreenRecordingCameraController final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* queueLabel = "io.velbor.corvane.screen-recording.camera";

    struct Dependencies {
        ScreenRecordingCameraBackend::Factory backend;
        ScreenRecordingCameraSession::DeviceLookup lookup;
        ScreenRecordingCameraBubble::Factory bubble;
    };

    // Qt's camera, the catalog's lookup and the installed bubble.
    explicit ScreenRecordingCameraController(QObject* parent = nullptr);
    ScreenRecordingCameraController(Dependencies dependencies, QObject* parent = nullptr);
    ~ScreenRecordingCameraController() override;

    // Shows the bubble with a running camera inside `area` (global
    // coordinates, clipped to `screenFrame`). An empty or missing id means
    // the automatic camera. Throws ScreenRecordingCameraError or
    // CancellationError (a later start or stop, or `cancellation`).
    QCoro::Task<void> start(std::optional<QString> deviceID, ScreenRecordingCameraSize size, QRectF area,
        QRectF screenFrame, CancellationToken cancellation = {});
    // Ends the current camera or start at once.
    void stop();

    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& activeDeviceID() const { return m_activeDeviceID; }
    ScreenRecordingCameraBubble* overlay() const { return m_overlay.get(); }
    ScreenRecordingCameraSize requestedSize() const { return m_requestedSize; }
    void setRequestedSize(ScreenRecordingCameraSize size) { m_requestedSize = size; }
    // Gets the localized text of a failure of the running camera.
    std::function<void(const QString&)> onFailure;

    // The capture rectangle for an area on a screen, or none when unusable.
    static std::optional<QRectF> captureRect(const QRectF& area, const QRectF& screenFrame);

private:
    void ensureCurrent(const QUuid& operation, const CancellationToken& cancellation) const;
    void closeOverlay(const std::shared_ptr<ScreenRecordingCameraBubble>& bubble);

    Dependencies m_dependencies;
    ScreenRecordingCameraQueue* m_queue;
    bool m_isRunning = false;
    std::optional<QString> m_activeDeviceID;
    std::optional<QUuid> m_operationID;
    std::shared_ptr<ScreenRecordingCameraSession> m_activeSession;
    std::shared_ptr<ScreenRecordingCameraBubble> m_overlay;
    ScreenRecordingCameraSize m_requestedSize = ScreenRecordingCameraSize::medium;
};

} // namespace corvane
