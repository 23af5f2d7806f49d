#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"

#include "app/screen-recording/ScreenRecordingPictureRelease.h"
#include "app/settings/LocalizedText.h"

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

void ScreenRecordingGIFEditorVideoView::convertNext()
{
    if (!std::exchange(m_lastFrameWaits, false))
        return;
    const QVideoFrame frame = m_lastFrame;
    // The picture in device pixels where it is drawn; a view not laid out
    // yet takes it whole.
    const qreal ratio = devicePixelRatioF();
    const QSizeF fitted = fittedRect(QSizeF(frame.size()), QRectF(rect())).size() * ratio;
    const QSize target = fitted.isEmpty() ? QSize() : fitted.toSize().expandedTo(QSize(1, 1));
    m_converting = true;
    m_pool.start([this, frame, target, ratio, generation = m_generation] {
        QVideoFrame picture = frame;
        QImage image = picture.toImage();
        if (!image.isNull() && target.isValid() && image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(ratio);
        // Posted while this view lives: it waits for its pool before it goes.
        QMetaObject::invokeMethod(
            this,
            [this, image = std::move(image), generation]() mutable {
                m_converting = false;
                if (generation == m_generation && !image.isNull()) {
                    ScreenRecordingPictureRelease::later(std::exchange(m_image, std::move(image)));
                    update();
                    Q_EMIT frameShown();
                } else {
                    ScreenRecordingPictureRelease::later(std::move(image));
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
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.setClipPath(clip);
    p.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        p.drawImage(fittedRect(m_image.deviceIndependentSize(), QRectF(rect())), m_image);
}

} // namespace corvane
