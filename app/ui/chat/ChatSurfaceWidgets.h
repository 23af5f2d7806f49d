#pragma once

#include "app/look/Theme.h"
#include "app/ui/chat/ChatSurface.h"
#include "app/ui/note/NotePanel.h"
#include "core/async/ScopedConnection.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace corvane {

class ActivitySpinner;
class ChatBridge;
class ChatViewModel;
class ChatWebView;
class WorkspaceCapsuleButton;

// The colours of the chat surfaces: the plum accent, the amber warning, the
// rose over-length mark, and the panel's background.
struct ChatSurfaceColors {
    QColor accent;
    QColor warning;
    QColor overLength;
    QColor background;
    static ChatSurfaceColors forScheme(ColorScheme scheme);
};

// The conversation area of every chat surface: the chat page, the error
// banner over its top while the view model holds an error (with Try Again
// while a failed turn can be asked again), and a spinner in the middle while
// messages load.
class ChatConversationArea final : public QWidget {
    Q_OBJECT
public:
    ChatConversationArea(ChatViewModel& model, ChatBridge& bridge, QWidget* parent = nullptr);

    ChatWebView* page() const { return m_page; }
    QWidget* banner() const { return m_banner; }
    QLabel* bannerText() const { return m_bannerText; }
    QAbstractButton* bannerTryAgain() const { return m_bannerTryAgain; }
    ActivitySpinner* spinner() const { return m_spinner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place();
    // Follows how the page's own widget gets the focus, once it has one.
    void trackPageFocus();

    ChatViewModel& m_model;
    ChatWebView* m_page = nullptr;
    NotePanel* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QAbstractButton* m_bannerTryAgain = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    ScopedConnection m_focusWatch;
};

// The input area of a chat surface: the over-length row above the text
// field and its send or stop button. The field and the view model's input
// text follow each other.
class ChatInputArea final : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QString placeholder;
        qreal fontSize = 12;
        int horizontalInset = 10; // of the input row
        int verticalInset = 10;
        QMargins overLengthInsets; // of the over-length text
    };

    ChatInputArea(ChatViewModel& model, Style style, std::function<void()> pressSend, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    WorkspaceCapsuleButton* sendButton() const { return m_send; }
    QWidget* overLengthRow() const { return m_overLengthRow; }
    QLabel* overLengthText() const { return m_overLengthText; }

    // Until the note reaches the server the field and the button take no
    // pointer input, yet stay on the keyboard's way and say why.
    void holdPointerInput(const std::optional<QString>& reason);

private:
    void refresh();

    ChatViewModel& m_model;
    QLineEdit* m_field = nullptr;
    WorkspaceCapsuleButton* m_send = nullptr;
    QWidget* m_overLengthRow = nullptr;
    QLabel* m_overLengthText = nullptr;
};

namespace ChatSurfaceWidgets {

// A plain symbol button with a tooltip that is also its accessible name.
QToolButton* symbolButton(
    const QString& symbol, qreal size, const QColor& color, const QString& tooltip, QWidget* parent);
// The "xmark" on a faint circle: closing or collapsing.
QToolButton* closeButton(qreal size, const QString& tooltip, QWidget* parent);
// The layout menu's button; the entries are asked for each time it opens.
QToolButton* layoutMenuButton(
    std::function<QList<ChatLayoutEntry>()> entries, std::function<void(ChatLayout)> choose, QWidget* parent);
// Fills a menu with layout entries; the current one checked.
void fillLayoutMenu(QMenu& menu, const QList<ChatLayoutEntry>& entries, std::function<void(ChatLayout)> choose);
QWidget* divider(qreal opacity, QWidget* parent);
// Clicks pass through the controls while `reason` is set, and each one's
// description gives it; the keyboard still reaches them (a disabled control
// would leave the Tab walk without a word).
void holdPointerInput(const QList<QWidget*>& controls, const std::optional<QString>& reason);

} // namespace ChatSurfaceWidgets

} // namespace corvane
