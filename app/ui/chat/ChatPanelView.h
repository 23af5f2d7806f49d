#pragma once

#include "app/ui/chat/ChatSurface.h"
#include "core/async/ScopedConnection.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QToolButton;

namespace corvane {

class ChatConversationArea;
class ChatInputArea;
class ChatPanelController;
class Note;

// The chat panel in its side or full-screen form: the header, the
// conversation area and the input area over the controller, which it makes
// with itself. It comes on screen when shown and leaves it when hidden.
class ChatPanelView final : public QWidget {
    Q_OBJECT
public:
    ChatPanelView(std::shared_ptr<Note> note, bool isFullScreen, std::function<void()> onClose,
        std::function<void()> onFullScreen, ChatSurfaceServices services = {}, QWidget* parent = nullptr);
    ~ChatPanelView() override;

    ChatPanelController& controller() const { return *m_controller; }
    ChatConversationArea* conversation() const { return m_conversation; }
    ChatInputArea* input() const { return m_input; }
    QLineEdit* field() const;
    QToolButton* layoutMenuButton() const { return m_layoutMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshInput();

    ChatPanelController* m_controller;
    ChatConversationArea* m_conversation = nullptr;
    ChatInputArea* m_input = nullptr;
    // The application-wide focus signal outlives this panel's children.
    ScopedConnection m_focusWatch;
    QToolButton* m_layoutMenu = nullptr;
};

} // namespace corvane
