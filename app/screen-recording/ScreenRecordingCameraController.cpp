/*
 * Runs the camera bubble of a recording: it looks up a device, prepares a session on its own
 * queue, builds the bubble on the session's video sink and shows it once the camera has started.
 * Each start() gets a fresh operation ID, and stop() clears it. Code that resumes after a wait or
 * arrives from a callback compares IDs first, so work from an older start cannot disturb a newer
 * one.
 */
#include "app/screen-recording/ScreenRecordingCameraController.h"

#include "app/screen-recording/QtScreenRecordingCameraBackend.h"
#include "app/screen-recording/ScreenRecordingCameraQueue.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "core/async/CancellationError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace corvane {
namespace {

// The bubble factory is fetched when the controller is constructed, so one installed later does
// not reach this controller.
ScreenRecordingCameraController::Dependencies qtDependencies()
{
    return {
        [] { return std::unique_ptr<ScreenRecordingCameraBackend>(new QtScreenRecordingCameraBackend()); },
        [](const QString& id) { return ScreenRecordingDeviceCatalog::cameraDevice(id); },
        ScreenRecordingCameraBubble::installedFactory(),
    };
}

// Runs `work` on the main thread on a later turn.
void onMainThread(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace

ScreenRecordingCameraController::ScreenRecordingCameraController(QObject* parent)
    : ScreenRecordingCameraController(qtDependencies(), parent)
{
}

ScreenRecordingCameraController::ScreenRecordingCameraController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    // Outlives the controller until the last tear-down has run.
    , m_queue(new ScreenRecordingCameraQueue(QString::fromLatin1(queueLabel), QCoreApplication::instance()))
{
    if (!m_dependencies.bubble)
        m_dependencies.bubble = ScreenRecordingCameraBubble::installedFactory();
}

ScreenRecordingCameraController::~ScreenRecordingCameraController()
{
    // The callbacks below capture the bubble and the queue but never this, because they may run
    // after the controller is gone.
    std::shared_ptr<ScreenRecordingCameraBubble> bubble = std::move(m_overlay);
    std::shared_ptr<ScreenRecordingCameraSession> session = std::move(m_activeSession);
    QObject* context = m_queue;
    if (session) {
        session->stop([context, bubble] {
            if (bubble)
                onMainThread(context, [bubble] { bubble->close(); });
        });
    } else if (bubble) {
        bubble->orderOut();
        bubble->close();
    }
    // The queue goes after what is still queued on it.
    m_queue->enqueueSync([queue = m_queue] { queue->deleteLater(); });
}

std::optional<QRectF> ScreenRecordingCameraController::captureRect(const QRectF& area, const QRectF& screenFrame)
{
    if (!std::isfinite(area.x()) || !std::isfinite(area.y()) || !std::isfinite(area.width())
        || !std::isfinite(area.height()))
        return std::nullopt;
    // Written as !(x > 0) to refuse zero and negative sizes alike.
    if (!(area.width() > 0) || !(area.height() > 0))
        return std::nullopt;
    // An area partly off the screen is cut to the visible part: x 1900, width 100 on a 1920-wide
    // screen at the origin keeps 20. No overlap yields no rectangle, which start() reports as
    // invalidRegion.
    const QRectF clipped = area.normalized().intersected(screenFrame.normalized());
    if (clipped.isNull() || clipped.isEmpty())
        return std::nullopt;
    return clipped;
}

void ScreenRecordingCameraController::ensureCurrent(const QUuid& operation, const CancellationToken& cancellation) const
{
    // An ID mismatch means stop() or another start() ran during the wait, and is treated just like
    // a cancellation.
    if (cancellation.isCancelled() || m_operationID != operation)
        throw CancellationError();
}

// Parameters are taken by value because the coroutine still needs them after it suspends, when the
// caller's objects may be gone.
QCoro::Task<void> ScreenRecordingCameraController::start(std::optional<QString> deviceID, ScreenRecordingCameraSize size,
    QRectF area, QRectF screenFrame, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    // Ends the previous operation before the area is validated, so even a start with an invalid
    // region leaves the camera stopped.
    stop();
    const std::optional<QRectF> capture = captureRect(area, screenFrame);
    if (!capture)
        throw ScreenRecordingCameraError(ScreenRecordingCameraError::Case::invalidRegion);
    const QUuid operation = QUuid::createUuid();
    m_operationID = operation;
    m_requestedSize = size;

    QPointer<ScreenRecordingCameraController> self(this);
    // The handler only posts to the main thread, where controller state is changed. By then
    // another start may be current, hence the ID check.
    const CancellationRegistration onCancel(cancellation, [self, operation] {
        onMainThread(QCoreApplication::instance(), [self, operation] {
            if (self && self->m_operationID == operation)
                self->stop();
        });
    });

    try {
        // Qt 6.4 has no camera permission to ask for: access counts as granted.
        ensureCurrent(operation, cancellation);
        const std::optional<CaptureDevice> device = m_dependencies.lookup(deviceID.value_or(QString()));
        if (!device)
            throw ScreenRecordingCameraError(ScreenRecordingCameraError::Case::unavailable);
        const QString uniqueID = device->id;

        auto session = std::make_shared<ScreenRecordingCameraSession>(*m_queue, m_dependencies.backend(),
            m_dependencies.lookup, [self, operation, context = m_queue](ScreenRecordingCameraError error) {
                onMainThread(context, [self, operation, error] {
                    if (!self || self->m_operationID != operation)
                        return;
                    // stop() clears the ID, so a second failure queued for the same operation
                    // returns early and onFailure is not called twice.
                    self->stop();
                    if (self->onFailure)
                        self->onFailure(error.errorDescription());
                });
            });
        // Stored before the first wait so that stop() can reach a session still preparing. The
        // local shared_ptr keeps it alive when stop() empties the member.
        m_activeSession = session;

        co_await session->prepare(uniqueID);
        // The controller can be destroyed while the coroutine is suspended, so self is tested
        // before any member is read, here and after the second wait.
        if (!self)
            throw CancellationError();
        ensureCurrent(operation, cancellation);

        // The bubble is made before the camera starts, so it has the sink from the beginning, but
        // it is presented only after a successful start.
        m_overlay = std::shared_ptr<ScreenRecordingCameraBubble>(
            m_dependencies.bubble(session->videoSink(), m_requestedSize, *capture));

        co_await session->start();
        if (!self)
            throw CancellationError();
        ensureCurrent(operation, cancellation);

        if (m_overlay)
            m_overlay->present();
        m_activeDeviceID = uniqueID;
        m_isRunning = true;
    } catch (...) {
        // Cleans up only its own operation. If a newer start has replaced it, that one's session
        // and bubble are left alone.
        if (self && self->m_operationID == operation)
            self->stop();
        throw;
    }
}

void ScreenRecordingCameraController::stop()
{
    // Cleared first, so a suspended start() or a queued callback finds itself outdated.
    m_operationID.reset();
    m_isRunning = false;
    m_activeDeviceID.reset();
    std::shared_ptr<ScreenRecordingCameraBubble> bubble = std::move(m_overlay);
    std::shared_ptr<ScreenRecordingCameraSession> session = std::move(m_activeSession);
    m_overlay.reset();
    m_activeSession.reset();
    // The bubble disappears at once, but with a session it is closed only after the session's stop
    // callback, back on the main thread. The lambdas share ownership of it until then.
    if (bubble)
        bubble->orderOut();
    if (session) {
        QPointer<ScreenRecordingCameraController> self(this);
        QObject* context = m_queue;
        session->stop([self, context, bubble] {
            if (!bubble)
                return;
            onMainThread(context, [self, bubble] {
                if (self)
                    self->closeOverlay(bubble);
                else
                    bubble->close();
            });
        });
    } else if (bubble) {
        closeOverlay(bubble);
    }
}

void ScreenRecordingCameraController::closeOverlay(const std::shared_ptr<ScreenRecordingCameraBubble>& bubble)
{
    bubble->orderOut();
    bubble->close();
}

} // namespace corvane
