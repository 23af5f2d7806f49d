/*
 * Shows the camera as a round window that floats over the recorded area and can be dragged within
 * it. Frames arrive from the video sink, are cropped to a square, scaled to the bubble's device
 * pixels, mirrored and stored, and the next paint draws the stored picture. Placement is worked
 * out by static functions from the capture rectangle, which stays fixed for the bubble's life.
 * close() cuts both the sink and dragging off, while orderOut() merely hides the bubble.
 */
#include "app/ui/screen-recording/ScreenRecordingCameraOverlay.h"

#include "app/look/OverlayScreen.h"
#include "core/util/LocalizedText.h"
#include "platform/x11/X11OverlayWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Screen readers meet the bubble as a picture, with its name and hint.
QAccessibleInterface* cameraBubbleAccessible(const QString& className, QObject* object)
{
    // Null leaves the object to Qt's other factories; the widget check makes the cast below valid.
    if (className != QLatin1String("corvane::ScreenRecordingCameraOverlay") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

} // namespace

ScreenRecordingCameraOverlay::ScreenRecordingCameraOverlay(
    QVideoSink* sink, ScreenRecordingCameraSize size, const QRectF& captureRect)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_sink(sink)
    , m_captureRect(captureRect)
{
    // Before any text is set: the first query of the bubble makes its interface.
    static const bool accessibleInstalled = [] {
        // The static's initialiser runs once per process, however many bubbles are made.
        QAccessible::installFactory(&cameraBubbleAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Not a "corvane.screen-recording." name: the bubble belongs in the video.
    setObjectName(QStringLiteral("corvane.camera.overlay"));
    setWindowTitle(localizedKey("screen_recording.camera_preview", "Camera preview"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName(localizedKey("screen_recording.camera_preview", "Camera preview"));
    setAccessibleDescription(
        localizedKey("screen_recording.camera_move_hint", "Drag to move the camera inside the recording area."));
    setToolTip(accessibleDescription());
    // Dragging goes through this callback, so close() can end it by emptying it.
    m_onMove = [self = QPointer<ScreenRecordingCameraOverlay>(this)](const QPointF& origin) {
        if (self)
            self->moveBubble(origin);
    };
    // Without a sink the bubble still works and shows its plain dark disc.
    if (m_sink)
        connect(m_sink, &QVideoSink::videoFrameChanged, this, &ScreenRecordingCameraOverlay::takeVideoFrame);
    setFrameRect(initialFrame(size, captureRect));
}

ScreenRecordingCameraOverlay::~ScreenRecordingCameraOverlay() = default;

double ScreenRecordingCameraOverlay::margin(const QRectF& captureRect)
{
    const double s = std::min(captureRect.width(), captureRect.height());
    // 3 percent of the shorter side up to 400 points, 12 beyond that: 200 gives 6, 1080 gives 12.
    return std::min(0.03 * s, 12.0);
}

double ScreenRecordingCameraOverlay::side(ScreenRecordingCameraSize size, const QRectF& captureRect)
{
    const double s = std::min(captureRect.width(), captureRect.height());
    // The bubble must fit with a margin on both sides: a shorter side of 100 has a margin of 3 and
    // allows at most 94. The outer limit keeps the side from going negative.
    return std::max(0.0, std::min(s - 2 * margin(captureRect), double(diameter(size))));
}

QRectF ScreenRecordingCameraOverlay::initialFrame(ScreenRecordingCameraSize size, const QRectF& captureRect)
{
    const double d = side(size, captureRect);
    const double m = margin(captureRect);
    // Bottom right corner: in a 1920 by 1080 area at the origin, a side of 200 starts at (1708,
    // 868).
    return QRectF(captureRect.right() - d - m, captureRect.bottom() - d - m, d, d);
}

QPointF ScreenRecordingCameraOverlay::clampedOrigin(
    const QPointF& origin, const QSizeF& window, const QRectF& captureRect)
{
    // The right limit is applied last, so a window wider than the area would overhang on the left;
    // the same goes for the bottom.
    const double x = std::min(std::max(origin.x(), captureRect.left()), captureRect.right() - window.width());
    const double y = std::min(std::max(origin.y(), captureRect.top()), captureRect.bottom() - window.height());
    return QPointF(x, y);
}

QRectF ScreenRecordingCameraOverlay::resizedFrame(
    const QRectF& current, ScreenRecordingCameraSize size, const QRectF& captureRect)
{
    const double d = side(size, captureRect);
    const QPointF centre = current.center();
    // The centre stays put unless the new size would leave the area. With the right edge at 1920,
    // a centre at 1808 and a side of 300 ask for 1658 and get 1620. The margin is not kept here,
    // so the bubble may touch the edge.
    const double x = std::min(captureRect.right() - d, std::max(captureRect.left(), centre.x() - d / 2));
    const double y = std::min(captureRect.bottom() - d, std::max(captureRect.top(), centre.y() - d / 2));
    return QRectF(x, y, d, d);
}

QImage ScreenRecordingCameraOverlay::filled(const QImage& image, int side)
{
    if (image.isNull() || side <= 0)
        return {};
    // Cropped first, so only the square that shows is scaled.
    if (image.width() == side && image.height() == side)
        return image;
    // Only the square that shows is scaled, read in place: a camera frame
    // is many times the bubble.
    const int s = std::min(image.width(), image.height());
    // A 1280 by 720 frame gives a square of 720 starting at x 280.
    const int x = (image.width() - s) / 2;
    const int y = (image.height() - s) / 2;
    // Formats with less than a byte per pixel are copied, as a square may start inside a byte.
    // Otherwise the view borrows the rows without owning them, so it is valid only while `image`
    // lives; it keeps the full row length to step from line to line.
    const QImage square = image.width() == image.height() ? image
        : image.depth() % 8                               ? image.copy(x, y, s, s)
                                                          : QImage(image.constScanLine(y) + qsizetype(x) * (image.depth() / 8), s, s, image.bytesPerLine(),
              image.format());
    return square.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A null frame passes through as a null picture, which paints as the dark disc.
void ScreenRecordingCameraOverlay::showCameraPicture(const QImage& frame)
{
    // Scaled before it is mirrored: the mirror then moves the bubble's pixels,
    // not the camera's. The centre square mirrored is the mirrored frame's.
    showFrame(filled(frame, pictureSide()).mirrored(true, false));
}

int ScreenRecordingCameraOverlay::pictureSide() const
{
    // In device pixels: 200 points at a ratio of 1.5 make 300.
    return int(std::lround(std::min(width(), height()) * devicePixelRatioF()));
}

void ScreenRecordingCameraOverlay::setFrameRect(const QRectF& frame)
{
    setGeometry(QRect(int(std::lround(frame.x())), int(std::lround(frame.y())), int(std::lround(frame.width())),
        int(std::lround(frame.height()))));
    // Round, so clicks on the square's corners reach the window below; set
    // here, as a hidden window gets its resize event only when shown.
    setMask(QRegion(QRect(QPoint(0, 0), size()), QRegion::Ellipse));
}

void ScreenRecordingCameraOverlay::present()
{
    show();
    raise();
    if (OverlayScreen::onX11())
        X11Overlay::makeSticky(winId());
}

// The sink stays connected, so frames are still taken and present() can bring the bubble back up
// to date.
void ScreenRecordingCameraOverlay::orderOut() { hide(); }

void ScreenRecordingCameraOverlay::applySize(ScreenRecordingCameraSize size)
{
    // Starts from the window's present geometry, so a bubble the user has dragged keeps its place.
    setFrameRect(resizedFrame(QRectF(geometry()), size, m_captureRect));
    update();
}

// QWidget::close() is not virtual, so a call through a QWidget pointer skips this cleanup.
void ScreenRecordingCameraOverlay::close()
{
    m_onMove = nullptr;
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink.clear();
    QWidget::close();
}

void ScreenRecordingCameraOverlay::moveBubble(const QPointF& origin)
{
    // Clamped at each step, so a drag past an edge slides the bubble along it.
    const QPointF place = clampedOrigin(origin, QSizeF(size()), m_captureRect);
    move(int(std::lround(place.x())), int(std::lround(place.y())));
}

void ScreenRecordingCameraOverlay::takeVideoFrame(const QVideoFrame& frame)
{
    // Mirrored, as the user sees themselves in a mirror.
    showCameraPicture(frame.toImage());
}

void ScreenRecordingCameraOverlay::showFrame(const QImage& mirrored)
{
    // Expects a picture already mirrored; painting does not mirror again.
    m_frame = mirrored;
    update();
}

void ScreenRecordingCameraOverlay::resizeEvent(QResizeEvent*)
{
    setMask(QRegion(rect(), QRegion::Ellipse));
}

void ScreenRecordingCameraOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int d = std::min(width(), height());
    const QRectF circle(0, 0, d, d);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    // Usually the stored picture already has this size and comes back unscaled. After a change of
    // size or pixel ratio it is rescaled until the next frame arrives.
    QImage picture = filled(m_frame, pictureSide());
    if (picture.isNull()) {
        painter.fillRect(circle, QColor(28, 28, 30));
    } else {
        // Makes 300 pixels cover 200 points at a ratio of 1.5. Image data is shared on write, so
        // m_frame keeps its own ratio.
        picture.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPointF(0, 0), picture);
    }
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 166), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the ring lies inside the circle and the mask does not cut
    // it.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
}

void ScreenRecordingCameraOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The grip inside the bubble: a pointer at (1750, 900) on a window at (1708, 868) gives (42,
    // 32). Moving the pointer to (1700, 880) then asks for (1658, 848).
    m_dragOffset = QPointF(QCursor::pos() - pos());
    setCursor(Qt::ClosedHandCursor);
}

void ScreenRecordingCameraOverlay::mouseMoveEvent(QMouseEvent*)
{
    // The pointer's global place at each step: the window moves under it.
    if (m_dragOffset && m_onMove)
        m_onMove(QPointF(QCursor::pos()) - *m_dragOffset);
}

void ScreenRecordingCameraOverlay::mouseReleaseEvent(QMouseEvent*)
{
    // With no offset, later pointer moves leave the bubble where it is.
    m_dragOffset.reset();
    setCursor(Qt::OpenHandCursor);
}

} // namespace corvane
