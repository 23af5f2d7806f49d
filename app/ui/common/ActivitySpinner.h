#pragma once

#include <QColor>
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
    QTimer* m_timer;
    int m_step = 0;
};

} // namespace corvane
