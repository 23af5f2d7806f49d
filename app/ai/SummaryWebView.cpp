/*
 * Embeds the web view made by the bridge in a translucent widget without margins, passes palette
 * changes on to the bridge, and replaces the view's own context menu. The bridge is held by a
 * guarded pointer, so each later use checks that it still exists.
 */
#include "app/ai/SummaryWebView.h"

#include "app/ai/SummaryBridge.h"
#include "app/ai/WebPageMenu.h"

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
    // Without a bridge the widget stays empty.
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
    const QPointer<SummaryBridge> bridge(m_bridge);
    // The callback guards the bridge itself, as it may be gone by the time the inspector is asked
    // for.
    showWebPageMenu(this, m_bridge->webView(), at, [bridge] {
        if (bridge)
            bridge->showInspector();
    });
}

} // namespace corvane
