/*
 * Lists cameras and microphones through Qt Multimedia and names the default of each kind, asking
 * the audio server before Qt for the microphone. Lookups read the device lists afresh on each call
 * and keep nothing, while a change signal carries only the kind, so a listener has to ask again
 * for the devices.
 */
#include "app/screen-recording/QtCaptureDeviceSource.h"

#include "platform/audio/PulseAudioSystem.h"

#include <QMediaDevices>

namespace corvane {

namespace {

CaptureDevice cameraEntry(const QCameraDevice& device)
{
    CaptureDevice entry;
    entry.kind = CaptureDeviceKind::camera;
    // The camera backend looks for its open camera by this same conversion, so the two have to
    // change together.
    entry.id = QString::fromUtf8(device.id());
    entry.name = device.description();
    entry.camera = device;
    return entry;
}

CaptureDevice microphoneEntry(const QAudioDevice& device)
{
    CaptureDevice entry;
    entry.kind = CaptureDeviceKind::microphone;
    entry.id = QString::fromUtf8(device.id());
    entry.name = device.description();
    entry.audio = device;
    return entry;
}

} // namespace

QtCaptureDeviceSource::QtCaptureDeviceSource(Watch watch, QObject* parent)
    : CaptureDeviceSource(parent)
    , m_pulse(std::make_unique<PulseAudioSystem>())
{
    // Without watching, m_devices stays null and no change is signalled, but the lookups still
    // work: they use static QMediaDevices functions and m_pulse, which is made either way.
    if (watch == Watch::none)
        return;
    m_devices = new QMediaDevices(this);
    connect(m_devices, &QMediaDevices::videoInputsChanged, this,
        [this] { Q_EMIT devicesChanged(CaptureDeviceKind::camera); });
    connect(m_devices, &QMediaDevices::audioInputsChanged, this,
        [this] { Q_EMIT devicesChanged(CaptureDeviceKind::microphone); });
    // Qt 6.4 reports no new default source; the server does. The first query
    // connects and subscribes.
    connect(m_pulse.get(), &AudioSystem::defaultInputDeviceChanged, this,
        [this] { Q_EMIT devicesChanged(CaptureDeviceKind::microphone); });
    m_pulse->defaultInputDeviceName();
}

// Defined here, where PulseAudioSystem is complete, as the unique_ptr's deleter needs; the header
// only declares it.
QtCaptureDeviceSource::~QtCaptureDeviceSource() = default;

QList<CaptureDevice> QtCaptureDeviceSource::discovered(CaptureDeviceKind kind) const
{
    QList<CaptureDevice> devices;
    if (kind == CaptureDeviceKind::camera) {
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            devices.append(cameraEntry(device));
    } else {
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            devices.append(microphoneEntry(device));
    }
    return devices;
}

std::optional<CaptureDevice> QtCaptureDeviceSource::defaultDevice(CaptureDeviceKind kind) const
{
    if (kind == CaptureDeviceKind::camera) {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return std::nullopt;
        return cameraEntry(device);
    }
    if (const auto name = m_pulse->defaultInputDeviceName()) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            if (device.id() == *name)
                return microphoneEntry(device);
        // The server's default is not among Qt's inputs (yet).
        CaptureDevice entry;
        // Only kind and id are known here, so name and audio keep their defaults; connected tells
        // this entry from one matched to a Qt device.
        entry.kind = CaptureDeviceKind::microphone;
        entry.id = QString::fromUtf8(*name);
        entry.connected = false;
        return entry;
    }
    // Reached only when the server gives no name.
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return std::nullopt;
    return microphoneEntry(device);
}

bool QtCaptureDeviceSource::isAuthorized(CaptureDeviceKind) const
{
    return true;
}

} // namespace corvane
