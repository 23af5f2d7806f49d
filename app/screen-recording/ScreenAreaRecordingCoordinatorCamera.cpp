// The camera bubble's preview and the chosen camera and microphone.
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinatorInternals.h"

#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "core/async/CancellationError.h"
#include "core/async/NextTurn.h"

#include <QPointer>

namespace corvane {

// ---- camera and devices ----

void ScreenAreaRecordingCoordinator::prepareCameraPreview(bool startAfterReady)
{
    if (!isLive())
        return;
    // Runs before the conditions below, so a call with the camera off or the format set to GIF
    // still tears down the old preview. It also clears m_cameraSetupID, which makes any setup
    // still suspended in runCameraSetup give up when it resumes.
    stopCameraPreview(true);
    if (!m_cameraEnabled || m_recordingFormat != ScreenRecordingFormat::mp4 || m_phase != Phase::selecting
        || m_terminationRequested || !m_selectedArea)
        return;
    const std::optional<ScreenRecordingSelection> selection = resolveSelection(*m_selectedArea);
    if (!selection)
        return;
    const QUuid setupID = QUuid::createUuid();
    // Marks this run as the current one. runCameraSetup and cameraSetupFailed compare their own ID
    // with this member, so a later call or a stop makes them drop their result.
    m_cameraSetupID = setupID;
    publish(m_cameraPreparing, true);
    m_deviceCatalog->refresh();
    m_previewCameraDeviceID = m_deviceCatalog->resolvedCameraDeviceID();
    const CancellationToken cancellation;
    m_cameraSetupTask = cancellation;
    runCameraSetup(setupID, *selection, m_previewCameraDeviceID, startAfterReady, cancellation);
}

// Parameters are taken by value because the coroutine goes on after its caller has returned, when
// references to the caller's locals would dangle.
QCoro::Task<> ScreenAreaRecordingCoordinator::runCameraSetup(QUuid setupID, ScreenRecordingSelection selection,
    std::optional<QString> deviceID, bool startAfterReady, CancellationToken cancellation)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    // Begins on a later turn, as a task does.
    co_await NextTurn();
    // The coordinator can be destroyed during a suspension, so self is tested after each co_await
    // before any member is touched.
    if (!self)
        co_return;
    if (cancellation.isCancelled()) {
        cameraSetupFailed(setupID, deviceID, startAfterReady, std::make_exception_ptr(CancellationError()));
        co_return;
    }
    auto stillWanted = [this] { return m_phase == Phase::selecting && m_cameraEnabled && !m_terminationRequested; };
    if (m_cameraSetupID != setupID || !stillWanted())
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_cameraController->start(
            deviceID, m_cameraSize, selection.rect, selection.screen.frame, cancellation);
    } catch (...) {
        // Kept for later, so that self is tested before the failure handler uses the object.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A start that ends normally after its token was cancelled still counts as cancelled and takes
    // the failure path.
    if (!failure && cancellation.isCancelled())
        failure = std::make_exception_ptr(CancellationError());
    if (failure) {
        cameraSetupFailed(setupID, deviceID, startAfterReady, failure);
        co_return;
    }
    if (m_cameraSetupID != setupID || !stillWanted())
        co_return;
    // The size may have changed while the camera was starting, so the present one is applied to
    // both the controller and the bubble.
    m_cameraController->setRequestedSize(m_cameraSize);
    if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
        bubble->applySize(m_cameraSize);
    m_deviceCatalog->refresh();
    m_previewCameraDeviceID = m_cameraController->activeDeviceID();
    publish(m_cameraPreparing, false);
    // The choice may also have changed during the start. If camera A is running but the refreshed
    // catalog now resolves to B, the setup begins again for B and carries startAfterReady along,
    // so a waiting recording is not forgotten.
    if (m_previewCameraDeviceID == m_deviceCatalog->resolvedCameraDeviceID()) {
        publish(m_cameraReady, m_cameraController->isRunning());
        m_cameraSetupTask.reset();
        refreshControlsPanel();
        if (startAfterReady)
            startRecording();
    } else {
        prepareCameraPreview(startAfterReady);
    }
}

