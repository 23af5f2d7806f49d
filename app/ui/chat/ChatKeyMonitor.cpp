#include "app/ui/chat/ChatKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace corvane {

ChatKeyMonitor::ChatKeyMonitor(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

ChatKeyMonitor::~ChatKeyMonitor() { remove(); }

void ChatKeyMonitor::install()
{
    if (m_installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void ChatKeyMonitor::remove()
{
    if (!m_installed)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
}

bool ChatKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // A key press that its target ignores is offered to each parent in turn;
    // the handler decides on the first offer, and a key it passed stays
    // passed on the later ones.
    if (event->type() == QEvent::KeyPress && m_handler && m_handler(static_cast<const QKeyEvent&>(*event)))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
