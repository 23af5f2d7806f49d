#pragma once

#include "app/editor/WebViewPool.h"
#include "bench/EventLoop.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QMouseEvent>

namespace corvane::bench {

// Fills the editor pool and waits until a page is ready and none is still
// being retired, so a click meets a warm page.
inline bool readyEditorPage(WebViewPool& pool)
{
    pool.fillToCapacity();
    return spinUntil([&] {
        return pool.inventory().count(WebViewPool::Phase::available) > 0
            && pool.inventory().count(WebViewPool::Phase::retiring) == 0;
    });
}

// A left click at the centre of `row`, press and release sent at once.
class RowClick {
public:
    RowClick(QAbstractItemView& rows, int row)
        : m_rows(rows)
        , m_at(rows.visualRect(rows.model()->index(row, 0)).center())
        , m_press(QEvent::MouseButtonPress, m_at, rows.viewport()->mapToGlobal(m_at), Qt::LeftButton, Qt::LeftButton,
              Qt::NoModifier)
        , m_release(QEvent::MouseButtonRelease, m_at, rows.viewport()->mapToGlobal(m_at), Qt::LeftButton, Qt::NoButton,
              Qt::NoModifier)
    {
    }

    void send()
    {
        QCoreApplication::sendEvent(m_rows.viewport(), &m_press);
        QCoreApplication::sendEvent(m_rows.viewport(), &m_release);
    }

private:
    QAbstractItemView& m_rows;
    QPoint m_at;
    QMouseEvent m_press;
    QMouseEvent m_release;
};

} // namespace corvane::bench
