#pragma once

#include <QImage>
#include <QPointer>
#include <QVideoSink>
#include <QWidget>

namespace corvane {

// Shows the editor player's video, aspect-fit on black with rounded corners.
class ScreenRecordingGIFEditorVideoView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenRecordingGIFEditorVideoView(QWidget* parent = nullptr);
    ~ScreenRecordingGIFEditorVideoView() override;

    // Follows `sink`; the same sink again changes nothing. Null shows black.
    void setSink(QVideoSink* sink);
    QVideoSink* sink() const { return m_sink; }
    int sinkChanges() const { return m_sinkChanges; }
    const QImage& currentImage() const { return m_image; }
    // Where the picture goes: the frame fitted into the view, centred.
    static QRectF fittedRect(const QSizeF& picture, const QRectF& bounds);

Q_SIGNALS:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_connection;
    QImage m_image;
    int m_sinkChanges = 0;
};

} // namespace corvane
