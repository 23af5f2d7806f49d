#pragma once

#include "app/screen-recording/ScreenRecordingCameraBubble.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QVideoFrame;
class QVideoSink;

namespace corvane {

// The round, mirrored camera image inside the recorded area. Unlike the
// recording's other windows it is meant to be in the video; the user drags
// it anywhere inside the area. Never takes the keyboard.
class ScreenRecordingCameraOverlay final : public QWidget, public ScreenRecordingCameraBubble {
    Q_OBJECT
public:
    ScreenRecordingCameraOverlay(QVideoSink* sink, ScreenRecordingCameraSize size, const QRectF& captureRect);
    ~ScreenRecordingCameraOverlay() override;

    void present() override;
    void orderOut() override;
    void applySize(ScreenRecordingCameraSize size) override;
    void close() override;

    // Moves the window's top left to `origin`, kept inside the area.
    void moveBubble(const QPointF& origin);
    // The last camera picture, mirrored.
    const QImage& frame() const { return m_frame; }
    void showFrame(const QImage& mirrored);
    const QRectF& captureRect() const { return m_captureRect; }

    static double margin(const QRectF& captureRect);
    static double side(ScreenRecordingCameraSize size, const QRectF& captureRect);
    // The first place: the area's bottom right corner, `margin` in.
    static QRectF initialFrame(ScreenRecordingCameraSize size, const QRectF& captureRect);
    static QPointF clampedOrigin(const QPointF& origin, const QSizeF& window, const QRectF& captureRect);
    // A new side about the current centre, kept inside the area.
    static QRectF resizedFrame(const QRectF& current, ScreenRecordingCameraSize size, const QRectF& captureRect);
    // The picture scaled to fill a square of `side` and cropped to it.
    static QImage filled(const QImage& image, int side);
    // Shows a camera frame cropped to the bubble and mirrored, as the user
    // sees themselves in a mirror.
    void showCameraPicture(const QImage& frame);
    // The bubble's side in device pixels.
    int pictureSide() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setFrameRect(const QRectF& frame);
    void takeVideoFrame(const QVideoFrame& frame);

    QPointer<QVideoSink> m_sink;
    QRectF m_captureRect;
    QImage m_frame;
    std::optional<QPointF> m_dragOffset;
    std::function<void(const QPointF&)> m_onMove;
};

} // namespace corvane
