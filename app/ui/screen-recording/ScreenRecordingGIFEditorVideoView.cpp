#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"

#include "app/screen-recording/ScreenRecordingPictureRelease.h"
#include "core/util/LocalizedText.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

ScreenRecordingGIFEditorVideoView::ScreenRecordingGIFEditorVideoView(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(localizedKey("screen_recording.gif_editor.preview", "Preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(0);
    m_pool.setMaxThreadCount(1);
    // Started with the view, not with the first picture: by then the player
    // may be loading its plugins, and a thread started meanwhile waits for
    // the library loader.
    m_pool.setExpiryTimeout(-1);
    ScreenRecordingPictureRelease::startThreads(m_pool, 1);
}

ScreenRecordingGIFEditorVideoView::~ScreenRecordingGIFEditorVideoView()
{
    disconnect(m_connection);
    m_pool.waitForDone();
}

void ScreenRecordingGIFEditorVideoView::setSink(QVideoSink* sink)
{
    if (m_sink == sink)
        return;
    disconnect(m_connection);
    m_sink = sink;
    ++m_sinkChanges;
    ++m_generation;
    // Pictures are let go on a worker: a large one takes milliseconds to free.
    ScreenRecordingPictureRelease::later(std::exchange(m_image, QImage()));
    ScreenRecordingPictureRelease::later(std::exchange(m_view, QImage()));
    ScreenRecordingPictureRelease::later(std::exchange(m_lastFrame, QVideoFrame()));
    m_lastFrameWaits = false;
    if (sink) {
        m_connection = connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (frame.isValid())
                queueFrame(frame);
        });
    }
    update();
}

void ScreenRecordingGIFEditorVideoView::queueFrame(QVideoFrame frame)
{
    ScreenRecordingPictureRelease::later(std::exchange(m_lastFrame, std::move(frame)));
    convertLastFrame();
}

void ScreenRecordingGIFEditorVideoView::convertLastFrame()
{
    m_lastFrameWaits = true;
    if (!m_converting)
        convertNext();
}

namespace {

// The view's whole picture: black with rounded corners and the frame fitted
// in it, transparent outside the corners. Painting it again from scratch
// would resample the frame and clip to the corners on every paint.
void drawView(QPainter& p, const QRectF& bounds, const QImage& image)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(bounds, 14, 14);
    p.setClipPath(clip);
    p.fillRect(bounds, Qt::black);
    if (!image.isNull())
        p.drawImage(ScreenRecordingGIFEditorVideoView::fittedRect(image.deviceIndependentSize(), bounds), image);
}

} // namespace

void ScreenRecordingGIFEditorVideoView::convertNext()
{
    if (!std::exchange(m_lastFrameWaits, false))
        return;
    const QVideoFrame frame = m_lastFrame;
    // The picture in device pixels where it is drawn; a view not laid out
    // yet takes it whole.
    const qreal ratio = devicePixelRatioF();
    const QSize viewSize = size();
    const QSizeF fitted = fittedRect(QSizeF(frame.size()), QRectF(rect())).size() * ratio;
    const QSize target = fitted.isEmpty() ? QSize() : fitted.toSize().expandedTo(QSize(1, 1));
    m_converting = true;
    m_pool.start([this, frame, target, ratio, viewSize, generation = m_generation] {
        QVideoFrame picture = frame;
        QImage image = picture.toImage();
        if (!image.isNull() && target.isValid() && image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(ratio);
        QImage view;
        if (!image.isNull() && !viewSize.isEmpty()) {
            view = QImage((QSizeF(viewSize) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            view.setDevicePixelRatio(ratio);
            view.fill(Qt::transparent);
            QPainter p(&view);
            drawView(p, QRectF(QPointF(0, 0), QSizeF(viewSize)), image);
        }
        // Posted while this view lives: it waits for its pool before it goes.
        QMetaObject::invokeMethod(
            this,
            [this, image = std::move(image), view = std::move(view), generation]() mutable {
                m_converting = false;
                if (generation == m_generation && !image.isNull()) {
                    ScreenRecordingPictureRelease::later(std::exchange(m_image, std::move(image)));
                    ScreenRecordingPictureRelease::later(std::exchange(m_view, std::move(view)));
                    update();
                    Q_EMIT frameShown();
                } else {
                    ScreenRecordingPictureRelease::later(std::move(image));
                    ScreenRecordingPictureRelease::later(std::move(view));
                }
                convertNext();
            },
            Qt::QueuedConnection);
    });
}

void ScreenRecordingGIFEditorVideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_lastFrame.isValid())
        convertLastFrame();
}

QRectF ScreenRecordingGIFEditorVideoView::fittedRect(const QSizeF& picture, const QRectF& bounds)
{
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2, fitted.width(),
        fitted.height());
}

void ScreenRecordingGIFEditorVideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The picture made for this size is one plain copy; after a resize the
    // last one is drawn fitted until its own arrives.
    if (!m_view.isNull() && m_view.deviceIndependentSize() == QSizeF(size())
        && m_view.devicePixelRatio() == p.device()->devicePixelRatioF()) {
        p.drawImage(QPointF(0, 0), m_view);
        return;
    }
    drawView(p, QRectF(rect()), m_image);
}

} // namespace corvane
