#pragma once

#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace corvane {

class DesktopAnimations;

// Makes a widget's symbol pulse (its opacity rising and falling) while a
// flag is set and the widget is shown; nothing at all when the desktop asks
// for reduced motion. Owned by the widget. Main thread.
class PulseEffectModifier final : public QObject {
    Q_OBJECT
public:
    static constexpr int periodMs = 1200;
    static constexpr qreal lowestOpacity = 0.35;

    // Reduce motion from the settings portal when `animations` is null.
    explicit PulseEffectModifier(QWidget* target, DesktopAnimations* animations = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    bool isPulsing() const;
    // The opacity drawn now; 1 without a pulse.
    qreal opacity() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_target;
    DesktopAnimations* m_animations;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_active = false;
};

} // namespace corvane
