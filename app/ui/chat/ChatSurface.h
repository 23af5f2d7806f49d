#pragma once

#include "app/ai/ChatViewModel.h"
#include "app/runmode/MockLocalizedData.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

namespace corvane {

class ChatBridge;
class Clock;
class ModelContext;
class Note;

// The three forms a chat about a note can take, as its layout menu lists them.
enum class ChatLayout { floating, sidebar, fullScreen };

// How a surface asks its host to change a chat flag: the bubble's own
// changes spring, the layout entries ease in and out.
enum class ChatAnimation { spring, easeInOut };

struct ChatLayoutEntry {
    ChatLayout layout = ChatLayout::floating;
    QString title;
    QString symbol;
    // The surface's own form: checked, and choosing it does nothing.
    bool isCurrent = false;
};

// The send control of a chat surface: stops while a reply is generated.
struct ChatSendButton {
    QString symbol; // "arrow.up" or "stop.fill"
    QString accessibleName;
    bool stops = false;
    bool enabled = false;
};

// What a chat surface uses of the rest of the application. Empty entries fall
// back to the process-wide services.
struct ChatSurfaceServices {
    ChatServices chat;
    // The store context handed to the view model and the sync client.
    ModelContext* context = nullptr;
    // The bubble's delays run on it; the chat's own clock when empty.
    Clock* clock = nullptr;
    std::function<bool()> isAuthenticated;
    // A debounced sync of the personal space.
    std::function<void(ModelContext&)> scheduleDebouncedSync;
    bool captureMode = false;
    // The sample conversation of capture mode.
    std::function<QList<MockAIChatMessage>()> sampleMessages;

    ChatSurfaceServices resolved() const;
};

// What the chat surfaces share of their rules and texts.
namespace ChatSurface {

constexpr qsizetype inputLimit = ChatViewModel::maxQuestionLength;

// The page notices for a note the server does not know yet; plain texts.
QString syncingNotice();
QString signInNotice();
void showNotice(ChatBridge& bridge, const QString& text);
// Why a surface's input takes no pointer input yet: the page's notice for a
// note the server does not know; none once it does.
std::optional<QString> inputHeldReason(const Note& note, bool isAuthenticated);

ChatSendButton sendButton(const ChatViewModel& model);
// "10001/10000" once the input holds more than the limit, counted in
// user-perceived characters.
std::optional<QString> overLengthText(const QString& input);

QString layoutTitle(ChatLayout layout);
QString layoutSymbol(ChatLayout layout);
ChatLayoutEntry layoutEntry(ChatLayout layout, bool isCurrent);

// Return on the main keyboard without Shift: the sending key. Keypad Enter
// is not it.
bool isSendKey(const QKeyEvent& event);

} // namespace ChatSurface

} // namespace corvane
