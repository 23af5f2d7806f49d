#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QTimer;

namespace corvane {

// The desktop's indeterminate progress spinner: twelve spokes whose shade
// runs round while the spinner is visible.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    // `diameter` is the spokes' circle; `side` the square the widget takes.
    ActivitySpinner(qreal diameter, int side, QWidget* parent = nullptr);

    // The spokes' colour; the label colour when unset.
    void setColor(const QColor& color);
    // The opaque colour that shows where the spinner sits: painted under the
    // spokes, so a step repaints the spinner alone and nothing beneath it.
    // Invalid (the default): see-through.
    void setBackdrop(const QColor& color);
    qreal diameter() const { return m_diameter; }
    bool isSpinning() const;
    int step() const { return m_step; }

    static constexpr int spokes = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_diameter;
    QColor m_color;
    QColor m_backdrop;
    QTimer* m_timer;
    int m_step = 0;
    // Every step's picture for what it was drawn with, so a step neither
    // names nor looks up its picture again.
    struct Frames {
        QColor base;
        QColor backdrop;
        QSize size;
        qreal ratio = 0;
        QPixmap steps[spokes];
    };
    Frames m_frames;
};

} // namespace corvane
