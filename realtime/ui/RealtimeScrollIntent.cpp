#include "realtime/ui/RealtimeScrollIntent.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace corvane {

RealtimeScrollIntent::RealtimeScrollIntent(QAbstractScrollArea* area, std::function<void()> onScroll)
    : QObject(area)
    , m_area(area)
    , m_onScroll(std::move(onScroll))
{
    area->viewport()->installEventFilter(this);
    // Only user actions trigger these; setValue() and scrollToAnchor() do not.
    // A wheel turn reaches the bar as a move too: the filter has counted it
    // already, so a move counts only while the handle is dragged.
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
        if (action != QAbstractSlider::SliderMove || bar->isSliderDown())
            report();
    });
}

bool RealtimeScrollIntent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && m_area && watched == m_area->viewport()) {
        QWidget* viewport = m_area->viewport();
        const QPoint at = static_cast<QWheelEvent*>(event)->position().toPoint();
        // Over a part of the list the user can see: not hidden, not clipped
        // away by what encloses it.
        if (viewport->isVisible() && viewport->visibleRegion().contains(at))
            report();
    }
    return false;
}

void RealtimeScrollIntent::report()
{
    if (m_onScroll)
        m_onScroll();
}

} // namespace corvane
