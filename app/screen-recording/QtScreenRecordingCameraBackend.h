#pragma once

#include "app/screen-recording/ScreenRecordingCameraBackend.h"

#include <QCameraFormat>
#include <QList>
#include <QSize>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoSink;
class QTimer;

namespace corvane {

// The camera through Qt Multimedia: a QCamera in a capture session that
// feeds a video sink.
class QtScreenRecordingCameraBackend final : public ScreenRecordingCameraBackend {
    Q_OBJECT
public:
    explicit QtScreenRecordingCameraBackend(QObject* parent = nullptr);
    ~QtScreenRecordingCameraBackend() override;

    QVideoSink* videoSink() const override;
    bool open(const CaptureDevice& device) override;
    void start(std::function<void(bool running)> done) override;
    bool isRunning() const override;
    void close() override;

    // The format nearest 1280 x 720 of those offered, or a null format.
    static QCameraFormat preferredFormat(const QList<QCameraFormat>& formats);

private:
    void finishStart(bool running);

    QMediaCaptureSession* m_session;
    QVideoSink* m_sink;
    QMediaDevices* m_devices;
    QCamera* m_camera = nullptr;
    QString m_deviceID;
    QTimer* m_startTimeout;
    std::function<void(bool)> m_pendingStart;
};

} // namespace corvane
