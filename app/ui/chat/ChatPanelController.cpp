/*
 * Between appear() and disappear() the controller observes the note, listens for keys and keeps
 * the chat page supplied with either a notice or the note's conversations. Note changes are
 * compared with two remembered flags, so loading starts when a value turns true and not on each
 * change. User actions go to the view model or to the owner's two callbacks.
 */
#include "app/ui/chat/ChatPanelController.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/ui/chat/ChatKeyMonitor.h"
#include "core/model/Note.h"

#include <QKeyEvent>

namespace corvane {

// The services are resolved before the model is made from them. Model, bridge and key monitor are
// children of the controller and die with it.
ChatPanelController::ChatPanelController(std::shared_ptr<Note> note, bool isFullScreen, std::function<void()> onClose,
    std::function<void()> onFullScreen, ChatSurfaceServices services, QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
    , m_isFullScreen(isFullScreen)
    , m_onClose(std::move(onClose))
    , m_onFullScreen(std::move(onFullScreen))
    , m_services(services.resolved())
    , m_model(new ChatViewModel(m_note, m_services.chat, this))
    , m_bridge(new ChatBridge(this))
    , m_keyMonitor(new ChatKeyMonitor([this](const QKeyEvent& event) { return handleKeyPress(event); }, this))
{
}

// The children are deleted only after this body, so disappear() can still use the model and the
// monitor.
ChatPanelController::~ChatPanelController()
{
    if (m_onScreen)
        disappear();
}

void ChatPanelController::appear()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_model->setBridge(m_bridge);
    if (!m_note->serverId()) {
        if (m_services.isAuthenticated()) {
            ChatSurface::showNotice(*m_bridge, ChatSurface::syncingNotice());
            // Scheduling takes the context by reference, so without one only the notice is shown.
            if (m_services.context)
                m_services.scheduleDebouncedSync(*m_services.context);
        } else {
            ChatSurface::showNotice(*m_bridge, ChatSurface::signInNotice());
        }
    } else {
        m_model->loadConversations(m_services.context);
    }
    // The note's values now are where following it starts.
    m_hadServerId = m_note->serverId().has_value();
    m_wasReady = m_note->isReadyForAIRequest();
    m_observation = m_note->observeAll([this](int) { noteChanged(); });
    m_keyMonitor->install();
    // Set ahead of the widget's own focus report, which overwrites it through setInputFocused().
    m_inputFocused = true;
    Q_EMIT focusRequested();
}

// Changes made to the note while off screen are not followed; the next appear() reads its state
// afresh.
void ChatPanelController::disappear()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    m_model->cancelStreamTask();
    m_keyMonitor->remove();
    m_observation.cancel();
}

bool ChatPanelController::isKeyMonitorInstalled() const { return m_keyMonitor->isInstalled(); }

void ChatPanelController::setInputFocused(bool focused) { m_inputFocused = focused; }

bool ChatPanelController::acceptsInput() const { return m_note->serverId().has_value(); }

std::optional<QString> ChatPanelController::inputHeldReason() const
{
    return ChatSurface::inputHeldReason(*m_note, m_services.isAuthenticated());
}

// Works on edges. When the server id arrives, the remembered false meets true: conversations load
// and the input signal goes out. At the next change true meets true and nothing happens.
void ChatPanelController::noteChanged()
{
    const bool hasServerId = m_note->serverId().has_value();
    const bool ready = m_note->isReadyForAIRequest();
    const bool idArrived = hasServerId && !m_hadServerId;
    const bool becameReady = ready && !m_wasReady;
    const bool inputChanged = hasServerId != m_hadServerId;
    // Stored before anything is called, so a change raised during loading is compared with the new
    // state.
    m_hadServerId = hasServerId;
    m_wasReady = ready;
    if (idArrived)
        m_model->loadConversations(m_services.context);
    if (becameReady)
        m_model->loadConversations(m_services.context);
    if (inputChanged)
        Q_EMIT acceptsInputChanged();
}

// The monitor sees keys meant for other fields too, hence the focus check. A false result lets the
// key go on to its target.
bool ChatPanelController::handleKeyPress(const QKeyEvent& event)
{
    if (!ChatSurface::isSendKey(event) || !m_inputFocused || !m_model->canSend())
        return false;
    m_model->send(m_model->inputText(), m_services.context);
    return true;
}

// Full screen is offered only where it is the present form or a callback can lead there.
QList<ChatLayoutEntry> ChatPanelController::layoutMenu() const
{
    QList<ChatLayoutEntry> entries;
    entries << ChatSurface::layoutEntry(ChatLayout::floating, false);
    entries << ChatSurface::layoutEntry(ChatLayout::sidebar, !m_isFullScreen);
    if (m_isFullScreen || m_onFullScreen)
        entries << ChatSurface::layoutEntry(ChatLayout::fullScreen, m_isFullScreen);
    return entries;
}

// In the side form, full screen runs its callback and floating closes the panel. In the
// full-screen form, both sidebar and floating close it.
void ChatPanelController::chooseLayout(ChatLayout layout)
{
    const ChatLayout current = m_isFullScreen ? ChatLayout::fullScreen : ChatLayout::sidebar;
    if (layout == current)
        return;
    if (layout == ChatLayout::fullScreen) {
        if (m_onFullScreen)
            m_onFullScreen();
        return;
    }
    close();
}

void ChatPanelController::close()
{
    if (m_onClose)
        m_onClose();
}

ChatSendButton ChatPanelController::sendButton() const { return ChatSurface::sendButton(*m_model); }

void ChatPanelController::pressSendButton()
{
    // The same test picks the button's symbol in ChatSurface::sendButton(), so a press does what
    // the button shows.
    if (m_model->isGenerating())
        m_model->stopGenerating();
    else
        m_model->send(m_model->inputText(), m_services.context);
}

std::optional<QString> ChatPanelController::overLengthText() const
{
    return ChatSurface::overLengthText(m_model->inputText());
}

} // namespace corvane
