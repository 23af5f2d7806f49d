/*
 * One animated opacity drives both fades: each step is stored and repaints the cover, which fills
 * itself with the surface's colour at that strength. The cover is a child of the surface and
 * filters its events to stay full size and on top. The end of the animation deletes it.
 */
#include "app/ui/chat/ChatFadeCover.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace corvane {

ChatFadeCover::ChatFadeCover(QWidget* surface, const QColor& color)
    : QWidget(surface)
    , m_color(color)
{
    setObjectName(QStringLiteral("chat.fadeCover"));
    // Clicks go through to the surface while it fades.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(surface->rect());
    surface->installEventFilter(this);
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
    raise();
    show();
}

ChatFadeCover* ChatFadeCover::fadeIn(QWidget* surface, const QColor& color, int ms)
{
    auto* cover = new ChatFadeCover(surface, color);
    // Opaque before the first paint, so the surface does not show ahead of the animation.
    cover->m_opacity = 1;
    cover->m_animation->setDuration(ms);
    cover->m_animation->setStartValue(1.0);
    cover->m_animation->setEndValue(0.0);
    connect(cover->m_animation, &QVariantAnimation::finished, cover, &QObject::deleteLater);
    cover->m_animation->start();
    return cover;
}

ChatFadeCover* ChatFadeCover::fadeOut(QWidget* surface, const QColor& color, std::function<void()> done, int ms)
{
    auto* cover = new ChatFadeCover(surface, color);
    cover->m_animation->setDuration(ms);
    cover->m_animation->setStartValue(0.0);
    cover->m_animation->setEndValue(1.0);
    // Deletion is only queued, so the cover still hides the surface while `done` runs. A surface
    // destroyed mid-fade takes the cover along, and `done` then never runs.
    connect(cover->m_animation, &QVariantAnimation::finished, cover, [cover, done] {
        cover->deleteLater();
        if (done)
            done();
    });
    cover->m_animation->start();
    return cover;
}

// A child added to the surface later would be stacked above the cover, hence the raise.
bool ChatFadeCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == parent() && event->type() == QEvent::ChildAdded)
        raise();
    return QWidget::eventFilter(watched, event);
}

void ChatFadeCover::paintEvent(QPaintEvent*)
{
    QColor color = m_color;
    // A colour of alpha 0.5 at opacity 0.5 is painted at 0.25.
    color.setAlphaF(float(m_opacity * m_color.alphaF()));
    QPainter(this).fillRect(rect(), color);
}

} // namespace corvane
