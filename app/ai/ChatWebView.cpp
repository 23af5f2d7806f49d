#include "app/ai/ChatWebView.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/WebPageMenu.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace corvane {

namespace {

// The page as a screen reader meets it: the web view, and the document in
// it, only while the keyboard is in the page. The web engine always has a
// focused node, the document itself when nothing in it has the focus, and
// says so whatever control of the window has the keyboard: in the tree, the
// document would claim the focus of the field below it.
class ChatPageAccessible final : public QAccessibleWidget {
public:
    explicit ChatPageAccessible(QWidget* page)
        : QAccessibleWidget(page, QAccessible::Grouping)
    {
    }

    int childCount() const override { return shownView() ? 1 : 0; }

    QAccessibleInterface* child(int index) const override
    {
        QWebEngineView* view = shownView();
        return index == 0 && view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QWebEngineView* view = shownView();
        return view && child && child->object() == view ? 0 : -1;
    }

    QAccessibleInterface* focusChild() const override
    {
        QAccessibleInterface* view = child(0);
        return view ? view->focusChild() : nullptr;
    }

private:
    QWebEngineView* shownView() const { return ChatWebView::focusedPageView(widget()); }
};

QAccessibleInterface* chatPageAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(ChatWebView::staticMetaObject.className()) && object && object->isWidgetType())
        return new ChatPageAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

QWebEngineView* ChatWebView::focusedPageView(const QWidget* page)
{
    auto* view = page ? page->findChild<QWebEngineView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    QWidget* focus = QApplication::focusWidget();
    return view && focus && view->isAncestorOf(focus) ? view : nullptr;
}

ChatWebView::ChatWebView(ChatBridge* bridge, QWidget* parent)
    : QWidget(parent)
    , m_bridge(bridge)
{
    static const bool readerInstalled = [] {
        QAccessible::installFactory(chatPageAccessible);
        return true;
    }();
    Q_UNUSED(readerInstalled);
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
    // The reader's tree gains the page as the keyboard enters it and loses
    // it as the keyboard leaves.
    // Cut with this class: the view, going after it, moves the focus.
    m_focusWatch = connect(
        qApp, &QApplication::focusChanged, this, [this, view = QPointer<QWebEngineView>(view)](QWidget*, QWidget*) {
            const bool sees = focusedPageView(this) != nullptr;
            if (sees == m_pageInReaderTree)
                return;
            m_pageInReaderTree = sees;
            if (!view || !QAccessible::isActive())
                return;
            QAccessibleEvent event(view.data(), sees ? QAccessible::ObjectCreated : QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&event);
        });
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
