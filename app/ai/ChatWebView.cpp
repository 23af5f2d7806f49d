#include "app/ai/ChatWebView.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/WebPageMenu.h"

#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace corvane {

ChatWebView::ChatWebView(ChatBridge* bridge, QWidget* parent)
    : QWidget(parent)
    , m_bridge(bridge)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_TranslucentBackground);
    if (!bridge)
        return;
    const QPointer<ChatBridge> target(bridge);
    QTimer::singleShot(0, bridge, [target] {
        if (target)
            target->scrollDown();
    });
    QTimer::singleShot(secondScrollDelayMs, bridge, [target] {
        if (target)
            target->scrollDown();
    });
    QWebEngineView* view = bridge->makeWebView();
    layout->addWidget(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &ChatWebView::showMenu);
}

void ChatWebView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_bridge && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        m_bridge->applyTheme();
}

void ChatWebView::showMenu(const QPoint& at)
{
    if (!m_bridge || !m_bridge->webView())
        return;
    const QPointer<ChatBridge> bridge(m_bridge);
    showWebPageMenu(this, m_bridge->webView(), at, [bridge] {
        if (bridge)
            bridge->showInspector();
    });
}

} // namespace corvane
