/*
 * Drives one floating recording widget from show to fade-out. A show builds the window on first
 * use, puts a new widget in it, brings it to the front and starts a one-second check; that check
 * calls hide when the recording has ended or the setting is off. Hiding fades the window first and
 * orders it out by a delayed callback. The hiding flag and the operation ID tie these paths
 * together, so a show can overtake a hide that is still under way.
 */
#include "app/overlay/MeetingRecordingOverlayController.h"

#include "app/models/RecordingModel.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "app/session/RootStore.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/UISettings.h"
#include "platform/desktop/DesktopAnimations.h"

namespace corvane {

// The pointers become QPointers, so a model that is destroyed later reads as null instead of
// dangling.
RecordingOverlaySource RecordingOverlaySource::from(RootStore& root)
{
    return { &root.recording(), &root.liveAudio() };
}

MeetingRecordingOverlayController::MeetingRecordingOverlayController()
    : MeetingRecordingOverlayController(Dependencies {})
{
}

// The clock is taken from m_deps because `dependencies` has been moved from by then; m_deps must
// stay declared before m_clock for this to work.
MeetingRecordingOverlayController::MeetingRecordingOverlayController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    if (!m_deps.window.clock)
        m_deps.window.clock = &m_clock;
}

MeetingRecordingOverlayController::~MeetingRecordingOverlayController() { stopUpdateTimer(); }

Setting<bool>& MeetingRecordingOverlayController::showRecordingOverlay() const
{
    return m_deps.showRecordingOverlay ? *m_deps.showRecordingOverlay
                                       : SettingsModel::shared().ui().showRecordingOverlay;
}

void MeetingRecordingOverlayController::show(RootStore& root, std::function<void()> onStop)
{
    show(RecordingOverlaySource::from(root), std::move(onStop));
}

void MeetingRecordingOverlayController::show(const RecordingOverlaySource& source, std::function<void()> onStop)
{
    // A pending order-out finds another operation, or none, and does nothing.
    const bool wasHiding = m_isHiding;
    // Must be cleared before updateContent, which does nothing while a hide is in progress.
    m_isHiding = false;
    m_hideOperationID.reset();
    if (!m_window)
        m_window = std::make_unique<MeetingRecordingWindow>(m_deps.window);
    // Stops the running fade-out and starts again from nothing: a show 200 ms into the 350 ms fade
    // drops the half-faded window to 0, then fades it up to 1.
    if (wasHiding)
        m_window->setAlpha(0);
    m_source = source;
    // Content goes in before the window is ordered front, because the window's first content also
    // places it on the screen.
    updateContent(source, std::move(onStop));
    m_window->orderFront();
    m_window->renderGate().setRenderable(true);
    // A window that was not fading out is at full alpha already.
    m_window->animateAlpha(1, fadeInMs);
    scheduleTick();
}

void MeetingRecordingOverlayController::updateContent(
    const RecordingOverlaySource& source, std::function<void()> onStop)
{
    if (m_isHiding || !m_window)
        return;
    DesktopAnimations& animations = m_deps.animations ? *m_deps.animations : DesktopAnimations::portal();
    // The reduce-motion setting is read once here, so a change to it reaches the widget with the
    // next content.
    m_window->setContent(std::make_unique<VerticalRecordingWidget>(
        source.liveAudio.data(), &m_window->renderGate(), std::move(onStop), animations.reduceMotion()));
}

void MeetingRecordingOverlayController::hide()
{
    // A second hide must not start a new delay, which would put off the order-out already
    // scheduled.
    if (m_isHiding)
        return;
    m_isHiding = true;
    stopUpdateTimer();
    if (!m_window) {
        m_isHiding = false;
        return;
    }
    // Each fade-out gets its own ID. Hide at 0 ms, show at 100 and hide at 200: the first callback
    // at 400 finds the second ID and returns, and the second orders the window out at 600.
    const QUuid operation = QUuid::createUuid();
    m_hideOperationID = operation;
    m_window->animateAlpha(0, fadeOutMs, QEasingCurve::OutQuad);
    // The 400 ms delay outlasts the 350 ms fade, so the window goes once it is fully transparent.
    m_clock.schedule(orderOutDelayMs, this, [this, operation] { completeHide(operation); });
}

void MeetingRecordingOverlayController::completeHide(QUuid operation)
{
    if (m_hideOperationID != operation || !m_window)
        return;
    m_window->orderOut();
    // Full alpha comes back after the window is gone; set any earlier, the faded window would
    // flash up again.
    m_window->setAlpha(1);
    m_isHiding = false;
    m_hideOperationID.reset();
}

void MeetingRecordingOverlayController::scheduleTick()
{
    stopUpdateTimer();
    m_updateTimer = m_clock.schedule(tickMs, this, [this] {
        // The timer has fired, so its ID is dropped before scheduleTick would try to cancel it.
        m_updateTimer.reset();
        scheduleTick();
        // The check runs as a unit of its own, after whatever is under way.
        QMetaObject::invokeMethod(this, &MeetingRecordingOverlayController::handleUpdateTick, Qt::QueuedConnection);
    });
}

void MeetingRecordingOverlayController::stopUpdateTimer()
{
    if (m_updateTimer)
        m_clock.cancel(*m_updateTimer);
    m_updateTimer.reset();
}

void MeetingRecordingOverlayController::handleUpdateTick()
{
    // The queued check can arrive after a hide has begun.
    if (m_isHiding)
        return;
    // A destroyed recording model counts as a recording that has ended.
    if (!m_source.recording || !m_source.recording->isRecording()) {
        hide();
        return;
    }
    if (!showRecordingOverlay().value())
        hide();
}

} // namespace corvane
