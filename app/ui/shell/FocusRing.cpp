#include "app/ui/shell/FocusRing.h"

#include "app/look/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace corvane::FocusRing {

namespace {

const char* const keyboardProperty = "corvaneKeyboardFocus";

// Focus that leaves and returns with the window or a popup keeps how it
// was first given.
bool keepsHowItCame(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

class Tracker final : public QObject {
public:
    static Tracker& shared()
    {
        static Tracker* tracker = new Tracker;
        return *tracker;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (!keepsHowItCame(reason)) {
                const bool keyboard = event->type() == QEvent::FocusIn
                    && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
                widget->setProperty(keyboardProperty, keyboard);
            }
            widget->update();
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (widget->property(keyboardProperty).toBool()) {
                widget->setProperty(keyboardProperty, false);
                widget->update();
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void track(QWidget* widget) { widget->installEventFilter(&Tracker::shared()); }

bool shows(const QWidget* widget) { return widget->hasFocus() && widget->property(keyboardProperty).toBool(); }

void paint(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius)
{
    if (!shows(widget))
        return;
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    const QRectF ring = rect.adjusted(half, half, -half, -half);
    const qreal ringRadius = qMax<qreal>(0, radius - half);
    painter.setPen(QPen(Theme::shared().accentColor(), width));
    painter.drawRoundedRect(ring, ringRadius, ringRadius);
    const QRectF gap = rect.adjusted(width + 0.5, width + 0.5, -width - 0.5, -width - 0.5);
    const qreal gapRadius = qMax<qreal>(0, radius - width - 0.5);
    painter.setPen(QPen(widget->palette().color(QPalette::Window), 1));
    painter.drawRoundedRect(gap, gapRadius, gapRadius);
    painter.restore();
}

void paintCapsule(QPainter& painter, const QWidget* widget)
{
    const QRectF rect(widget->rect());
    paint(painter, widget, rect, rect.height() / 2);
}

} // namespace corvane::FocusRing
