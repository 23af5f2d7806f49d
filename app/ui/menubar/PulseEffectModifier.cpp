/*
 * Fades a widget's opacity down and up by giving it a graphics effect and driving that effect from
 * a looping animation. A change of the flag and the widget's show and hide events all lead to
 * update(), which decides afresh whether to run. The effect exists only while the pulse runs,
 * whereas the animation is built once, then stopped and restarted.
 */
#include "app/ui/menubar/PulseEffectModifier.h"

#include "platform/desktop/DesktopAnimations.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

PulseEffectModifier::PulseEffectModifier(QWidget* target, DesktopAnimations* animations)
    : QObject(target)
    , m_target(target)
    , m_animations(animations)
{
    target->installEventFilter(this);
}

void PulseEffectModifier::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

bool PulseEffectModifier::isPulsing() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

qreal PulseEffectModifier::opacity() const { return m_effect ? m_effect->opacity() : 1.0; }

bool PulseEffectModifier::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden panel spends no timer on its pulse.
    if (watched == m_target && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    return QObject::eventFilter(watched, event);
}

void PulseEffectModifier::update()
{
    if (!m_target)
        return;
    DesktopAnimations& animations = m_animations ? *m_animations : DesktopAnimations::portal();
    const bool run = m_active && m_target->isVisible() && !animations.reduceMotion();
    if (!run) {
        if (m_animation)
            m_animation->stop();
        // No effect left behind: the symbol draws as it would without one.
        if (m_effect) {
            // The widget deletes its old effect here, so the raw pointer has to be cleared with
            // it.
            m_target->setGraphicsEffect(nullptr);
            m_effect = nullptr;
        }
        return;
    }
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(m_target);
        m_target->setGraphicsEffect(m_effect);
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(periodMs);
        m_animation->setStartValue(1.0);
        // One loop goes from 1 to 0.35 at 600 ms and back to 1 at 1200 ms. Equal ends let the
        // loops join without a jump.
        m_animation->setKeyValueAt(0.5, lowestOpacity);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(QEasingCurve::InOutSine);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // The animation outlives the effect, so a value may arrive with nothing to apply it
            // to.
            if (m_effect)
                m_effect->setOpacity(value.toReal());
        });
    }
    if (m_animation->state() != QAbstractAnimation::Running)
        m_animation->start();
}

} // namespace corvane
