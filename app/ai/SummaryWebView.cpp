#include "app/ai/SummaryWebView.h"

#include "app/ai/SummaryBridge.h"

#include <QEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace corvane {

SummaryWebView::SummaryWebView(SummaryBridge* bridge, QWidget* parent)
    : QWidget(parent)
    , m_bridge(bridge)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_TranslucentBackground);
    if (!bridge)
        return;
    QWebEngineView* view = bridge->makeWebView();
    layout->addWidget(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &SummaryWebView::showMenu);
}

void SummaryWebView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_bridge && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        m_bridge->applyTheme();
}

void SummaryWebView::showMenu(const QPoint& at)
{
    if (!m_bridge || !m_bridge->webView())
        return;
    QWebEngineView* view = m_bridge->webView();
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    copy->setEnabled(view->hasSelection());
    connect(copy, &QAction::triggered, view, [view] { view->page()->triggerAction(QWebEnginePage::Copy); });
    QAction* selectAll = menu.addAction(tr("Select All"));
    connect(selectAll, &QAction::triggered, view, [view] { view->page()->triggerAction(QWebEnginePage::SelectAll); });
    menu.addSeparator();
    QAction* inspect = menu.addAction(tr("Inspect Element"));
    const QPointer<SummaryBridge> bridge(m_bridge);
    connect(inspect, &QAction::triggered, this, [bridge] {
        if (bridge)
            bridge->showInspector();
    });
    menu.exec(view->mapToGlobal(at));
}

} // namespace corvane
