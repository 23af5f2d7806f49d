#pragma once

#include <QObject>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane {

// A number that springs to its targets as the tour's animations do: a damped
// spring of a given response (seconds to one oscillation) and damping
// fraction, so it may overshoot a little before settling.
class TourSpringValue final : public QObject {
    Q_OBJECT
public:
    explicit TourSpringValue(QObject* parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_to; }
    // The value kept within 0 and 1, for opacities.
    double unit() const { return std::clamp(m_value, 0.0, 1.0); }

    // At once, without animation.
    void set(double value);
    void animateTo(double target, qint64 responseMs, double damping);

    // The share of the way travelled `seconds` after the start.
    static double curve(double seconds, double response, double damping);

Q_SIGNALS:
    void changed();

private:
    QVariantAnimation m_animation;
    double m_from = 0;
    double m_to = 0;
    double m_value = 0;
    double m_response = 0.5;
    double m_damping = 0.825;
};

} // namespace corvane