void ScreenAreaRecordingCoordinator::cameraSetupFailed(
    const QUuid& setupID, const std::optional<QString>& deviceID, bool startAfterReady, std::exception_ptr error)
{
    // A superseded setup must not stop the controller, which may already be working for a newer
    // one.
    if (m_cameraSetupID != setupID)
        return;
    m_cameraController->stop();
    m_deviceCatalog->refresh();
    publish(m_cameraPreparing, false);
    publish(m_cameraReady, false);
    m_cameraSetupTask.reset();
    const std::optional<QString> resolved = m_deviceCatalog->resolvedCameraDeviceID();
    const auto camera = area_recording::errorAs<ScreenRecordingCameraError>(error);
    // Falls back only to a different device: if A was tried and is unavailable and the catalog now
    // resolves to B, B is tried. If it still resolves to A, the error is shown instead of trying A
    // again without end.
    if (camera && camera->value() == ScreenRecordingCameraError::Case::unavailable && resolved
        && (!deviceID || *resolved != *deviceID)) {
        prepareCameraPreview(startAfterReady);
        return;
    }
    if (!area_recording::isCancellation(error))
        publish(m_cameraErrorMessage, std::optional<QString>(area_recording::describe(error)));
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::stopCameraPreview(bool clearError)
{
    if (!isLive())
        return;
    m_cameraSetupID.reset();
    if (std::optional<CancellationToken> task = std::move(m_cameraSetupTask)) {
        // Moving from an optional leaves it engaged, so the member is emptied explicitly, and
        // before cancel() runs.
        m_cameraSetupTask.reset();
        task->cancel();
    }
    m_cameraController->stop();
    m_previewCameraDeviceID.reset();
    publish(m_cameraPreparing, false);
    publish(m_cameraReady, false);
    if (clearError)
        publish(m_cameraErrorMessage, std::optional<QString>());
}

void ScreenAreaRecordingCoordinator::selectCamera(const QString& deviceID)
{
    if (!isLive() || m_phase != Phase::selecting || m_deviceCatalog->cameraSelectionID() == deviceID)
        return;
    const std::optional<QUuid> setupBefore = m_cameraSetupID;
    m_deviceCatalog->setCameraSelectionID(deviceID);
    // An unchanged ID means that setting the selection did not itself lead to a new setup. If it
    // did, a second start here would only throw that one away.
    if (m_cameraEnabled && m_cameraSetupID == setupBefore)
        prepareCameraPreview(false);
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::selectMicrophone(const QString& deviceID)
{
    if (!isLive() || m_phase != Phase::selecting)
        return;
    m_deviceCatalog->setMicrophoneSelectionID(deviceID);
    refreshControlsPanel();
}

void ScreenAreaRecordingCoordinator::handleDeviceCatalogChange()
{
    refreshControlsPanel();
    // Skipped while a setup is under way, since runCameraSetup compares the devices itself when it
    // ends.
    if (m_phase == Phase::selecting && m_cameraEnabled && !m_cameraPreparing
        && m_previewCameraDeviceID != m_deviceCatalog->resolvedCameraDeviceID())
        prepareCameraPreview(false);
}

void ScreenAreaRecordingCoordinator::handleCameraFailure(const QString& message)
{
    // Keeps the old error, as the next line replaces it with this message.
    stopCameraPreview(false);
    publish(m_cameraErrorMessage, std::optional<QString>(message));
    switch (m_phase) {
    case Phase::preparing:
        // Stored before the cancel, so the real cause is in place by the time the lifecycle task
        // notices its cancellation.
        m_startupFailure
            = std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::interrupted));
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
        return;
    case Phase::recording:
        stopRecording();
        return;
    default:
        refreshControlsPanel();
        return;
    }
}

} // namespace corvane
