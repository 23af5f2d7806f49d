#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"

#include <memory>

class QMediaDevices;

namespace corvane {

class PulseAudioSystem;

// Cameras and microphones from Qt Multimedia. Qt has no capture permission
// here, so both kinds count as authorized.
class QtCaptureDeviceSource final : public CaptureDeviceSource {
    Q_OBJECT
public:
    // Watching makes a QMediaDevices, which must live on the main thread; a
    // source for a single lookup on another thread does not watch.
    enum class Watch { changes, none };
    explicit QtCaptureDeviceSource(Watch watch = Watch::changes, QObject* parent = nullptr);
    ~QtCaptureDeviceSource() override;

    QList<CaptureDevice> discovered(CaptureDeviceKind kind) const override;
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind kind) const override;
    bool isAuthorized(CaptureDeviceKind kind) const override;

private:
    QMediaDevices* m_devices = nullptr;
    // Qt keeps the default source it saw first; the server knows the current one.
    std::unique_ptr<PulseAudioSystem> m_pulse;
};

} // namespace corvane
