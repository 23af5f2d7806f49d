/*
 * Runs one screen recording at a time from opening a capture source to a finished file. A start
 * opens the source on a worker thread, finds the display and microphone, prepares a writer, starts
 * its microphone and then the capture, whose frames go straight to the writer. Each start has an
 * operation id; cancelling clears it, and code resuming after a wait, or a failure arriving late,
 * compares its own id with the current one before acting. Failures in starting or stopping lead
 * through the same teardown as a cancel, which frees the recorder for a new start at once.
 */
#include "app/screen-recording/ScreenAreaRecorder.h"

#include "app/screen-recording/QtCaptureDeviceSource.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "app/screen-recording/SessionScreenCast.h"
#include "core/async/CancellationError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/session/SessionCapabilities.h"
#include "platform/wayland/PortalScreenCapture.h"
#include "platform/x11/X11ScreenCapture.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcScreenAreaRecorder, "io.velbor.corvane.ScreenAreaRecorder")

namespace corvane {

namespace {

using Case = ScreenAreaRecordingError::Case;

// Nothing to capture from: the session has no way to read the screen, and
// an X11 capture would record black.
class UnavailableScreenCapture final : public ScreenCaptureSource {
public:
    void open() override
    {
        throw ScreenCaptureError(
            ScreenCaptureError::unavailable, QStringLiteral("this session cannot read the screen"));
    }
    void start(const ScreenCaptureConfiguration&, FrameHandler, StopHandler) override { open(); }
    void stop() override { }
};

// The portal is tried first and returns before the route is looked at. Of the routes, x11 alone
// leads to a capture; the others end in a source that fails in open(), so the caller gets the
// error where it already handles opening failures.
std::unique_ptr<ScreenCaptureSource> sessionCapture()
{
    SessionDetector& detector = SessionDetector::shared();
    if (SessionScreenCast::throughPortal(detector)) {
        UserDefaults& defaults = UserDefaults::standard();
        SessionScreenCast::reportKeptShare(defaults, detector);
        return std::make_unique<PortalScreenCapture>(
            QDBusConnection::sessionBus(), SessionScreenCast::tokens(defaults, detector));
    }
    // Each route is named and there is no default, so a compiler can warn when a new one is added.
    switch (detector.capabilities().route(SessionCapability::screenCapture)) {
    case CapabilityRoute::x11:
        return std::make_unique<X11ScreenCapture>();
    case CapabilityRoute::portal:
    case CapabilityRoute::x11WindowsOnly:
    case CapabilityRoute::desktopShortcut:
    case CapabilityRoute::none:
        break;
    }
    return std::make_unique<UnavailableScreenCapture>();
}

// Fills only the gaps, so a caller can replace one part and keep the rest. Devices must be settled
// before the microphone lookup, which captures them; that way the authorization check and the
// writer's lookup ask the same source.
ScreenAreaRecorder::Dependencies filledIn(ScreenAreaRecorder::Dependencies dependencies)
{
    if (!dependencies.capture)
        dependencies.capture = &sessionCapture;
    if (!dependencies.displays)
        dependencies.displays = [] { return ScreenRecordingDisplayConfiguration::current(); };
    if (!dependencies.devices)
        dependencies.devices = std::make_shared<QtCaptureDeviceSource>(QtCaptureDeviceSource::Watch::none);
    if (!dependencies.writer.microphoneLookup)
        dependencies.writer.microphoneLookup = [devices = dependencies.devices](const std::optional<QString>& id) {
            return ScreenRecordingDeviceCatalog::microphoneDevice(id, *devices);
        };
    if (!dependencies.steadyNowNs)
        dependencies.steadyNowNs = &ScreenAreaRecorder::steadyNowNs;
    return dependencies;
}

} // namespace

ScreenAreaRecorder::ScreenAreaRecorder(QObject* parent)
    : ScreenAreaRecorder(Dependencies {}, parent)
{
}

ScreenAreaRecorder::ScreenAreaRecorder(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(filledIn(std::move(dependencies)))
{
}

// A destructor cannot wait for cancel(), so it just stops the stream.
ScreenAreaRecorder::~ScreenAreaRecorder()
{
    // The writer removes an unfinished file as it goes.
    if (m_stream)
        m_stream->stop();
}

std::int64_t ScreenAreaRecorder::steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// With a display at (1920, 0), scale 2 and an area of (100, 50, 400, 300), the origin is (1920 +
// 200, 0 + 100) = (2120, 100) and the size 800x600. Adding before scaling would wrongly double the
// 1920.
QRect ScreenAreaRecorder::devicePixelRect(const ScreenRecordingDisplayConfiguration& display, const QRectF& sourceRect)
{
    // Qt keeps a screen's top left in device pixels and scales only its size.
    const QPointF origin = display.frame.topLeft() + sourceRect.topLeft() * display.scale;
    const QSizeF size = sourceRect.size() * display.scale;
    return QRect(int(std::lround(origin.x())), int(std::lround(origin.y())), int(std::lround(size.width())),
        int(std::lround(size.height())));
}

// The handler runs right here, inside start, and may call cancel. That is why a check of the
// operation follows the reports of finished stages.
void ScreenAreaRecorder::report(const char* stage, bool completed)
{
    if (onStageChanged)
        onStageChanged(QString::fromLatin1(stage), completed);
}

void ScreenAreaRecorder::ensureCurrentOperation(const QUuid& operation) const
{
    // An empty id, left by cancel, differs from any operation just as a newer start's id does, so
    // both end the older one.
    if (m_operationID != operation)
        throw CancellationError();
}

QCoro::Task<void> ScreenAreaRecorder::start(ScreenRecordingRegion region, QUrl outputURL, bool includeMicrophone,
    int framesPerSecond, std::optional<QString> microphoneDeviceID)
{
    // Thrown outside the try block below, so a refused start does not cancel the recording that is
    // running.
    if (m_operationID)
        throw ScreenAreaRecordingError(Case::alreadyRecording);
    const QUuid operation = QUuid::createUuid();
    // Set before the first wait: from here isIdle() is false and a second start is refused.
    m_operationID = operation;
    report("screen_access", false);
    // The recorder can be destroyed during any wait. After each co_await this pointer is checked
    // before a member is touched.
    QPointer<ScreenAreaRecorder> self(this);

    std::exception_ptr failure;
    try {
        // Shared with the worker, whose copy keeps the source alive if this coroutine goes on
        // without it.
        std::shared_ptr<ScreenCaptureSource> source(m_dependencies.capture());
        // Connecting can hang on a stuck server: not on the main thread.
        // Made apart from the co_await: a capturing temporary inside it is
        // destroyed twice by this compiler.
        QFuture<std::exception_ptr> opening = QtConcurrent::run([source]() -> std::exception_ptr {
            try {
                source->open();
            } catch (...) {
                // Carried back as a value and rethrown after the wait, once the recorder is known
                // to be still there.
                return std::current_exception();
            }
            return nullptr;
        });
        const std::exception_ptr opened = co_await opening;
        if (!self)
            throw CancellationError();
        if (opened)
            std::rethrow_exception(opened);
        report("screen_access", true);
        ensureCurrentOperation(operation);

        // The displays are read anew for each start, so a region whose display has gone ends as
        // displayUnavailable.
        std::optional<ScreenRecordingDisplayConfiguration> display;
        for (const ScreenRecordingDisplayConfiguration& candidate : m_dependencies.displays())
            if (candidate.displayID == region.displayID)
                display = candidate;
        if (!display)
            throw ScreenAreaRecordingError(Case::displayUnavailable);

        std::optional<QString> microphoneID;
        if (includeMicrophone) {
            // Nothing on this desktop asks; a source that says no is final.
            if (!m_dependencies.devices->isAuthorized(CaptureDeviceKind::microphone))
                throw ScreenAreaRecordingError(Case::microphonePermissionDenied);
            ensureCurrentOperation(operation);
            // Settles the wish, perhaps the automatic microphone, to one device now. The writer
            // gets that device's id, and a missing microphone fails here before a writer is made.
            const std::optional<CaptureDevice> device
                = ScreenRecordingDeviceCatalog::microphoneDevice(microphoneDeviceID, *m_dependencies.devices);
            if (!device)
                throw ScreenAreaRecordingError(Case::microphoneUnavailable);
            microphoneID = device->id;
        } else {
            ensureCurrentOperation(operation);
        }

        // The recording's own windows ("corvane.screen-recording." names)
        // cannot be left out of a root-window capture; the interface keeps
        // the border and the controls outside the area instead.
        const int fps = ScreenRecordingSampleWriter::normalizedFramesPerSecond(framesPerSecond);
        ScreenCaptureConfiguration configuration;
        // This rect is in device pixels, while the frame and area below keep the display's and
        // region's own units.
        configuration.sourceRect = devicePixelRect(*display, region.sourceRect);
        configuration.screenFrame = display->frame;
        configuration.screenArea = region.sourceRect;
        configuration.width = int(region.pixelWidth);
        configuration.height = int(region.pixelHeight);
        configuration.framesPerSecond = fps;
        configuration.queueDepth = 3;
        configuration.showsCursor = true;

        // Both callbacks are queued to the application object, so they reach the recorder on the
        // main thread and never in the middle of the writer's call. The recorder itself is no
        // context for them, as it may be gone; it is checked on arrival, and the id lets a late
        // failure of an old recording be dropped.
        auto writer = std::make_shared<ScreenRecordingSampleWriter>(
            outputURL, region, includeMicrophone, fps, microphoneID,
            [self, operation](std::exception_ptr error) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, operation, error] {
                        if (self)
                            self->handleWriterFailure(error, operation);
                    },
                    Qt::QueuedConnection);
            },
            [self, operation] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, operation] {
                        if (self)
                            self->handleMicrophoneFailure(operation);
                    },
                    Qt::QueuedConnection);
            },
            m_dependencies.writer);
        // Stored before prepare, so a cancel during that wait finds the writer and can cancel it.
        m_sampleWriter = writer;

        report("writer_prepare", false);
        co_await writer->prepare();
        if (!self)
            throw CancellationError();
        report("writer_prepare", true);
        ensureCurrentOperation(operation);

        // From here a cancel or the destructor stops the source as well.
        m_stream = source;

        if (includeMicrophone)
            report("microphone_access", false);
        // Called without a microphone too; only the stage reports depend on it. It is awaited
        // before the capture starts.
        co_await writer->startMicrophone();
        if (!self)
            throw CancellationError();
        if (includeMicrophone)
            report("microphone_access", true);
        ensureCurrentOperation(operation);

        report("capture_start", false);
        // The handlers hold the writer, not the recorder, so frames and the stream's end have
        // somewhere to go even after the recorder has let go of it.
        source->start(
            configuration, [writer](ScreenCaptureFrame frame) { writer->streamDidOutputFrame(std::move(frame)); },
            [writer](std::exception_ptr error) { writer->streamDidStop(error); });
        report("capture_start", true);

        // No wait lies between the last check and here, but the stage handler may have cancelled.
        // The members are then empty, so the local source and writer are used for the teardown.
        if (m_operationID == operation)
            co_return;
        source->stop();
        co_await writer->cancel();
        throw CancellationError();
    } catch (...) {
        // A co_await is not allowed inside a catch block, so the exception is kept and the
        // teardown done after it.
        failure = std::current_exception();
    }
    // Skipped when the id has changed: a cancel has done the work already, and a newer start must
    // not be torn down by this one.
    if (self && self->m_operationID == operation)
        co_await self->cancel();
    std::rethrow_exception(mapCaptureError(failure));
}

