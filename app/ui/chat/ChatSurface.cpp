/*
 * Rules and wording for chat surfaces, kept free of widgets: callers pass in the note, the model
 * or the text and get back what to show. None of the functions keeps state. Services left empty by
 * the caller are filled with the application's shared ones, so a caller can replace just some of
 * them.
 */
#include "app/ui/chat/ChatSurface.h"

#include "app/ai/ChatBridge.h"
#include "app/server/APIService.h"
#include "core/model/Note.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncTarget.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"

#include <QKeyEvent>

namespace corvane {

// Works on a copy and fills only what is empty. The chat services are resolved first because the
// clock is borrowed from them.
ChatSurfaceServices ChatSurfaceServices::resolved() const
{
    ChatSurfaceServices s = *this;
    s.chat = s.chat.resolved();
    if (!s.clock)
        s.clock = s.chat.clock;
    // Asks the shared service at each call, so a later sign-in is noticed.
    if (!s.isAuthenticated)
        s.isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    if (!s.scheduleDebouncedSync)
        s.scheduleDebouncedSync = [](ModelContext& context) {
            SyncClient::shared().scheduleDebouncedSync(context, SyncTarget::personal());
        };
    if (!s.sampleMessages)
        s.sampleMessages = [] { return MockAIChatMessage::mockMessages(); };
    return s;
}

namespace ChatSurface {

QString syncingNotice() { return QStringLiteral("Syncing note to enable AI Chat\u2026"); }

QString signInNotice() { return QStringLiteral("Sign in to use AI Chat"); }

void showNotice(ChatBridge& bridge, const QString& text)
{
    bridge.evaluate(ChatBridge::callText(QStringLiteral("showEmpty"), { ChatBridge::jsStringLiteral(text) }));
}

// A server id wins over the sign-in state: a note that has one is never held back here.
std::optional<QString> inputHeldReason(const Note& note, bool isAuthenticated)
{
    if (note.serverId())
        return std::nullopt;
    return isAuthenticated ? syncingNotice() : signInNotice();
}

ChatSendButton sendButton(const ChatViewModel& model)
{
    ChatSendButton button;
    button.stops = model.isGenerating();
    button.symbol = button.stops ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up");
    button.accessibleName = button.stops ? localized("Stop generating") : localized("Send message");
    // While an answer is being generated the button must stay enabled to stop it, even if nothing
    // can be sent.
    button.enabled = button.stops || model.canSend();
    return button;
}

// Counting graphemes is left for texts that fail the cheap size test. One letter fewer than the
// limit plus an emoji of two code units is one unit over, yet counts exactly the limit, so no text
// is returned.
std::optional<QString> overLengthText(const QString& input)
{
    // Only a text longer in code units than the limit can be longer in characters.
    if (input.size() <= inputLimit)
        return std::nullopt;
    const qsizetype count = graphemeCount(input);
    if (count <= inputLimit)
        return std::nullopt;
    return localizedFormat("%lld/%lld", { QString::number(count), QString::number(inputLimit) });
}

QString layoutTitle(ChatLayout layout)
{
    switch (layout) {
    case ChatLayout::floating:
        return localized("Floating");
    case ChatLayout::sidebar:
        return localized("Sidebar");
    case ChatLayout::fullScreen:
        return localized("Full screen");
    }
    // Reached only by a value outside the cases above, which gets an empty title.
    return {};
}

QString layoutSymbol(ChatLayout layout)
{
    switch (layout) {
    case ChatLayout::floating:
        return QStringLiteral("bubble.left");
    case ChatLayout::sidebar:
        return QStringLiteral("sidebar.right");
    case ChatLayout::fullScreen:
        return QStringLiteral("arrow.up.left.and.arrow.down.right");
    }
    return {};
}

ChatLayoutEntry layoutEntry(ChatLayout layout, bool isCurrent)
{
    return { layout, layoutTitle(layout), layoutSymbol(layout), isCurrent };
}

// Return with Shift is left for other uses, and the keypad's Enter has a key code of its own.
// Other modifiers do not matter, so Ctrl with Return also sends.
bool isSendKey(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Return && !event.modifiers().testFlag(Qt::ShiftModifier)
        && !event.modifiers().testFlag(Qt::KeypadModifier);
}

} // namespace ChatSurface

} // namespace corvane
