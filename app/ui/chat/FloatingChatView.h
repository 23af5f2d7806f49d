#pragma once

#include "app/ui/chat/FloatingChatController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QPropertyAnimation;
class QToolButton;

namespace corvane {

class ChatConversationArea;
class ChatInputArea;
class WorkspaceCapsuleButton;

// The floating chat over the note: the collapsed bar or the expanded panel
// on its rounded background, growing from the bar upwards and shrinking back
// with a light spring. The expanded panel is made at the first expansion and
// kept, hidden while collapsed, so its page stays loaded in the bridge. The
// host places the bubble by `surfaceSize` and calls `expandedFlagChanged`
// whenever its flag changes.
class FloatingChatView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal expansion READ expansion WRITE setExpansion)
public:
    static constexpr int barHeight = 44;
    static constexpr int pageHeight = 360;
    static constexpr int maxWidth = 620;
    static constexpr int springMs = 350;
    static constexpr int easeMs = 250;

    FloatingChatView(std::shared_ptr<Note> note, FloatingChatController::Host host, ChatSurfaceServices services = {},
        QWidget* parent = nullptr);
    ~FloatingChatView() override;

    FloatingChatController& controller() const { return *m_controller; }
    // The host's flag changed; the bubble follows it with the animation of
    // the request that changed it, a spring unless said otherwise.
    void expandedFlagChanged();
    qreal expansion() const { return m_expansion; }
    void setExpansion(qreal expansion);
    bool isAnimating() const;
    // The background's size for a width offered; the widget is larger by
    // the shadow's margins.
    int surfaceHeight() const;
    QRect surfaceRect() const;
    QMargins shadowMargins() const;

    QWidget* collapsedBar() const { return m_bar; }
    QLineEdit* barField() const { return m_barField; }
    WorkspaceCapsuleButton* barSendButton() const { return m_barSend; }
    // Null until the first expansion.
    QWidget* expandedPanel() const { return m_panel; }
    QLineEdit* panelField() const;
    QToolButton* switcher() const { return m_switcher; }
    QWidget* titleLabel() const { return m_title; }
    QToolButton* layoutMenuButton() const { return m_layoutMenu; }
    QToolButton* collapseButton() const { return m_collapse; }
    ChatConversationArea* conversation() const { return m_conversation; }
    ChatInputArea* input() const { return m_input; }

Q_SIGNALS:
    // The bubble's height changed (a frame of the animation, a longer input
    // area): the host places it again.
    void surfaceChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeBar();
    void makePanel();
    void refreshBar();
    void refreshTitle();
    void place();

    FloatingChatController* m_controller = nullptr;
    ChatAnimation m_nextAnimation = ChatAnimation::spring;
    bool m_target = false;
    qreal m_expansion = 0;
    QPropertyAnimation* m_animation = nullptr;
    QWidget* m_clip = nullptr;
    QWidget* m_bar = nullptr;
    QLineEdit* m_barField = nullptr;
    WorkspaceCapsuleButton* m_barSend = nullptr;
    QWidget* m_panel = nullptr;
    QWidget* m_title = nullptr;
    QToolButton* m_switcher = nullptr;
    QToolButton* m_layoutMenu = nullptr;
    QToolButton* m_collapse = nullptr;
    ChatConversationArea* m_conversation = nullptr;
    ChatInputArea* m_input = nullptr;
};

} // namespace corvane