QCoro::Task<QUrl> ScreenAreaRecorder::stop()
{
    // Also refuses a second stop while one is running, and a stop before start has handed over its
    // stream. Being outside the try block, the refusal leaves the recording alone.
    if (!m_operationID || !m_stream || !m_sampleWriter || m_isStopping)
        throw ScreenAreaRecordingError(Case::noActiveRecording);
    const QUuid operation = *m_operationID;
    // From here the two failure handlers do nothing; a failure in finishing reaches the caller as
    // an exception instead.
    m_isStopping = true;
    // Read before the first wait, so the time spent on stopping does not move the recording's end.
    const std::int64_t endTime = m_dependencies.steadyNowNs();
    // Local copies, because a cancel during a wait empties the members.
    const std::shared_ptr<ScreenCaptureSource> stream = m_stream;
    const std::shared_ptr<ScreenRecordingSampleWriter> writer = m_sampleWriter;
    QPointer<ScreenAreaRecorder> self(this);

    std::exception_ptr failure;
    try {
        // Comes before the stream is stopped, as in cancel(), so the writer expects the end that
        // streamDidStop may bring.
        co_await writer->expectStreamStop();
        if (!self)
            throw CancellationError();
        stream->stop();
        ensureCurrentOperation(operation);
        const QUrl url = co_await writer->finish(endTime);
        if (!self)
            throw CancellationError();
        // A cancel while the file was being finished gives the caller a CancellationError, not the
        // file.
        ensureCurrentOperation(operation);
        m_stream.reset();
        m_sampleWriter.reset();
        m_operationID.reset();
        m_isStopping = false;
        co_return url;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_operationID == operation)
        co_await self->cancel();
    std::rethrow_exception(failure);
}

