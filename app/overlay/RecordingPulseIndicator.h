#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

// The red recording light of the auto-recording card: a steady 6-point dot
// inside a fainter ring that grows from 10 to 14 points while it fades out
// over a second, then shrinks back while it returns, for as long as it
// pulses. With reduce motion there is no ring and nothing moves.
class RecordingPulseIndicator final : public QWidget {
    Q_OBJECT
public:
    // The light's frame is 10 points; the widget leaves room around it for
    // the ring at its largest.
    static constexpr int side = 10;
    static constexpr int extent = 14;
    static constexpr int dotSide = 6;
    static constexpr int halfPeriodMs = 1000;

    explicit RecordingPulseIndicator(QWidget* parent = nullptr);
    ~RecordingPulseIndicator() override;

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Starts the pulse, or shows the steady dot alone with reduce motion.
    void start(bool reduceMotion);
    void stop();

    bool isPulsing() const { return m_pulse.state() == QAbstractAnimation::Running; }
    bool showsRing() const { return !m_reduceMotion; }
    // Where the pulse is, 0 (at rest: scale 1, opacity 0.5) to 1 (scale 1.4,
    // opacity 0), eased in and out.
    qreal phase() const { return m_phase; }
    qreal ringScale() const { return 1.0 + 0.4 * m_phase; }
    qreal ringOpacity() const { return 0.5 * (1.0 - m_phase); }
    const QVariantAnimation& animation() const { return m_pulse; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_reduceMotion = false;
    qreal m_phase = 0;
    QVariantAnimation m_pulse;
};

} // namespace corvane
