#pragma once

#include "app/ai/AIPageBridge.h"
#include "core/ai/AIRecords.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace corvane {

class ChatBridge;

// Takes the chat page's messages on the bridge's behalf without keeping the
// bridge alive: once the bridge has gone, late messages are dropped. The
// methods the page can call: its readiness, and Try Again on a failed turn.
class LeakAvoider final : public QObject {
    Q_OBJECT
public:
    explicit LeakAvoider(ChatBridge* delegate);
    Q_INVOKABLE void chatReady();
    Q_INVOKABLE void retryTurn();

private:
    QPointer<ChatBridge> m_delegate;
};

// The chat page's bridge: the page "chat.html", its readiness message
// "chatReady", and the calls the chat makes of it. A call text is the page
// function's name, "(", its arguments joined by ", ", and ")".
class ChatBridge final : public AIPageBridge {
    Q_OBJECT
public:
    explicit ChatBridge(QObject* parent = nullptr);
    // Another page of the resources, for a missing or stand-in page.
    ChatBridge(QString pageName, QObject* parent);

    static QString jsStringLiteral(const QString& text);
    static QString callText(const QString& function, const QStringList& arguments = {});
    // The argument of the page's `loadMessages`: a compact JSON array of
    // {id, role, content, createdAt}, dates as internet date-times in UTC.
    static QString messagesJSON(const QList<AIMessageResponse>& messages);

    // Replaces the page's messages.
    void loadMessages(const QList<AIMessageResponse>& messages);
    // Ends the page's answer bubble: the whole answer, or empty after a failure.
    void finishStream(const QString& messageId, const QString& content);
    // Marks the question `questionId` as unanswered, with a Try Again button
    // labelled `label` under it; any earlier mark goes.
    void failTurn(const QString& questionId, const QString& label);
    // Takes the unanswered mark away.
    void clearFailedTurn();
    void scrollDown();

Q_SIGNALS:
    // The page's Try Again was pressed.
    void retryRequested();

protected:
    QObject* makeMessageRelay() override;
};

} // namespace corvane
