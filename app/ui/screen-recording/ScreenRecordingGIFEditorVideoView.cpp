#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"

#include "app/settings/LocalizedText.h"

#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>

namespace corvane {

ScreenRecordingGIFEditorVideoView::ScreenRecordingGIFEditorVideoView(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(localizedKey("screen_recording.gif_editor.preview", "Preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(0);
}

ScreenRecordingGIFEditorVideoView::~ScreenRecordingGIFEditorVideoView() { disconnect(m_connection); }

void ScreenRecordingGIFEditorVideoView::setSink(QVideoSink* sink)
{
    if (m_sink == sink)
        return;
    disconnect(m_connection);
    m_sink = sink;
    ++m_sinkChanges;
    m_image = QImage();
    if (sink) {
        m_connection = connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!frame.isValid())
                return;
            m_image = frame.toImage();
            update();
            Q_EMIT frameShown();
        });
    }
    update();
}

QRectF ScreenRecordingGIFEditorVideoView::fittedRect(const QSizeF& picture, const QRectF& bounds)
{
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2,
        fitted.width(), fitted.height());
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
        p.drawImage(fittedRect(m_image.size(), QRectF(rect())), m_image);
}

} // namespace corvane
