#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

// A ring that grows from its diameter to `maxScale` times it while fading
// from `startOpacity` to nothing, over and over with an ease-out. The widget
// is large enough for the grown ring and lets the mouse through; it animates
// only while shown.
class PulsingRing final : public QWidget {
    Q_OBJECT
public:
    struct Style {
        qreal diameter = 18;
        qreal lineWidth = 1.5;
        QColor color;
        int durationMs = 1200;
        qreal maxScale = 1.5;
        qreal startOpacity = 0.8;
    };

    explicit PulsingRing(Style style, QWidget* parent = nullptr);

    const Style& style() const { return m_style; }
    // Where the pulse is, 0 to 1 after the easing.
    qreal progress() const { return m_progress; }
    qreal scale() const { return 1 + (m_style.maxScale - 1) * m_progress; }
    qreal opacity() const { return m_style.startOpacity * (1 - m_progress); }
    bool isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }
    // The ring's side at full growth, with its stroke.
    static int extent(const Style& style);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Style m_style;
    QVariantAnimation m_pulse;
    qreal m_progress = 0;
};

} // namespace corvane
