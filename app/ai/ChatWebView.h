#pragma once

#include "core/async/ScopedConnection.h"

#include <QPointer>
#include <QWidget>

class QWebEngineView;

namespace corvane {

class ChatBridge;

// Shows a chat bridge's web view (made and loaded on first use) and asks the
// page to scroll to its end on the next turn and once more 0.15 s later,
// when the view has its size. Its menu offers copying and the page's
// developer tools.
class ChatWebView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int secondScrollDelayMs = 150;

    explicit ChatWebView(ChatBridge* bridge, QWidget* parent = nullptr);

    ChatBridge* bridge() const { return m_bridge; }

    // The page's web view while the keyboard is in it: the only time a
    // screen reader's tree holds it. Null otherwise.
    static QWebEngineView* focusedPageView(const QWidget* page);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showMenu(const QPoint& at);

    QPointer<ChatBridge> m_bridge;
    bool m_pageInReaderTree = false;
    ScopedConnection m_focusWatch;
};

} // namespace corvane
