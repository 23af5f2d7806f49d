#pragma once

#include <QObject>

namespace corvane {

// Whether the recording widget's level meter may read the live levels and
// draw them: true at first and after every show, false while its window
// cannot be seen. Setting the value it already has tells nobody. Main thread.
class OverlayRenderGate final : public QObject {
    Q_OBJECT
public:
    explicit OverlayRenderGate(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    bool isRenderable() const { return m_renderable; }
    void setRenderable(bool renderable)
    {
        if (renderable == m_renderable)
            return;
        m_renderable = renderable;
        Q_EMIT renderableChanged(renderable);
    }

Q_SIGNALS:
    void renderableChanged(bool renderable);

private:
    bool m_renderable = true;
};

} // namespace corvane
