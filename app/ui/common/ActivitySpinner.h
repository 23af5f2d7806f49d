#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QTimer;

namespace corvane {

class SpinnerLayer;

// The desktop's indeterminate progress spinner: twelve spokes whose shade
// runs round while the spinner is visible.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    // `diameter` is the spokes' circle; `side` the square the widget takes.
    ActivitySpinner(qreal diameter, int side, QWidget* parent = nullptr);
    ~ActivitySpinner() override;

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
    // The layer that paints it, when one does.
    SpinnerLayer* layer() const { return m_layer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class SpinnerLayer;
    void setLayer(SpinnerLayer* layer);
    // The current step's picture at `topLeft`, for a device of that ratio.
    void paintStep(QPainter& painter, const QPoint& topLeft, qreal ratio);

    qreal m_diameter;
    QColor m_color;
    QColor m_backdrop;
    QTimer* m_timer;
    int m_step = 0;
    // Every step's picture for what it was drawn with, so a step neither
    // names nor looks up its picture again.
    struct Kind {
        qreal diameter = 0;
        QSize size;
        QColor base;
        QColor backdrop;
        qreal ratio = 0;
        bool operator==(const Kind&) const = default;
    };
    struct Frames {
        Kind kind;
        QPixmap steps[spokes];
    };
    static QPixmap stepPicture(const Kind& kind, int step);
    Frames m_frames;
    QPointer<SpinnerLayer> m_layer;
};

// Paints, over the widget it is made on, the spinners it is given, all in
// one repaint per step: fifty spinners then cost one widget's repaint a step
// instead of fifty. Only shown spinners with an opaque backdrop inside that
// widget are taken; the others, and any it lets go (hidden, or left out of
// the next list), paint themselves. Whoever moves the spinners gives it the
// list again after a move.
class SpinnerLayer final : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerLayer(QWidget* host);
    ~SpinnerLayer() override;

    void setSpinners(const QList<ActivitySpinner*>& spinners);
    QList<ActivitySpinner*> spinners() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ActivitySpinner;
    void release(ActivitySpinner* spinner);
    void applyRegion();

    struct Painted {
        QPointer<ActivitySpinner> spinner;
        QRect rect; // in the host
    };
    QList<Painted> m_painted;
    QRegion m_region;
};

} // namespace corvane
