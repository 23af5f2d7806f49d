#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace corvane {

enum class NoteTemplate;
class Clock;

// A layer over the whole of its parent that holds a floating panel; a click
// on the layer itself, not on the panel, dismisses. It follows the parent's
// size. Even a fully transparent layer takes the clicks.
class OverlayBackdrop : public QWidget {
    Q_OBJECT
public:
    OverlayBackdrop(std::function<void()> dismiss, const QColor& color, QWidget* parent);

    // The layer with the template picker's card centred on it, shown over
    // `parent`. `choose` and `dismiss` may run after the layer is gone.
    static OverlayBackdrop* templatePicker(QWidget* parent, const QColor& color,
        std::function<void(NoteTemplate)> choose, std::function<void()> dismiss, Clock* clock = nullptr);

    const QColor& color() const { return m_color; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_dismiss;
    QColor m_color;
};

} // namespace corvane
