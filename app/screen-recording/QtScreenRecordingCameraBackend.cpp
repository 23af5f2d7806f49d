/*
 * Runs one camera at a time into a sink that lasts as long as this object. open() sets the camera
 * up and start() turns it on; the answer goes to the callback kept in m_pendingStart, which the
 * active signal, an error, the timeout or close() settles through finishStart(). With no start
 * pending, an error goes out as the failed signal instead.
 */
#include "app/screen-recording/QtScreenRecordingCameraBackend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoSink>

#include <cstdlib>
#include <limits>

namespace corvane {
namespace {

// How long a camera may take to report that it runs.
constexpr int startTimeoutMs = 5000;

} // namespace

QtScreenRecordingCameraBackend::QtScreenRecordingCameraBackend(QObject* parent)
    : ScreenRecordingCameraBackend(parent)
    , m_session(new QMediaCaptureSession(this))
    , m_sink(new QVideoSink(this))
    , m_devices(new QMediaDevices(this))
    , m_startTimeout(new QTimer(this))
{
    m_session->setVideoSink(m_sink);
    m_startTimeout->setSingleShot(true);
    m_startTimeout->setInterval(startTimeoutMs);
    connect(m_startTimeout, &QTimer::timeout, this, [this] { finishStart(isRunning()); });
    // A camera that leaves the list while open is gone.
    connect(m_devices, &QMediaDevices::videoInputsChanged, this, [this] {
        if (!m_camera)
            return;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            if (QString::fromUtf8(device.id()) == m_deviceID)
                return;
        }
        // The camera is not closed here: m_camera stays set until close() or the next open().
        Q_EMIT failed(ScreenRecordingCameraError::Case::unavailable);
    });
}

QtScreenRecordingCameraBackend::~QtScreenRecordingCameraBackend()
{
    close();
}

QVideoSink* QtScreenRecordingCameraBackend::videoSink() const
{
    return m_sink;
}

// Distance is the width difference plus the height difference: 640 x 480 gives 640 + 240 = 880 and
// beats 1920 x 1080 with 640 + 360 = 1000. The first of equals wins; pixel format and frame rate
// do not count.
QCameraFormat QtScreenRecordingCameraBackend::preferredFormat(const QList<QCameraFormat>& formats)
{
    QCameraFormat best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const QCameraFormat& format : formats) {
        const QSize size = format.resolution();
        const long long distance = std::llabs(static_cast<long long>(size.width()) - 1280)
            + std::llabs(static_cast<long long>(size.height()) - 720);
        if (distance < bestDistance) {
            best = format;
            bestDistance = distance;
        }
    }
    return best;
}

bool QtScreenRecordingCameraBackend::open(const CaptureDevice& device)
{
    // The old camera goes even when the new device turns out to be null.
    close();
    if (device.camera.isNull())
        return false;
    m_camera = new QCamera(device.camera, this);
    if (m_camera->error() != QCamera::NoError) {
        delete m_camera;
        m_camera = nullptr;
        return false;
    }
    const QCameraFormat format = preferredFormat(device.camera.videoFormats());
    if (!format.isNull())
        m_camera->setCameraFormat(format);
    m_deviceID = device.id;
    m_session->setCamera(m_camera);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error == QCamera::NoError)
            return;
        if (m_pendingStart)
            finishStart(false);
        else
            Q_EMIT failed(ScreenRecordingCameraError::Case::failed);
    });
    connect(m_camera, &QCamera::activeChanged, this, [this](bool active) {
        if (active && m_pendingStart)
            finishStart(true);
    });
    return true;
}

void QtScreenRecordingCameraBackend::start(std::function<void(bool running)> done)
{
    if (!m_camera) {
        done(false);
        return;
    }
    // Kept before the camera starts, since activeChanged or errorOccurred may arrive inside
    // start(); the timer then stays off because nothing is pending.
    m_pendingStart = std::move(done);
    m_camera->start();
    if (m_camera->isActive())
        finishStart(true);
    else if (m_pendingStart)
        m_startTimeout->start();
}

void QtScreenRecordingCameraBackend::finishStart(bool running)
{
    m_startTimeout->stop();
    // Taken out before the call, so a callback that calls close() is not run twice. A moved-from
    // std::function has no specified value, hence the explicit null.
    std::function<void(bool)> done = std::move(m_pendingStart);
    m_pendingStart = nullptr;
    if (done)
        done(running);
}

bool QtScreenRecordingCameraBackend::isRunning() const
{
    return m_camera && m_camera->isActive();
}

void QtScreenRecordingCameraBackend::close()
{
    if (m_pendingStart)
        finishStart(false);
    if (!m_camera)
        return;
    // Cut off first, so that the stop below does not come back through the handlers as a change or
    // a failure.
    m_camera->disconnect(this);
    m_camera->stop();
    m_session->setCamera(nullptr);
    delete m_camera;
    m_camera = nullptr;
    m_deviceID.clear();
}

} // namespace corvane
