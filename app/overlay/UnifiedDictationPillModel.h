#pragma once

#include "app/dictation/DictationPillState.h"

#include <QColor>
#include <QObject>
#include <QRectF>

#include <optional>

namespace corvane {

class Clock;

// The dictation pill's view state: expansion, the drawn state and its
// delayed return to idle, hover and hint, colours and accessibility texts.
// The overlay controller hands it a new `UnifiedDictationPill` on every
// change; what the view remembers survives those. Main thread.
class UnifiedDictationPillModel final : public QObject {
    Q_OBJECT
public:
    // How a change is animated.
    enum class Animation { none, springOpen, crossFade, springClose, successOpen };

    static constexpr qint64 idleSwitchDelayMs = 350;
    static constexpr double hoverScale = 1.15;

    explicit UnifiedDictationPillModel(Clock* clock = nullptr, QObject* parent = nullptr);

    // The first call is the view's appearance.
    void setPill(const UnifiedDictationPill& pill);
    void setReduceMotion(bool reduceMotion);
    void handleHover(bool hovering);
    void handleTap();

    const UnifiedDictationPill& pill() const { return m_pill; }
    const DictationPillState& displayState() const { return m_displayState; }
    bool isExpanded() const { return m_isExpanded; }
    bool showContent() const { return m_showContent; }
    bool isHovered() const { return m_isHovered; }
    double tooltipOpacity() const { return m_tooltipOpacity; }
    bool reduceMotion() const { return m_reduceMotion; }
    Animation lastAnimation() const { return m_lastAnimation; }

    bool showsHint() const { return !m_isExpanded && m_pill.showHint; }
    bool showsBreathingOutline() const
    {
        return m_displayState.kind == DictationPillState::Kind::idle && !m_reduceMotion;
    }
    double scale() const { return m_isHovered && !m_isExpanded ? hoverScale : 1.0; }
    QColor strokeColor() const;
    QString accessibilityLabelText() const;
    QString accessibilityHintText() const;

    // The text beside the state's icon; empty for none.
    static QString contentText(const DictationPillState& state);

Q_SIGNALS:
    void changed(corvane::UnifiedDictationPillModel::Animation animation);

private:
    void handleStateChange(const DictationPillState& state);
    void notify(Animation animation);

    Clock& m_clock;
    UnifiedDictationPill m_pill;
    bool m_appeared = false;
    bool m_isExpanded = false;
    bool m_showContent = false;
    bool m_isHovered = false;
    bool m_reduceMotion = false;
    double m_tooltipOpacity = 0;
    DictationPillState m_displayState;
    Animation m_lastAnimation = Animation::none;
    quint64 m_idleSwitch = 0;
};

// The pill's small parts.
namespace PillComponents {

// Bar heights of the waveform, oldest first: eight still 10 pt bars with
// reduce motion, else one per level of the last eight, 4 + 20 x min(level, 1)
// (4 for a negative level or not a number).
QList<double> waveformBarHeights(const QList<double>& levels, bool reduceMotion);

// The breathing outline's capsule inside `bounds`: the bounds inset by half
// the line width, with its corner radius; nothing when that is empty.
struct Capsule {
    QRectF rect;
    double radius = 0;
    friend bool operator==(const Capsule&, const Capsule&) = default;
};
std::optional<Capsule> breathingCapsule(const QSizeF& bounds, double lineWidth);

} // namespace PillComponents

} // namespace corvane