QCoro::Task<void> ScreenAreaRecorder::cancel()
{
    // All state is moved out or reset before the first wait, and a QCoro task runs at once up to
    // that point. The recorder is thus idle as soon as the call returns, and a new start may begin
    // while the old capture is still closing. Past this block just the locals are used, so the
    // recorder may even be destroyed meanwhile.
    const std::shared_ptr<ScreenCaptureSource> stream = std::move(m_stream);
    const std::shared_ptr<ScreenRecordingSampleWriter> writer = std::move(m_sampleWriter);
    m_stream.reset();
    m_sampleWriter.reset();
    m_operationID.reset();
    m_isStopping = false;
    if (writer)
        co_await writer->expectStreamStop();
    if (stream)
        stream->stop();
    if (writer)
        co_await writer->cancel();
}

void ScreenAreaRecorder::handleWriterFailure(std::exception_ptr error, const QUuid& operation)
{
    if (m_operationID != operation || m_isStopping)
        return;
    // The task is not awaited: it started with the call and goes on after its handle is dropped.
    cancelThenReport(error);
}

QCoro::Task<void> ScreenAreaRecorder::cancelThenReport(std::exception_ptr error)
{
    // The error is taken by value because this coroutine outlives the handler that called it.
    QPointer<ScreenAreaRecorder> self(this);
    co_await cancel();
    // A newer start may have begun meanwhile; its recording is not the one that failed.
    if (self && !self->m_operationID && self->onFailure)
        self->onFailure(error);
}

void ScreenAreaRecorder::handleMicrophoneFailure(const QUuid& operation)
{
    // Unlike a writer failure this cancels nothing, and a microphone that ends during a stop, or
    // after the recording was replaced, is not reported.
    if (m_operationID != operation || m_isStopping)
        return;
    qCWarning(lcScreenAreaRecorder, "The microphone stopped; the recording goes on without it");
    if (onMicrophoneFailure)
        onMicrophoneFailure();
}

} // namespace corvane
