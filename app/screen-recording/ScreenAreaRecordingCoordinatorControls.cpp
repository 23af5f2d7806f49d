// The controls island and the area's border: the panel shown, its view of the
// coordinator's state, and the actions it offers besides recording (choose
// again, dismiss, the permission retries).
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinatorInternals.h"

#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingControlsView.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"

#include <QFileInfo>
#include <QPointer>

namespace corvane {

// Shows and hides the area's border and the controls panel, and builds the view that the panel
// works from. makeControlsView copies the coordinator's state into a snapshot and pairs it with
// closures that read and change the live object, so a click in the panel comes back to methods
// such as startRecording or retryPermission. The panel is created when first shown and refreshed
// only while visible. Both permission retries require the failed phase and no running lifecycle
// task, then meet in retryCapture, which resolves the chosen area again and records at once, waits
// for the camera or returns to the selection.
void ScreenAreaRecordingCoordinator::hideBorder()
{
    if (m_areaBorder)
        m_areaBorder->hide();
}

void ScreenAreaRecordingCoordinator::showBorder(const ScreenRecordingSelection& selection)
{
    if (m_areaBorder)
        m_areaBorder->show(selection.screen, selection.rect);
}

void ScreenAreaRecordingCoordinator::dismissSelectionOverlay()
{
    // Moved out first, so m_selectionOverlay is already empty while dismiss() runs. The host is
    // destroyed when this statement ends.
    if (std::unique_ptr<ScreenAreaSelectionOverlayHost> overlay = std::move(m_selectionOverlay))
        overlay->dismiss();
}

void ScreenAreaRecordingCoordinator::orderOutControls()
{
    if (m_controlsPanel)
        m_controlsPanel->orderOut();
}

void ScreenAreaRecordingCoordinator::showControlsPanel(bool makeKey)
{
    if (!isLive())
        return;
    // Created on first use and kept afterwards. Without a factory there is no panel, and the other
    // methods here accept that.
    if (!m_controlsPanel && m_controlsFactory)
        m_controlsPanel = m_controlsFactory(*this);
    if (m_controlsPanel)
        m_controlsPanel->show(makeKey);
}

void ScreenAreaRecordingCoordinator::refreshControlsPanel()
{
    if (m_controlsPanel && m_controlsPanel->isVisible())
        m_controlsPanel->refresh();
}

std::optional<ScreenRecordingSelection> ScreenAreaRecordingCoordinator::controlsAnchor() const
{
    if (!m_selectedArea)
        return std::nullopt;
    // Resolved on each call instead of being stored, so a display that has gone yields nothing
    // rather than an outdated rectangle.
    return resolveSelection(*m_selectedArea);
}

ScreenRecordingControlsView ScreenAreaRecordingCoordinator::makeControlsView() const
{
    // Decides which values the panel shows. While selecting they are the current settings, which
    // the user can still change; in every other phase they are the session's own values, so the
    // panel describes that recording and not the choices for a next one.
    const bool selecting = m_phase == Phase::selecting;
    const bool liveMP4 = m_recordingFormat == ScreenRecordingFormat::mp4;
    ScreenRecordingControlsView view;
    ScreenRecordingControlsState& s = view.state;
    s.phase = m_phase;
    // A region of 1280 by 720 pixels reads "1280 × 720". If the area cannot be resolved, the text
    // keeps its default.
    if (const std::optional<ScreenRecordingSelection> selection = controlsAnchor())
        s.regionSize
            = QStringLiteral("%1 \u00D7 %2").arg(selection->region.pixelWidth).arg(selection->region.pixelHeight);
    s.startedAt = m_recordingStartedAt;
    s.format = selecting ? m_recordingFormat : m_sessionFormat;
    s.framesPerSecond = selecting ? m_framesPerSecond : m_sessionFramesPerSecond;
    // Judged by the file's suffix in any case, so "clip.GIF" counts as GIF. With no last recording
    // this says mp4, so it means something only together with hasLastRecording.
    s.lastRecordingFormat
        = m_lastRecordingURL && QFileInfo(m_lastRecordingURL->path()).suffix().toLower() == QLatin1String("gif")
        ? ScreenRecordingFormat::gif
        : ScreenRecordingFormat::mp4;
    s.microphoneEnabled = selecting ? recordsMicrophone() : m_sessionMicrophoneEnabled;
    s.errorMessage = m_errorMessage;
    s.needsScreenPermission = m_needsScreenPermission;
    s.needsMicrophonePermission = m_needsMicrophonePermission;
    s.permissionCheckFailed = m_permissionCheckFailed;
    s.copyFailed = m_copyFailed;
    s.gifExportFailed = m_gifExportFailed;
    s.hasLastRecording = m_lastRecordingURL.has_value();
    s.isCancelling = m_cancellationRequested;
    s.shortcut = m_shortcutText ? m_shortcutText() : QString();
    // The camera belongs to MP4 only: while selecting with GIF chosen it shows as off, though
    // m_cameraEnabled keeps its value for a switch back.
    s.cameraEnabled = selecting ? (liveMP4 && m_cameraEnabled) : m_sessionCameraEnabled;
    s.cameraPreparing = m_cameraPreparing;
    s.cameraReady = m_cameraReady;
    s.cameraErrorMessage = m_cameraErrorMessage;
    // The view can be built without a catalog; the device lists and messages then stay at their
    // defaults.
    if (m_deviceCatalog) {
        s.cameraDeviceOptions = m_deviceCatalog->cameraOptions();
        s.microphoneDeviceOptions = m_deviceCatalog->microphoneOptions();
        s.cameraDeviceMessage = m_deviceCatalog->cameraFallbackMessage();
        s.microphoneDeviceMessage = m_deviceCatalog->microphoneFallbackMessage();
    }
    s.microphoneInterrupted = m_microphoneInterrupted;
    s.isSavingLastRecording = m_isSavingLastRecording;
    s.recordingSaved = m_recordingSaved;
    s.saveErrorMessage = m_saveErrorMessage;

    // Weak: an island kept by a window never keeps the coordinator alive.
    const QPointer<ScreenAreaRecordingCoordinator> self(const_cast<ScreenAreaRecordingCoordinator*>(this));
    // Dereferences self without testing it, so callers must check self first, as the closures
    // below do through the order of their && operands.
    const auto isGIF = [self] { return self->m_recordingFormat == ScreenRecordingFormat::gif; };
    // With GIF chosen the switch reads as off and ignores changes, which leaves the stored setting
    // as it was for a return to MP4.
    view.microphone = { [self, isGIF] { return self && !isGIF() && self->m_microphoneEnabled; },
        [self, isGIF](bool on) {
            if (self && !isGIF())
                self->setMicrophoneEnabled(on);
        } };
    view.format = { [self] { return self ? self->m_recordingFormat : ScreenRecordingFormat::mp4; },
        [self](ScreenRecordingFormat format) {
            if (self)
                self->setRecordingFormat(format);
        } };
    // The getters need some answer once the coordinator is gone; here it is 30.
    view.framesPerSecond = { [self] { return self ? self->m_framesPerSecond : 30; },
        [self](int value) {
            if (self)
                self->setFramesPerSecond(value);
        } };
    view.camera = { [self, isGIF] { return self && !isGIF() && self->m_cameraEnabled; },
        [self](bool on) {
            if (self)
                self->setCameraEnabled(on);
        } };
    view.cameraSize = { [self] { return self ? self->m_cameraSize : ScreenRecordingCameraSize::medium; },
        [self](ScreenRecordingCameraSize size) {
            if (self)
                self->setCameraSize(size);
        } };
    view.microphoneDeviceID = {
        [self] { return self && self->m_deviceCatalog ? self->m_deviceCatalog->microphoneSelectionID() : QString(); },
        [self](QString id) {
            if (self)
                self->selectMicrophone(id);
        }
    };
    view.cameraDeviceID
        = { [self] { return self && self->m_deviceCatalog ? self->m_deviceCatalog->cameraSelectionID() : QString(); },
              [self](QString id) {
                  if (self)
                      self->selectCamera(id);
              } };

    // Turns a method into an action that does nothing once the coordinator is gone. data() is
    // needed because QPointer has no ->* operator.
    const auto call = [self](void (ScreenAreaRecordingCoordinator::*method)()) {
        return [self, method] {
            if (self)
                (self.data()->*method)();
        };
    };
    ScreenRecordingControlsActions& a = view.actions;
    a.record = call(&ScreenAreaRecordingCoordinator::startRecording);
    a.stop = call(&ScreenAreaRecordingCoordinator::stopRecording);
    a.cancel = call(&ScreenAreaRecordingCoordinator::cancelSelection);
    a.selectAgain = call(&ScreenAreaRecordingCoordinator::selectAgain);
    a.copyAgain = call(&ScreenAreaRecordingCoordinator::copyAgain);
    a.preview = call(&ScreenAreaRecordingCoordinator::previewLastRecording);
    a.showInFinder = call(&ScreenAreaRecordingCoordinator::showLastRecordingInFinder);
    a.dismiss = call(&ScreenAreaRecordingCoordinator::dismissControls);
    // The settings still open once the coordinator is gone, only unreported.
    const auto opener = [self, open = m_openPrivacySettings](const char* permission, const char* anchor) {
        // Both texts are captured as bare pointers, so opener must be given string literals or
        // other strings that outlive the view.
        return [self, open, permission, anchor] {
            if (self)
                self->sendUsageEvent(QStringLiteral("permission_settings_opened"), std::nullopt, std::nullopt,
                    { { QStringLiteral("permission"), QString::fromLatin1(permission) } });
            if (open)
                open(QString::fromLatin1(anchor));
        };
    };
    a.openScreenSettings = opener("screen", "Privacy_ScreenCapture");
    a.openMicrophoneSettings = opener("microphone", "Privacy_Microphone");
    a.checkPermissionAndContinue = call(&ScreenAreaRecordingCoordinator::retryPermission);
    a.recordWithoutMicrophone = call(&ScreenAreaRecordingCoordinator::retryWithoutMicrophone);
    // This action and the save action below are set only when there is a file to work on. They are
    // decided when the view is built, so a change of either URL shows only in a newly made view.
    if (m_reviewSourceURL)
        a.editRecording = call(&ScreenAreaRecordingCoordinator::editLastRecording);
    if (m_lastRecordingURL)
        a.save = call(&ScreenAreaRecordingCoordinator::saveLastRecording);
    return view;
}

void ScreenAreaRecordingCoordinator::selectAgain()
{
    if (!isLive())
        return;
    // After a failed GIF export the source is still there, so the editor is opened on it again
    // instead of making the user record anew.
    if (m_gifExportFailed && m_reviewSourceURL) {
        openReviewEditor();
        return;
    }
    // Already choosing, so only the selection is restarted. From other phases the call goes
    // through start(), with "record_again" as its origin.
    if (m_phase == Phase::selecting) {
        sendUsageEvent(QStringLiteral("area_reselection_requested"));
        beginSelection();
        return;
    }
    start(QStringLiteral("record_again"));
}

void ScreenAreaRecordingCoordinator::dismissControls()
{
    if (!isLive())
        return;
    sendUsageEvent(QStringLiteral("controls_dismissed"));
    // Only the panel goes away; the phase, the errors and the last recording stay as they are.
    orderOutControls();
}

// ---- permission recovery ----

void ScreenAreaRecordingCoordinator::retryPermission()
{
    if (!isLive()) {
        area_recording::notAvailable("retryPermission");
        return;
    }
    // There must be a permission failure to recover from, and no lifecycle task that a second
    // start would run into.
    if (m_terminationRequested || m_phase != Phase::failed || m_lifecycleTask
        || (!m_needsScreenPermission && !m_needsMicrophonePermission))
        return;
    // If both permissions are flagged, the microphone is the one reported.
    sendUsageEvent(QStringLiteral("permission_retry_requested"), std::nullopt, std::nullopt,
        { { QStringLiteral("permission"),
            m_needsMicrophonePermission ? QStringLiteral("microphone") : QStringLiteral("screen") } });
    // The same answer the recorder gets when it starts; only asked when the
    // recording would use the microphone. The screen is not tested here: a
    // missing one shows again when the capture starts.
    if (recordsMicrophone() && !m_deviceCatalog->isAuthorized(CaptureDeviceKind::microphone)) {
        // The panel should now name the microphone alone, so the screen flag is dropped even if it
        // was set before. m_permissionCheckFailed tells the panel that a retry was made and the
        // permission was still missing.
        m_needsScreenPermission = false;
        m_needsMicrophonePermission = true;
        m_permissionCheckFailed = true;
        sendUsageEvent(QStringLiteral("permission_retry_blocked"), QStringLiteral("blocked"), std::nullopt,
            { { QStringLiteral("permission"), QStringLiteral("microphone") } });
        showControlsPanel(true);
        return;
    }
    retryCapture();
}

void ScreenAreaRecordingCoordinator::retryWithoutMicrophone()
{
    if (!isLive()) {
        area_recording::notAvailable("retryWithoutMicrophone");
        return;
    }
    if (m_terminationRequested || m_phase != Phase::failed || !m_needsMicrophonePermission || m_lifecycleTask)
        return;
    sendUsageEvent(QStringLiteral("retry_without_microphone"));
    // Uses the same setter as the panel's switch, and comes before the retry so that the new start
    // no longer asks for the microphone.
    setMicrophoneEnabled(false);
    retryCapture();
}

void ScreenAreaRecordingCoordinator::retryCapture()
{
    if (!isLive())
        return;
    // The old failure is cleared before anything is shown again, so the panel does not carry it
    // into the new attempt.
    m_needsScreenPermission = m_needsMicrophonePermission = m_permissionCheckFailed = false;
    publish(m_errorMessage, std::optional<QString>());
    // A display that went away since the failure: choose the area again.
    const std::optional<ScreenRecordingSelection> selection
        = m_selectedArea ? resolveSelection(*m_selectedArea) : std::nullopt;
    if (!selection) {
        beginSelection();
        return;
    }
    // Must come before the camera is prepared: prepareCameraPreview returns without starting
    // anything in any other phase, and the recording waiting for it would then never begin.
    setPhase(Phase::selecting);
    showBorder(*selection);
    // A camera that is already running needs no setup, so that case goes straight to
    // startRecording below, as do GIF and a disabled camera.
    if (m_cameraEnabled && m_recordingFormat == ScreenRecordingFormat::mp4 && !m_cameraController->isRunning()) {
        // The recording starts by itself once the camera is ready.
        prepareCameraPreview(true);
        showControlsPanel(true);
        return;
    }
    startRecording();
}

} // namespace corvane
