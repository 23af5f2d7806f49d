#pragma once

#include "app/ui/chat/ChatSurface.h"
#include "core/ai/AIRecords.h"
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

// The floating chat's rules: a bar over the note that expands into a panel
// and collapses again, keeping one view model and one page bridge across any
// number of expansions. The host owns the expanded flag; the bubble changes
// it through its controls and keys, and loads the note's conversations at
// most once unless the list stays empty. The widget draws it. Main thread.
class FloatingChatController final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 sendDelayMs = 300;
    static constexpr qint64 sampleDelayMs = 300;
    static constexpr qint64 focusDelayMs = 100;

    struct Host {
        std::function<bool()> isExpanded;
        std::function<void(bool expanded, ChatAnimation animation)> setExpanded;
        // Either may be empty: the host has no side panel or no full screen.
        std::function<void()> onOpenSidePanel;
        std::function<void()> onFullScreen;
    };

    // The header's title: the text "Chat", or the conversation switcher.
    struct SwitcherEntry {
        std::optional<QString> conversationId; // none for "New chat"
        QString title;
        bool isCurrent = false;
    };
    struct Title {
        bool isSwitcher = false;
        QString label; // "Chat" or "New chat"
        QList<SwitcherEntry> entries; // the switcher's, in menu order
    };

    FloatingChatController(
        std::shared_ptr<Note> note, Host host, ChatSurfaceServices services = {}, QObject* parent = nullptr);
    ~FloatingChatController() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    ChatViewModel& viewModel() const { return *m_model; }
    ChatBridge& bridge() const { return *m_bridge; }
    const ChatSurfaceServices& services() const { return m_services; }
    bool isExpanded() const;
    bool hasLoadedConversations() const { return m_hasLoadedConversations; }

    // The bubble coming on screen and leaving it.
    void appear();
    void disappear();
    bool isOnScreen() const { return m_onScreen; }
    bool isKeyMonitorInstalled() const;
    // The host's flag changed; the widget reports it, and an expansion
    // appears the panel.
    void expandedChanged();

    // One focus state serves the bar's field and the panel's.
    bool isInputFocused() const { return m_inputFocused; }
    // `byUser`: the user put the focus there (a click, Tab), which expands
    // a bar whose note has conversations; focus that Qt moves by itself when
    // a control hides does not.
    void setInputFocused(bool focused, bool byUser = true);
    bool acceptsInput() const;
    // Why it does not yet, for the reader; none once it does.
    std::optional<QString> inputHeldReason() const;

    void sendFromCollapsedBar();
    void selectConversation(const QString& conversationId);
    void collapse();
    void showSampleConversation();

    bool handleKeyPress(const QKeyEvent& event);

    Title title() const;
    bool showsLayoutMenu() const;
    QList<ChatLayoutEntry> layoutMenu() const;
    void chooseLayout(ChatLayout layout);

    // The bar's send button shows only while something can be sent.
    bool showsBarSendButton() const;
    ChatSendButton sendButton() const;
    void pressSendButton();
    std::optional<QString> overLengthText() const;

Q_SIGNALS:
    void focusRequested();
    void acceptsInputChanged();

private:
    void expandedAppeared();
    void noteChanged();
    void setExpanded(bool expanded, ChatAnimation animation);
    void loadUnlessListed();

    std::shared_ptr<Note> m_note;
    Host m_host;
    ChatSurfaceServices m_services;
    ChatViewModel* m_model;
    ChatBridge* m_bridge;
    ChatKeyMonitor* m_keyMonitor;
    bool m_onScreen = false;
    bool m_inputFocused = false;
    bool m_hasLoadedConversations = false;
    bool m_panelShown = false;
    bool m_hadServerId = false;
    bool m_wasReady = false;
    ObservationToken m_observation;
};

} // namespace corvane
