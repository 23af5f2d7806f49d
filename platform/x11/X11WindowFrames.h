#pragma once

#include <QImage>
#include <QMap>
#include <QPoint>
#include <QtGlobal>

#include <memory>

struct _XDisplay;

namespace corvane {

// A few images of one small area of a window, kept on the X server as
// pixmaps so that showing one is a single copy: no painting, no upload and
// no answer to wait for. For a slow animation that loops through the same
// images, drawn while the application otherwise rests. Over the
// application's own X connection, from the GUI thread only.
class X11WindowFrames {
public:
    // Nothing when the application does not run on X11 or the window is
    // not one of 24 or 32 bits a pixel.
    static std::unique_ptr<X11WindowFrames> forWindow(quintptr window);
    ~X11WindowFrames();
    X11WindowFrames(const X11WindowFrames&) = delete;
    X11WindowFrames& operator=(const X11WindowFrames&) = delete;

    quintptr window() const { return m_window; }
    bool has(int key) const { return m_pixmaps.contains(key); }
    int count() const { return int(m_pixmaps.size()); }
    // Keeps `image` (device pixels; premultiplied alpha on a 32-bit window)
    // as frame `key`.
    bool add(int key, const QImage& image);
    // Copies frame `key` to `at`, in the window's device pixels; false when
    // there is no such frame.
    bool show(int key, QPoint at);
    // Frees every frame, as when what they show has changed.
    void clear();

private:
    X11WindowFrames(_XDisplay* display, quintptr window, int depth, void* visual);

    _XDisplay* m_display;
    quintptr m_window;
    int m_depth;
    void* m_visual;
    void* m_gc = nullptr;
    struct Frame {
        unsigned long pixmap = 0;
        QSize size;
    };
    QMap<int, Frame> m_pixmaps;
};

} // namespace corvane
