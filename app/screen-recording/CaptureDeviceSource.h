#pragma once

#include <QAudioDevice>
#include <QCameraDevice>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

enum class CaptureDeviceKind { camera, microphone };

// One camera or microphone as the system reports it. The Qt handle is set
// by Qt's source only; fakes leave it null.
struct CaptureDevice {
    CaptureDeviceKind kind = CaptureDeviceKind::camera;
    QString id;
    QString name;
    bool connected = true;
    QCameraDevice camera;
    QAudioDevice audio;

    bool operator==(const CaptureDevice& other) const
    {
        return kind == other.kind && id == other.id && name == other.name && connected == other.connected;
    }
};

// Where recording devices come from. The queries may be called on any
// thread; the signals may arrive on any thread too.
class CaptureDeviceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The devices of a kind in the order the system gives them.
    virtual QList<CaptureDevice> discovered(CaptureDeviceKind kind) const = 0;
    // The system's default device of a kind, when it has one.
    virtual std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind kind) const = 0;
    // Whether the user let the program use devices of a kind.
    virtual bool isAuthorized(CaptureDeviceKind kind) const = 0;

Q_SIGNALS:
    // A device of the kind came or went, or the default of the kind changed.
    void devicesChanged(corvane::CaptureDeviceKind kind);
};

} // namespace corvane
