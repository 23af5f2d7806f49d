/*
 * Drives the floating chat of one note, turning appearing, expanding, note changes and key presses
 * into loads, sends and notices on its view model and page bridge. The host keeps the expanded
 * flag; this class asks for changes and remembers in m_panelShown whether it has already acted on
 * an expansion. appear() has to come first, because expandedChanged() does nothing while the chat
 * is off screen, and disappear() ends the key monitoring, the stream and the watching of the note.
 * Delayed steps run on the clock from the services.
 */
#include "app/ui/chat/FloatingChatController.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/ui/chat/ChatKeyMonitor.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/telemetry/ISO8601.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"
#include "core/util/UuidString.h"

#include <QKeyEvent>
#include <QPointer>

namespace corvane {

// The note must not be null. The view model is built from m_note and m_services, so the class must
// declare both before it. The services are resolved once here, and later code uses the clock and
// isAuthenticated without a check.
FloatingChatController::FloatingChatController(
    std::shared_ptr<Note> note, Host host, ChatSurfaceServices services, QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
    , m_host(std::move(host))
    , m_services(services.resolved())
    , m_model(new ChatViewModel(m_note, m_services.chat, this))
    , m_bridge(new ChatBridge(this))
    , m_keyMonitor(new ChatKeyMonitor([this](const QKeyEvent& event) { return handleKeyPress(event); }, this))
{
}

FloatingChatController::~FloatingChatController()
{
    if (m_onScreen)
        disappear();
}

// A host without the callback counts as collapsed.
bool FloatingChatController::isExpanded() const { return m_host.isExpanded && m_host.isExpanded(); }

bool FloatingChatController::isKeyMonitorInstalled() const { return m_keyMonitor->isInstalled(); }

bool FloatingChatController::acceptsInput() const { return m_note->serverId().has_value(); }

std::optional<QString> FloatingChatController::inputHeldReason() const
{
    return ChatSurface::inputHeldReason(*m_note, m_services.isAuthenticated());
}

void FloatingChatController::appear()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_model->setBridge(m_bridge);
    m_keyMonitor->install();
    // m_hasLoadedConversations outlives disappear(), so coming back on screen does not load the
    // list again.
    if (!m_hasLoadedConversations && m_note->serverId()) {
        m_model->loadConversations(m_services.context);
        m_hasLoadedConversations = true;
    }
    // Taken before the observation starts, so the first change is compared with the values of this
    // moment.
    m_hadServerId = m_note->serverId().has_value();
    m_wasReady = m_note->isReadyForAIRequest();
    m_observation = m_note->observeAll([this](int) { noteChanged(); });
    // The host may be expanded already, in which case the panel's first steps run now.
    expandedChanged();
}

void FloatingChatController::disappear()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    // Reset so that coming back with the host still expanded counts as a new expansion.
    m_panelShown = false;
    m_model->cancelStreamTask();
    m_keyMonitor->remove();
    m_observation.cancel();
}

// Makes a single event out of the host's flag: expandedAppeared() runs once per expansion, however
// often this is called in between.
void FloatingChatController::expandedChanged()
{
    if (!m_onScreen)
        return;
    const bool expanded = isExpanded();
    if (expanded && !m_panelShown)
        expandedAppeared();
    else if (!expanded)
        m_panelShown = false;
}

