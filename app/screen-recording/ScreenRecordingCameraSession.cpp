/*
 * Takes one camera from lookup to tear-down through tasks on a shared serial queue, so opening,
 * starting and closing do not overlap. prepare must succeed before start; each awaits a promise
 * that its queued task settles. stop sets a cancellation flag at once and queues the tear-down,
 * and the tasks ahead of it check that flag and end early. A failure of the backend comes in by
 * signal, is moved onto the queue and is recorded as the terminal error.
 */
#include "app/screen-recording/ScreenRecordingCameraSession.h"

#include "app/screen-recording/ScreenRecordingCameraQueue.h"
#include "core/async/CancellationError.h"
#include "core/async/Promise.h"

namespace corvane {

ScreenRecordingCameraSession::ScreenRecordingCameraSession(ScreenRecordingCameraQueue& queue,
    std::unique_ptr<ScreenRecordingCameraBackend> backend, DeviceLookup lookup, FailureHandler onFailure)
    : m_queue(&queue)
    , m_backend(std::move(backend))
    , m_lookup(std::move(lookup))
    , m_onFailure(std::move(onFailure))
{
}

ScreenRecordingCameraSession::~ScreenRecordingCameraSession()
{
    // A session that was torn down has m_configured false, so the backend is closed here just when
    // no tear-down came before.
    QObject::disconnect(m_failureConnection);
    if (m_configured && m_backend)
        m_backend->close();
}

QVideoSink* ScreenRecordingCameraSession::videoSink() const
{
    return m_backend ? m_backend->videoSink() : nullptr;
}

bool ScreenRecordingCameraSession::isCancelled() const
{
    const std::lock_guard lock(m_cancellationMutex);
    return m_cancelled;
}

QCoro::Task<void> ScreenRecordingCameraSession::prepare(QString deviceID)
{
    Promise<void> result;
    if (!m_queue)
        throw CancellationError();
    // The queued task does not keep the session alive; if the session goes first, the awaiting
    // caller gets a CancellationError instead of waiting forever.
    std::weak_ptr<ScreenRecordingCameraSession> weak = weak_from_this();
    m_queue->enqueueSync([weak, deviceID, result]() mutable {
        const std::shared_ptr<ScreenRecordingCameraSession> self = weak.lock();
        if (!self) {
            result.reject(std::make_exception_ptr(CancellationError()));
            return;
        }
        const auto failWith = [&](std::exception_ptr error) {
            self->tearDown();
            result.reject(std::move(error));
        };
        if (self->isCancelled())
            return failWith(std::make_exception_ptr(CancellationError()));
        const std::optional<CaptureDevice> device = self->m_lookup(deviceID);
        if (!device)
            return failWith(
                std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::unavailable)));
        // The flag is read again after each call out of this class, since stop may have been
        // called while the lookup or the open was running.
        if (self->isCancelled())
            return failWith(std::make_exception_ptr(CancellationError()));
        if (!self->m_backend->open(*device))
            return failWith(
                std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::unavailable)));
        // Set right after a successful open so that a later failure in this task makes tearDown
        // close the camera. After a refused open it is still false and close is skipped.
        self->m_configured = true;
        // Reported on the backend's thread; handled on the queue like any work.
        self->m_failureConnection = QObject::connect(self->m_backend.get(), &ScreenRecordingCameraBackend::failed,
            self->m_backend.get(), [weak](ScreenRecordingCameraError::Case error) {
                const std::shared_ptr<ScreenRecordingCameraSession> session = weak.lock();
                if (!session || !session->m_queue)
                    return;
                session->m_queue->enqueueSync([weak, error] {
                    if (const std::shared_ptr<ScreenRecordingCameraSession> again = weak.lock())
                        again->fail(error);
                });
            });
        if (self->isCancelled())
            return failWith(std::make_exception_ptr(CancellationError()));
        result.resolve();
    });
    co_await result;
}

QCoro::Task<void> ScreenRecordingCameraSession::start()
{
    Promise<void> result;
    if (!m_queue)
        throw CancellationError();
    std::weak_ptr<ScreenRecordingCameraSession> weak = weak_from_this();
    m_queue->enqueue([weak, result](const std::function<void()>& done) mutable {
        const std::shared_ptr<ScreenRecordingCameraSession> self = weak.lock();
        if (!self) {
            result.reject(std::make_exception_ptr(CancellationError()));
            return done();
        }
        // Closes the camera before rejecting, and calls done last, so the next queued task finds
        // it already closed. Leaving out done on any path would block the queue for good.
        auto failWith = [self, result, done](std::exception_ptr error) mutable {
            self->tearDown();
            result.reject(std::move(error));
            done();
        };
        if (self->isCancelled())
            return failWith(std::make_exception_ptr(CancellationError()));
        // Must come before the m_configured check: a camera that fails between prepare and start
        // has been torn down by fail, so the check below would report a plain failed instead of,
        // say, interrupted.
        if (self->m_terminalError)
            return failWith(std::make_exception_ptr(*self->m_terminalError));
        if (!self->m_configured)
            return failWith(
                std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::failed)));
        // The queue waits until the camera answers.
        self->m_backend->start([self, result, done, failWith](bool running) mutable {
            // A stop during the camera's start has its tear-down waiting behind this very task.
            // Closing here frees the camera first, and the queued tear-down then finds nothing
            // left to close.
            if (self->isCancelled())
                return failWith(std::make_exception_ptr(CancellationError()));
            if (!running)
                return failWith(
                    std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::failed)));
            result.resolve();
            done();
        });
    });
    co_await result;
}

// Needs a session owned by a shared_ptr, because shared_from_this throws otherwise. The flag is
// set before queueing, so a prepare or start still waiting in the queue ends with
// CancellationError rather than using the camera.
void ScreenRecordingCameraSession::stop(std::function<void()> completion)
{
    {
        const std::lock_guard lock(m_cancellationMutex);
        m_cancelled = true;
    }
    // The QPointer is null once the queue has been destroyed; the tear-down and the completion
    // then run directly in this call.
    if (!m_queue) {
        tearDown();
        if (completion)
            completion();
        return;
    }
    // Holds the session until its tear-down has run.
    m_queue->enqueueSync([self = shared_from_this(), completion = std::move(completion)] {
        self->tearDown();
        if (completion)
            completion();
    });
}

void ScreenRecordingCameraSession::tearDown()
{
    // Disconnected before closing, so a failure the backend signals while closing is not taken up.
    // Running this twice is harmless: the second pass finds m_configured false.
    QObject::disconnect(m_failureConnection);
    if (m_configured) {
        m_backend->close();
        m_configured = false;
    }
}

void ScreenRecordingCameraSession::fail(ScreenRecordingCameraError::Case error)
{
    // Only the first failure reaches the handler, and none does after a stop. Failures arrive as
    // queue tasks, so one signalled while start is pending is handled after start has called done.
    if (isCancelled() || m_terminalError)
        return;
    m_terminalError = ScreenRecordingCameraError(error);
    if (m_onFailure)
        m_onFailure(*m_terminalError);
    tearDown();
}

} // namespace corvane
