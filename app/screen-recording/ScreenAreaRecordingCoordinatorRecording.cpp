// A recording's life: toggling, choosing the area, starting, the recorder's
// stages and failures, stopping, cancelling, a change of displays and the
// app's quit.
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinatorInternals.h"

#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "app/screen-recording/ScreenRecordingSelectionError.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/NextTurn.h"
#include "platform/defaults/UserDefaults.h"

#include <QFileDialog>
#include <QPointer>

namespace corvane {

// ---- entry points ----

void ScreenAreaRecordingCoordinator::toggle()
{
    // One shortcut walks through the cycle: with no area drawn it backs out of the selection, with
    // an area it starts, while recording it stops, and in review it opens the editor. From idle,
    // copied or an ordinary failure it falls through to a new selection at the end.
    if (!isLive()) {
        area_recording::notAvailable("toggle");
        return;
    }
    if (m_terminationRequested || m_isSavingLastRecording)
        return;
    switch (m_phase) {
    case Phase::selecting:
        if (!m_selectedArea)
            cancelSelection();
        else
            startRecording();
        return;
    // A lifecycle task is at work in these phases, so the press is dropped, not queued. Acting on
    // it would start a second operation on state that the running one has yet to settle.
    case Phase::preparing:
    case Phase::finishing:
        return;
    case Phase::recording:
        stopRecording();
        return;
    case Phase::reviewing:
        openReviewEditor();
        return;
    case Phase::failed:
        // A failed export goes back to the editor, since the source and the edit are still held.
        // The flag is raised for both formats. A failed clipboard copy clears it, because the
        // exported file exists by then, so that case goes on to a new selection.
        if (m_gifExportFailed && m_reviewSourceURL) {
            openReviewEditor();
            return;
        }
        if (m_needsScreenPermission || m_needsMicrophonePermission) {
            retryPermission();
            return;
        }
        break;
    case Phase::idle:
    case Phase::copied:
        break;
    }
    beginUsageRun(QStringLiteral("global_shortcut"));
    beginSelection();
}

bool ScreenAreaRecordingCoordinator::canBeginRecording(Phase phase, bool isSavingLastRecording)
{
    if (isSavingLastRecording)
        return false;
    // Spelling out the phases without a default lets a compiler that warns about switches point
    // here when one is added. A failed phase counts as free to start because beginSelection clears
    // the old error first.
    switch (phase) {
    case Phase::idle:
    case Phase::copied:
    case Phase::failed:
        return true;
    case Phase::selecting:
    case Phase::preparing:
    case Phase::recording:
    case Phase::finishing:
    case Phase::reviewing:
        break;
    }
    return false;
}

void ScreenAreaRecordingCoordinator::start(const QString& source)
{
    if (!isLive() || !canBeginRecording())
        return;
    beginUsageRun(source);
    beginSelection();
}

void ScreenAreaRecordingCoordinator::showActiveSession()
{
    if (!isLive()) {
        area_recording::notAvailable("showActiveSession");
        return;
    }
    if (m_terminationRequested)
        return;
    auto presentBubble = [this] {
        if (m_cameraController->isRunning())
            if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
                bubble->present();
    };
    switch (m_phase) {
    case Phase::preparing:
    case Phase::recording:
    case Phase::finishing:
    case Phase::copied:
    case Phase::failed:
        showControlsPanel(true);
        presentBubble();
        return;
    case Phase::selecting:
        // Before an area is drawn there is neither a border nor a controls panel to bring back, so
        // the call leaves the selection as it is.
        if (!m_selectedArea)
            return;
        // The stored area is resolved against the displays of this moment. If its display has gone
        // there is no place to draw the border, and the old one is taken away.
        if (const auto selection = resolveSelection(*m_selectedArea))
            showBorder(*selection);
        else
            hideBorder();
        showControlsPanel(true);
        presentBubble();
        return;
    case Phase::reviewing:
        openReviewEditor();
        return;
    case Phase::idle:
        start(QStringLiteral("unknown"));
        return;
    }
}

void ScreenAreaRecordingCoordinator::beginSelection()
{
    // A lifecycle task still owns the session's state, so a selection may not reset it underneath.
    // Callers that finish a recording therefore end the task before they move to a phase from
    // which a selection can start.
    if (!isLive() || m_terminationRequested || m_isSavingLastRecording || m_lifecycleTask)
        return;
    // Selecting is accepted too, because a change of displays and an outdated area both restart
    // the selection from within it.
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed && m_phase != Phase::selecting)
        return;
    // What the last round left is cleared before a new overlay appears, including the camera
    // switch, so the camera has to be turned on again for each selection. The remembered area is
    // kept, as it may be offered again below.
    hideBorder();
    stopCameraPreview(true);
    publish(m_cameraEnabled, false);
    dismissSelectionOverlay();
    orderOutControls();
    m_selectedArea.reset();
    m_selectedDisplayConfiguration.reset();
    // This snapshot is what handleDisplayChange compares with, so a notice that brings the same
    // displays again changes nothing.
    m_displayConfigurations = currentDisplays();
    publish(m_errorMessage, std::optional<QString>());
    m_saveErrorMessage.reset();
    m_recordingSaved = false;
    m_startupFailure = nullptr;
    m_copyFailed = m_gifExportFailed = m_microphoneInterrupted = false;
    m_needsScreenPermission = m_needsMicrophonePermission = m_permissionCheckFailed = false;
    m_cancellationRequested = false;
    setUsageStage(QStringLiteral("selection"));
    // This comes after the clearing above, which would otherwise wipe the message that fail()
    // publishes. The false argument skips the permission check, since a missing display has
    // nothing to do with permissions.
    if (m_displayConfigurations.isEmpty()) {
        fail(std::make_exception_ptr(ScreenRecordingSelectionError(ScreenRecordingSelectionError::Case::noDisplay)),
            false);
        return;
    }
    // The phase changes before the overlay exists, because selectArea and reuseRememberedArea
    // ignore calls that arrive outside selecting.
    setPhase(Phase::selecting);
    sendUsageEvent(QStringLiteral("selection_shown"));
    // A source that starts when first asked starts now, while the area is
    // chosen, so the island's pickers open filled.
    m_deviceCatalog->refresh();