void FloatingChatController::expandedAppeared()
{
    m_panelShown = true;
    // Following the note starts from its values as the panel appears.
    m_hadServerId = m_note->serverId().has_value();
    m_wasReady = m_note->isReadyForAIRequest();
    // The delays are never cancelled: they act on the same view model and
    // bridge even when the bubble has collapsed by then.
    const QPointer<FloatingChatController> self(this);
    if (m_services.captureMode) {
        m_services.clock->schedule(sampleDelayMs, m_model, [self] {
            if (self)
                self->showSampleConversation();
        });
        m_hasLoadedConversations = true;
    } else if (!m_hasLoadedConversations) {
        if (!m_note->serverId()) {
            if (m_services.isAuthenticated()) {
                ChatSurface::showNotice(*m_bridge, ChatSurface::syncingNotice());
                if (m_services.context)
                    m_services.scheduleDebouncedSync(*m_services.context);
            } else {
                ChatSurface::showNotice(*m_bridge, ChatSurface::signInNotice());
            }
        } else {
            m_model->loadConversations(m_services.context);
        }
        // Set even when only a notice was shown and nothing was loaded. loadUnlessListed()
        // therefore looks at the list as well as at this flag.
        m_hasLoadedConversations = true;
    }
    m_services.clock->schedule(focusDelayMs, m_model, [self] {
        // A field that is no longer shown takes no focus.
        if (!self || !self->m_onScreen || !self->isExpanded())
            return;
        // Set directly, so that Return sends at once. When the field then reports its focus,
        // setInputFocused() finds nothing changed and returns.
        self->m_inputFocused = true;
        Q_EMIT self->focusRequested();
    });
}

// Runs on any change of the note and finds out by comparison what matters. Loading follows only a
// step from false to true; an id or readiness that was there before does nothing.
void FloatingChatController::noteChanged()
{
    const bool hasServerId = m_note->serverId().has_value();
    const bool ready = m_note->isReadyForAIRequest();
    if (hasServerId != m_hadServerId)
        Q_EMIT acceptsInputChanged();
    // Only the expanded panel follows the note; its starting values are
    // taken again at each expansion.
    if (!m_panelShown) {
        m_hadServerId = hasServerId;
        m_wasReady = ready;
        return;
    }
    const bool idArrived = hasServerId && !m_hadServerId;
    const bool becameReady = ready && !m_wasReady;
    // Stored before loading, so a further change of the note during the load does not see the same
    // step again.
    m_hadServerId = hasServerId;
    m_wasReady = ready;
    if (idArrived)
        loadUnlessListed();
    if (becameReady)
        loadUnlessListed();
}

// Loads unless conversations are already listed. A note that showed the syncing notice has the
// flag set but an empty list, so it still loads when its server id arrives.
void FloatingChatController::loadUnlessListed()
{
    if (m_hasLoadedConversations && !m_model->conversations().isEmpty())
        return;
    m_model->loadConversations(m_services.context);
}

// Focus given by the user opens a collapsed bubble only if there are conversations to show; with
// none, typing goes on in the bar. The stored value also decides whether handleKeyPress() takes
// Return.
void FloatingChatController::setInputFocused(bool focused, bool byUser)
{
    if (focused == m_inputFocused)
        return;
    m_inputFocused = focused;
    if (focused && byUser && !isExpanded() && !m_model->conversations().isEmpty())
        setExpanded(true, ChatAnimation::spring);
}

// The host is told first and its flag read back after. A host that changes the flag later must
// have expandedChanged() called again.
void FloatingChatController::setExpanded(bool expanded, ChatAnimation animation)
{
    if (m_host.setExpanded)
        m_host.setExpanded(expanded, animation);
    expandedChanged();
}

// Opens the panel and sends after a delay. The text is copied before anything else, so what is
// sent is what stood in the bar at the press.
void FloatingChatController::sendFromCollapsedBar()
{
    const QString text = m_model->inputText();
    setExpanded(true, ChatAnimation::spring);
    // Expanding has usually loaded the list already; this covers a host that did not expand.
    if (!m_hasLoadedConversations && m_note->serverId()) {
        m_model->loadConversations(m_services.context);
        m_hasLoadedConversations = true;
    }
    const QPointer<ChatViewModel> model(m_model);
    ModelContext* context = m_services.context;
    m_services.clock->schedule(sendDelayMs, m_model, [model, text, context] {
        if (!model || text.trimmed().isEmpty())
            return;
        model->send(text, context);
    });
}

void FloatingChatController::selectConversation(const QString& conversationId)
{
    m_model->setCurrentConversationId(conversationId);
    m_model->loadMessages(conversationId, m_services.context);
}

