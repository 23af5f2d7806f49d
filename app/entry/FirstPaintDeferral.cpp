#include "app/entry/FirstPaintDeferral.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane {

FirstPaintDeferral::FirstPaintDeferral(int fallbackMs, QObject* parent)
    : QObject(parent)
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(fallbackMs);
    connect(&m_fallback, &QTimer::timeout, this, &FirstPaintDeferral::release);
}

void FirstPaintDeferral::watch(QWidget* window)
{
    if (m_window || m_released || !window)
        return;
    m_window = window;
    // Children paint for the window: the whole application is watched, and
    // only until the first paint.
    qApp->installEventFilter(this);
    m_filtering = true;
    m_fallback.start();
}

void FirstPaintDeferral::run(std::function<void()> work)
{
    if (!work)
        return;
    if (m_released) {
        work();
        return;
    }
    m_waiting.push_back(std::move(work));
    if (!m_fallback.isActive())
        m_fallback.start();
}

bool FirstPaintDeferral::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && m_window && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == m_window) {
        qApp->removeEventFilter(this);
        m_filtering = false;
        // On the next turn: this paint and the rest of the window's finish first.
        QTimer::singleShot(0, this, &FirstPaintDeferral::release);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPaintDeferral::release()
{
    if (m_released)
        return;
    m_released = true;
    m_fallback.stop();
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_waiting);
    for (auto& work : waiting)
        work();
}

} // namespace corvane