    if (!m_selectionFactory)
        return;
    // The overlay's callbacks may run after the coordinator is destroyed. The QPointer turns null
    // then, and the call is dropped.
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    ScreenAreaSelectionOverlayHost::Outcomes outcomes;
    outcomes.onSelect = [self](const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect) {
        if (self)
            self->selectArea(screen, rect);
    };
    outcomes.onCancel = [self] {
        if (self)
            self->cancelSelection();
    };
    // The previous area is offered if its display is present and still yields a valid region.
    // Otherwise the callback stays empty.
    if (m_rememberedArea && resolveSelection(*m_rememberedArea))
        outcomes.onUsePreviousArea = [self] {
            if (self)
                self->reuseRememberedArea();
        };
    outcomes.onScreensChanged = [self] {
        if (self)
            self->beginSelection();
    };
    m_selectionOverlay = m_selectionFactory(std::move(outcomes));
    if (m_selectionOverlay)
        m_selectionOverlay->present(m_shortcutText());
}

std::optional<ScreenRecordingSelection> ScreenAreaRecordingCoordinator::resolveSelection(
    const RememberedScreenRecordingArea& area) const
{
    // The area is matched by display ID and laid out on that display's present frame, so it
    // follows a display that has moved. The first match decides: if no region can be made there,
    // the result is empty and the search ends.
    for (const ScreenRecordingDisplayConfiguration& screen : currentDisplays()) {
        if (screen.displayID != area.displayID)
            continue;
        const QRectF rect = area.rectOn(screen.frame);
        const std::optional<ScreenRecordingRegion> region
            = ScreenRecordingRegion::make(screen.displayID, rect, screen.frame, screen.scale);
        if (!region)
            return std::nullopt;
        return ScreenRecordingSelection { *region, rect, screen };
    }
    return std::nullopt;
}