void FloatingChatController::collapse() { setExpanded(false, ChatAnimation::spring); }

void FloatingChatController::showSampleConversation()
{
    for (const MockAIChatMessage& message : m_services.sampleMessages())
        m_bridge->evaluate(ChatBridge::callText(QStringLiteral("addMessage"),
            { ChatBridge::jsStringLiteral(uuidString(QUuid::createUuid())),
                ChatBridge::jsStringLiteral(MockAIChatMessage::toRaw(message.role)),
                ChatBridge::jsStringLiteral(message.content),
                ChatBridge::jsStringLiteral(ISO8601::format(message.timestamp)) }));
}

// True means the key was used here. Return without focus or with nothing to send is passed on, and
// so is Escape while collapsed.
bool FloatingChatController::handleKeyPress(const QKeyEvent& event)
{
    if (ChatSurface::isSendKey(event) && m_inputFocused && m_model->canSend()) {
        if (isExpanded())
            m_model->send(m_model->inputText(), m_services.context);
        else
            sendFromCollapsedBar();
        return true;
    }
    if (event.key() == Qt::Key_Escape && isExpanded()) {
        collapse();
        return true;
    }
    return false;
}

FloatingChatController::Title FloatingChatController::title() const
{
    const QList<AIConversationResponse>& conversations = m_model->conversations();
    const std::optional<QString>& current = m_model->currentConversationId();
    Title title;
    // No conversation, or a single one that is current, gives a plain title. One conversation with
    // none current gives a switcher with two entries, "New chat" and that conversation.
    title.isSwitcher = conversations.size() >= 2 || (conversations.size() == 1 && !current);
    if (!title.isSwitcher) {
        title.label = localized("Chat");
        return title;
    }
    title.label = current ? localized("Chat") : localized("New chat");
    if (!current)
        title.entries << SwitcherEntry { std::nullopt, localized("New chat"), true };
    for (const AIConversationResponse& conversation : conversations)
        title.entries << SwitcherEntry { conversation.id,
            conversation.title ? *conversation.title : localizedKey("ai.chat", "Chat"),
            current && *current == conversation.id };
    return title;
}

bool FloatingChatController::showsLayoutMenu() const { return m_host.onOpenSidePanel || m_host.onFullScreen; }

QList<ChatLayoutEntry> FloatingChatController::layoutMenu() const
{
    QList<ChatLayoutEntry> entries;
    if (!showsLayoutMenu())
        return entries;
    entries << ChatSurface::layoutEntry(ChatLayout::floating, true);
    if (m_host.onOpenSidePanel)
        entries << ChatSurface::layoutEntry(ChatLayout::sidebar, false);
    if (m_host.onFullScreen)
        entries << ChatSurface::layoutEntry(ChatLayout::fullScreen, false);
    return entries;
}

void FloatingChatController::chooseLayout(ChatLayout layout)
{
    // Floating, the current form, leaves the action empty, so nothing happens. The callback is
    // copied because running it may destroy this controller and m_host with it; the copy lives
    // until the call returns. For the same reason the collapse comes before it.
    std::function<void()> action;
    if (layout == ChatLayout::sidebar)
        action = m_host.onOpenSidePanel;
    else if (layout == ChatLayout::fullScreen)
        action = m_host.onFullScreen;
    if (!action)
        return;
    setExpanded(false, ChatAnimation::easeInOut);
    // The host may remove the bubble, this controller with it.
    action();
}

bool FloatingChatController::showsBarSendButton() const { return m_model->canSend(); }

ChatSendButton FloatingChatController::sendButton() const { return ChatSurface::sendButton(*m_model); }

void FloatingChatController::pressSendButton()
{
    if (m_model->isGenerating())
        m_model->stopGenerating();
    else
        m_model->send(m_model->inputText(), m_services.context);
}

std::optional<QString> FloatingChatController::overLengthText() const
{
    return ChatSurface::overLengthText(m_model->inputText());
}

} // namespace corvane
