#pragma once

#include "app/ui/chat/ChatSurface.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>

#include <functional>
#include <memory>

class QKeyEvent;

namespace corvane {

class ChatBridge;
class ChatKeyMonitor;
class ChatViewModel;
class Note;

// The chat panel's rules, beside the note or filling the note area: it owns
// the chat's view model and page bridge for its life, holds the chat back
// with a notice while the note has not reached the server, follows the note
// until it has, turns Return into sending while on screen, and offers the
// layout menu of its form. The widget draws it. Main thread.
class ChatPanelController final : public QObject {
    Q_OBJECT
public:
    ChatPanelController(std::shared_ptr<Note> note, bool isFullScreen, std::function<void()> onClose,
        std::function<void()> onFullScreen, ChatSurfaceServices services = {}, QObject* parent = nullptr);
    ~ChatPanelController() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    ChatViewModel& viewModel() const { return *m_model; }
    ChatBridge& bridge() const { return *m_bridge; }
    bool isFullScreen() const { return m_isFullScreen; }
    bool hasFullScreenAction() const { return bool(m_onFullScreen); }
    const ChatSurfaceServices& services() const { return m_services; }

    // Coming on screen and leaving it; the widget calls them on show and hide.
    void appear();
    void disappear();
    bool isOnScreen() const { return m_onScreen; }
    bool isKeyMonitorInstalled() const;

    // Whether the input field has the keyboard focus; the widget reports it.
    bool isInputFocused() const { return m_inputFocused; }
    void setInputFocused(bool focused);
    // The input area takes pointer input only for a note the server knows.
    bool acceptsInput() const;
    // Why it does not yet, for the reader; none once it does.
    std::optional<QString> inputHeldReason() const;

    // The key rule of the monitor: true when the key was taken.
    bool handleKeyPress(const QKeyEvent& event);

    QList<ChatLayoutEntry> layoutMenu() const;
    void chooseLayout(ChatLayout layout);
    void close();

    ChatSendButton sendButton() const;
    void pressSendButton();
    std::optional<QString> overLengthText() const;

Q_SIGNALS:
    // The widget puts the keyboard focus on the input field.
    void focusRequested();
    void acceptsInputChanged();

private:
    void noteChanged();

    std::shared_ptr<Note> m_note;
    bool m_isFullScreen;
    std::function<void()> m_onClose;
    std::function<void()> m_onFullScreen;
    ChatSurfaceServices m_services;
    ChatViewModel* m_model;
    ChatBridge* m_bridge;
    ChatKeyMonitor* m_keyMonitor;
    bool m_onScreen = false;
    bool m_inputFocused = false;
    bool m_hadServerId = false;
    bool m_wasReady = false;
    ObservationToken m_observation;
};

} // namespace corvane
