#pragma once

#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace corvane {

// Shows the editor player's video, aspect-fit on black with rounded corners.
// Each picture is turned into an image of the view's size off the main
// thread (a 1080p frame's conversion and scaling take milliseconds), and the
// view's rounded picture composed there too, so a paint copies it as it is;
// a picture that arrives meanwhile waits, and only the newest one does.
class ScreenRecordingGIFEditorVideoView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenRecordingGIFEditorVideoView(QWidget* parent = nullptr);
    ~ScreenRecordingGIFEditorVideoView() override;

    // Follows `sink`; the same sink again changes nothing. Null shows black.
    void setSink(QVideoSink* sink);
    QVideoSink* sink() const { return m_sink; }
    int sinkChanges() const { return m_sinkChanges; }
    // The picture shown, at the size it is drawn.
    const QImage& currentImage() const { return m_image; }
    // Where the picture goes: the frame fitted into the view, centred.
    static QRectF fittedRect(const QSizeF& picture, const QRectF& bounds);

Q_SIGNALS:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void queueFrame(QVideoFrame frame);
    // Converts the last frame now, or after the conversion under way.
    void convertLastFrame();
    void convertNext();

    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_connection;
    QImage m_image;
    QImage m_view; // the whole view with m_image in it, at the size it was made for
    int m_sinkChanges = 0;
    QVideoFrame m_lastFrame; // converted again when the view's size changes
    bool m_lastFrameWaits = false; // not converted yet
    bool m_converting = false;
    quint64 m_generation = 0; // a new sink drops what the old one sent
    QThreadPool m_pool; // last: waited for before the rest goes
};

} // namespace corvane