void ScreenAreaRecordingCoordinator::selectArea(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect)
{
    if (!isLive() || m_phase != Phase::selecting)
        return;
    // The drawn rectangle is turned into its remembered form and resolved back before anything is
    // stored. An area that fails either step leaves the earlier remembered area and the defaults
    // untouched, and the overlay stays up for another try.
    const std::optional<RememberedScreenRecordingArea> area
        = RememberedScreenRecordingArea::fromScreenRect(screen, rect);
    if (!area)
        return;
    const std::optional<ScreenRecordingSelection> selection = resolveSelection(*area);
    if (!selection)
        return;
    m_rememberedArea = area;
    m_defaults->setData(area_recording::key("lastArea"), area->toJson());
    useArea(*area, *selection, QStringLiteral("new"));
}

void ScreenAreaRecordingCoordinator::reuseRememberedArea()
{
    if (!isLive() || m_phase != Phase::selecting || !m_rememberedArea)
        return;
    // Displays may have changed since the overlay offered this area, so it is resolved again. If
    // that fails the selection simply stays open.
    if (const std::optional<ScreenRecordingSelection> selection = resolveSelection(*m_rememberedArea))
        useArea(*m_rememberedArea, *selection, QStringLiteral("remembered"));
}

void ScreenAreaRecordingCoordinator::useArea(const RememberedScreenRecordingArea& area,
    const ScreenRecordingSelection& selection, const QString& selectionSource)
{
    m_selectedArea = area;
    // The display is kept as it was at the choice. startRecording compares it with the present one
    // and asks for a new area if they differ.
    m_selectedDisplayConfiguration = selection.screen;
    sendUsageEvent(QStringLiteral("area_selected"), QStringLiteral("success"), std::nullopt,
        { { QStringLiteral("selection_source"), selectionSource } });
    dismissSelectionOverlay();
    if (const auto again = resolveSelection(area))
        showBorder(*again);
    else
        hideBorder();
    m_deviceCatalog->refresh();
    showControlsPanel(true);
}

void ScreenAreaRecordingCoordinator::startRecording()
{
    if (!isLive() || m_terminationRequested || m_phase != Phase::selecting || m_lifecycleTask)
        return;
    m_deviceCatalog->refresh();
    // The camera counts for mp4 alone. With gif chosen, an enabled camera neither holds up the
    // start nor enters the session.
    const bool cameraWanted = m_recordingFormat == ScreenRecordingFormat::mp4 && m_cameraEnabled;
    // A wanted camera that is not running yet leaves the phase at selecting, so the area is kept
    // and the user can start again once it is ready.
    if (cameraWanted && (!m_cameraReady || m_cameraPreparing || !m_cameraController->isRunning())) {
        refreshControlsPanel();
        return;
    }
    const std::optional<ScreenRecordingSelection> selection
        = m_selectedArea ? resolveSelection(*m_selectedArea) : std::nullopt;
    if (!selection) {
        dismissSelectionOverlay();
        fail(std::make_exception_ptr(ScreenRecordingSelectionError(ScreenRecordingSelectionError::Case::invalidArea)),
            false);
        return;
    }
    // The screen's arrangement or scale changed since the area was drawn.
    const ScreenRecordingDisplayConfiguration config = selection->screen;
    // resolveSelection looks the display up by its ID alone, so it can succeed on a display whose
    // configuration has changed. Comparing the whole configuration catches that, and the user
    // draws again.
    if (!m_selectedDisplayConfiguration || *m_selectedDisplayConfiguration != config) {
        beginSelection();
        return;
    }
    dismissSelectionOverlay();
    showBorder(*selection);

    // Each recording gets its own ID. The recorder's callbacks and the coroutines carry it and do
    // nothing to the session once m_activeSessionID differs, so a late report from one recording
    // cannot disturb the next.
    const QUuid sessionID = QUuid::createUuid();
    std::shared_ptr<ScreenAreaRecorder> recorder = m_makeRecorder();
    m_activeSessionID = sessionID;
    m_activeDisplayConfiguration = config;
    m_recorder = recorder;

    // The choices are copied for this session. Stopping and reviewing read the copies, so changing
    // a setting while recording does not relabel the file being made.
    m_sessionFormat = m_recordingFormat;
    m_sessionFramesPerSecond = m_framesPerSecond;
    m_sessionMicrophoneEnabled = recordsMicrophone();
    m_sessionCameraEnabled = cameraWanted;
    const std::optional<QString> microphoneDevice = m_deviceCatalog->resolvedMicrophoneDeviceID();
    m_cancellationRequested = false;
    m_startupFailure = nullptr;
    m_recordingStartedAt.reset();

    sendUsageEvent(QStringLiteral("start_requested"));
    setUsageStage(QStringLiteral("output_prepare"));

    QPointer<ScreenAreaRecordingCoordinator> self(this);
    recorder->onStageChanged = [self, sessionID](const QString& stage, bool completed) {
        if (self)
            self->handleRecorderStage(sessionID, stage, completed);
    };
    recorder->onFailure = [self, sessionID](std::exception_ptr error) {
        if (self)
            self->handleRecorderFailure(sessionID, std::move(error));
    };
    recorder->onMicrophoneFailure = [self, sessionID] {
        if (self)
            self->handleMicrophoneFailure(sessionID);
    };

    // The order matters here. A QCoro task runs at once up to its first suspension, and runStart
    // reads m_lifecycleTask in its opening lines, so the task must exist before the call. The
    // phase is set earlier still, because the failure handlers choose their path by it.
    setPhase(Phase::preparing);
    showControlsPanel(false);

    beginLifecycleTask();
    runStart(StartRequest { sessionID, config, recorder, *selection, m_sessionMicrophoneEnabled,
        m_sessionFramesPerSecond, microphoneDevice });
}

// Starts the recorder in steps and checks after each wait that the coordinator, the session and
// the display are still there. Trouble is thrown into one catch block, and the code after it
// cleans up and decides between idle, review and failed. The request is taken by value because the
// coroutine outlives its caller's frame.
QCoro::Task<> ScreenAreaRecordingCoordinator::runStart(StartRequest request)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    // The token and the promise are copied out, since the coordinator or its task may be gone
    // after a wait. The promise must still be resolved then, or a quit waiting on it would hang.
    const CancellationToken cancellation = m_lifecycleTask->cancellation;
    Promise<> done = m_lifecycleTask->done;
    Clock& clock = *m_clock;
    std::exception_ptr failure;
    try {
        co_await cancellableSleep(clock, captureSettleMs, cancellation);
        if (!self) {
            done.resolve();
            co_return;
        }
        cancellation.throwIfCancelled();
        if (m_activeSessionID != request.sessionID)
            throw CancellationError();
        // The display may have been unplugged or rearranged during the pause, so it is checked
        // here and once more after the recorder has started.
        if (!isAmongCurrentDisplays(request.config))
            throw ScreenAreaRecordingError(area_recording::RecorderCase::displayUnavailable);
        if (m_sessionCameraEnabled) {
            if (!m_cameraController->isRunning())
                throw ScreenRecordingCameraError(ScreenRecordingCameraError::Case::interrupted);
            if (ScreenRecordingCameraBubble* bubble = m_cameraController->overlay())
                bubble->present();
        }
        const QUrl output = m_makeOutputURL();
        sendUsageEvent(QStringLiteral("stage_completed"), QStringLiteral("success"), stageMilliseconds());
        co_await request.recorder->start(
            request.selection.region, output, request.microphone, request.framesPerSecond, request.microphoneDevice);
        if (!self || m_activeSessionID != request.sessionID) {
            done.resolve();
            co_return;
        }
        if (m_startupFailure)
            std::rethrow_exception(m_startupFailure);
        if (!isAmongCurrentDisplays(request.config))
            throw ScreenAreaRecordingError(area_recording::RecorderCase::displayUnavailable);
        cancellation.throwIfCancelled();
        // The duration counts from here, after the recorder has started, so the time spent
        // preparing is left out.
        m_recordingStartedAt = m_clock->now();
        m_deviceCatalog->refresh();
        m_usageStage = QStringLiteral("recording");
        sendUsageEvent(QStringLiteral("recording_started"), QStringLiteral("success"));
        setPhase(Phase::recording);
        // The task ends before the promise is resolved, so whoever waits on it wakes to a settled
        // state, and a stop can begin a task of its own.
        endLifecycleTask();
        showControlsPanel(false);
        done.resolve();
        co_return;
    } catch (...) {
        // The exception is kept for later because C++ does not allow co_await inside a catch
        // block, and the recorder has to be cancelled with one.
        failure = std::current_exception();
    }

    co_await request.recorder->cancel();
    if (self && m_activeSessionID == request.sessionID) {
        // Both values are read before endSession, which resets them.
        const bool cancelRequested = m_cancellationRequested;
        const std::exception_ptr startupFailure = m_startupFailure;
        // The handlers break into a start by cancelling its token, so the exception caught is
        // often a mere cancellation. The stored failure holds the real cause and goes first. If
        // the display vanishes while preparing, for example, the caught error is a cancellation
        // but the user sees displayUnavailable.
        const std::exception_ptr error = startupFailure ? startupFailure : failure;
        endSession(request.sessionID);
        endLifecycleTask();
        // A cancel the user asked for ends quietly in idle, even if an error turned up on the way.
        // Without one, a stored startup failure is reported as a failure.
        if (cancelRequested || (area_recording::isCancellation(error) && !startupFailure)) {
            sendUsageEvent(QStringLiteral("cancelled"), QStringLiteral("cancelled"), std::nullopt,
                { { QStringLiteral("reason"), reasonField() } });
            setPhase(Phase::idle);
            orderOutControls();
        } else if (!reviewKeptRecording(error)) {
            fail(error, true);
        }
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::handleRecorderStage(const QUuid& sessionID, const QString& stage, bool completed)
{
    if (m_activeSessionID != sessionID)
        return;
    if (completed)
        sendUsageEvent(QStringLiteral("stage_completed"), QStringLiteral("success"), stageMilliseconds());
    else
        setUsageStage(stage);
}

void ScreenAreaRecordingCoordinator::handleRecorderFailure(const QUuid& sessionID, std::exception_ptr error)
{
    if (m_activeSessionID != sessionID)
        return;
    // runStart is still running in these cases and does the cleaning up, so the error is noted and
    // the start interrupted. Finishing belongs here when a cancel during preparing has already
    // moved the phase on. In a normal stop the report is passed over, and runStop handles what
    // stop() throws.
    if (m_phase == Phase::preparing || (m_phase == Phase::finishing && m_cancellationRequested)) {
        m_startupFailure = error;
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
    } else if (m_phase == Phase::recording && m_recorder) {
        // Nothing else is running while recording, so the failure gets its own task. Moving to
        // finishing first makes a second report fall through both branches.
        setPhase(Phase::finishing);
        refreshControlsPanel();
        beginLifecycleTask();
        runFailureFinish(m_recorder, sessionID, std::move(error));
    }
}

// The recorder is passed as a shared pointer by value, which keeps it alive across the wait even
// after endSession has released the coordinator's own hold on it.
QCoro::Task<> ScreenAreaRecordingCoordinator::runFailureFinish(
    std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, std::exception_ptr error)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    co_await recorder->cancel();
    if (self && m_activeSessionID == sessionID) {
        endSession(sessionID);
        endLifecycleTask();
        if (!reviewKeptRecording(error))
            fail(error, true);
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::handleMicrophoneFailure(const QUuid& sessionID)
{
    if (m_activeSessionID != sessionID)
        return;
    // Before the recording runs, a lost microphone aborts the start. Once it runs, the recording
    // is stopped in the normal way, so what was captured so far still reaches review.
    if (m_phase == Phase::preparing) {
        m_startupFailure
            = std::make_exception_ptr(ScreenAreaRecordingError(area_recording::RecorderCase::microphoneFailed));
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
    } else if (m_phase == Phase::recording) {
        m_microphoneInterrupted = true;
        stopRecording();
    }
}

void ScreenAreaRecordingCoordinator::stopRecording()
{
    if (!isLive() || m_phase != Phase::recording || !m_recorder || !m_activeSessionID)
        return;
    m_usageDurationSeconds = 0;
    // Whole seconds are kept and the rest is cut off: 12,900 ms gives 12. A clock set back during
    // the recording would give a negative span, which becomes 0.
    if (m_recordingStartedAt)
        m_usageDurationSeconds = std::max<qint64>(0, m_recordingStartedAt->msecsTo(m_clock->now()) / 1000);
    sendUsageEvent(QStringLiteral("stop_requested"));
    setUsageStage(QStringLiteral("finalize_mp4"));
    setPhase(Phase::finishing);
    refreshControlsPanel();
    beginLifecycleTask();
    runStop(m_recorder, *m_activeSessionID, m_sessionFormat, m_sessionFramesPerSecond);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runStop(
    std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, ScreenRecordingFormat format, int framesPerSecond)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    std::exception_ptr failure;
    QUrl file;
    try {
        file = co_await recorder->stop();
    } catch (...) {
        failure = std::current_exception();
    }
    // Success and failure are handled outside the catch block, because the failure path has to
    // wait for the recorder. The promise is resolved after either one, so a quit also waits for
    // the file to be recorded.
    if (self) {
        if (!failure)
            completeCapture(sessionID, file, format, framesPerSecond);
        else
            co_await captureFinishFailed(recorder, sessionID, failure);
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::cancelSelection()
{
    if (!isLive())
        return;
    const QMap<QString, QString> reason { { QStringLiteral("reason"), reasonField() } };
    switch (m_phase) {
    case Phase::selecting:
        // No recorder exists yet, so the selection is undone on the spot and idle follows at once.
        hideBorder();
        stopCameraPreview(true);
        publish(m_cameraEnabled, false);
        sendUsageEvent(QStringLiteral("cancelled"), QStringLiteral("cancelled"), std::nullopt, reason);
        dismissSelectionOverlay();
        orderOutControls();
        m_selectedArea.reset();
        m_selectedDisplayConfiguration.reset();
        publish(m_errorMessage, std::optional<QString>());
        setPhase(Phase::idle);
        return;
    case Phase::preparing:
        hideBorder();
        stopCameraPreview(false);
        sendUsageEvent(QStringLiteral("cancel_requested"), std::nullopt, std::nullopt, reason);
        // The recorder is still starting, so idle has to wait. This flag makes runStart end
        // quietly when the cancelled token breaks it off, and the finishing phase keeps further
        // presses out until then.
        m_cancellationRequested = true;
        if (m_lifecycleTask)
            m_lifecycleTask->cancellation.cancel();
        setPhase(Phase::finishing);
        refreshControlsPanel();
        return;
    case Phase::recording: {
        if (!m_recorder || !m_activeSessionID)
            return;
        stopCameraPreview(false);
        sendUsageEvent(QStringLiteral("cancel_requested"), std::nullopt, std::nullopt, reason);
        m_cancellationRequested = true;
        setPhase(Phase::finishing);
        refreshControlsPanel();
        // The start's task ended when recording began, so the cancel needs a new one.
        beginLifecycleTask();
        runCancel(m_recorder, *m_activeSessionID);
        return;
    }
    case Phase::finishing:
        return;
    case Phase::reviewing:
        closeReview();
        return;
    case Phase::idle:
    case Phase::copied:
    case Phase::failed:
        // Nothing is running to cancel. The panel and border go, but the phase stays, so a failed
        // export can still be reopened by the shortcut.
        hideBorder();
        stopCameraPreview(false);
        orderOutControls();
        return;
    }
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runCancel(std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    co_await recorder->cancel();
    if (self && m_activeSessionID == sessionID) {
        sendUsageEvent(QStringLiteral("cancelled"), QStringLiteral("cancelled"), std::nullopt,
            { { QStringLiteral("reason"), reasonField() } });
        // The session and its task end before idle is set, because beginSelection refuses to run
        // while a task is held.
        endSession(sessionID);
        endLifecycleTask();
        setPhase(Phase::idle);
        orderOutControls();
    }
    done.resolve();
}

void ScreenAreaRecordingCoordinator::handleDisplayChange()
{
    if (!isLive())
        return;
    const QList<ScreenRecordingDisplayConfiguration> current = currentDisplays();
    if (current == m_displayConfigurations)
        return;
    m_displayConfigurations = current;
    if (m_terminationRequested)
        return;
    switch (m_phase) {
    case Phase::selecting:
        // A change to another display leaves the chosen area alone. If the chosen display itself
        // changed, or no area is chosen yet, the selection starts over on the new arrangement.
        if (m_selectedDisplayConfiguration && current.contains(*m_selectedDisplayConfiguration))
            return;
        beginSelection();
        return;
    case Phase::preparing:
        if (m_activeDisplayConfiguration && !current.contains(*m_activeDisplayConfiguration)) {
            // The cause is stored before the token is cancelled, so runStart reports a lost
            // display and not a cancellation.
            m_startupFailure
                = std::make_exception_ptr(ScreenAreaRecordingError(area_recording::RecorderCase::displayUnavailable));
            hideBorder();
            if (m_lifecycleTask)
                m_lifecycleTask->cancellation.cancel();
        }
        return;
    case Phase::recording:
        if (m_activeDisplayConfiguration && !current.contains(*m_activeDisplayConfiguration)) {
            // Losing the display ends the recording with a normal stop, which keeps what was
            // captured up to then.
            stopRecording();
            hideBorder();
        }
        return;
    default:
        return;
    }
}

QCoro::Task<> ScreenAreaRecordingCoordinator::prepareForTermination()
{
    if (!isLive())
        co_return;
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    // The flag goes up before any waiting. It bars new selections, starts, exports and editor
    // windows, so a recording that finishes during the quit is stored for review without a window
    // opening.
    m_terminationRequested = true;
    bool editorDismissed = false;
    switch (m_phase) {
    case Phase::selecting:
    case Phase::preparing:
        cancelSelection();
        break;
    case Phase::recording:
        stopRecording();
        break;
    case Phase::reviewing:
        // Whether an editor was open is noted first, as dismissing it empties the pointer. Unlike
        // closeReview, this leaves reviewPending set, so the review stays marked as unfinished in
        // the defaults.
        editorDismissed = bool(m_editorPanel);
        dismissReviewEditor();
        break;
    default:
        break;
    }
    // The member is emptied before the dialog is rejected, because reject() emits its signals at
    // once and code run by them should no longer find the panel.
    if (QPointer<QFileDialog> panel = std::exchange(m_savePanel, nullptr)) {
        setSavingLastRecording(false);
        panel->reject();
        panel->deleteLater();
    }
    if (m_lifecycleTask) {
        // The promise is copied because the task it belongs to is dropped before it is resolved.
        // This wait covers a start, stop, cancel or export still under way.
        Promise<> done = m_lifecycleTask->done;
        co_await done;
        if (!self)
            co_return;
    }
    if (m_saveTask) {
        Promise<> saved = *m_saveTask;
        co_await saved;
        if (!self)
            co_return;
    }
    hideBorder();
    stopCameraPreview(true);
    publish(m_cameraEnabled, false);
    dismissSelectionOverlay();
    if (std::unique_ptr<ScreenRecordingControlsHost> controls = std::move(m_controlsPanel)) {
        controls->orderOut();
        controls->close();
    }
    editorDismissed = editorDismissed || m_editorPanel;
    dismissReviewEditor();
    // The editor and its player go while the event loop still runs: once it
    // has ended, what they wait for no longer comes.
    if (editorDismissed) {
        co_await NextTurn();
        if (!self)
            co_return;
    }
    m_terminationRequested = false;
}

} // namespace corvane
