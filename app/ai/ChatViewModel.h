#pragma once

#include "app/ai/ChatBridge.h"
#include "core/ai/AIRecords.h"
#include "core/async/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticsService;
class Clock;
class CoreAIService;
class DevLogService;
class ModelContext;
class Note;

// What the chat uses of the rest of the application; empty entries fall back
// to the process-wide services.
struct ChatServices {
    CoreAIService* ai = nullptr;
    // Whether the note may be used by the AI service, syncing it first:
    // note, context, time-out and poll interval in seconds.
    std::function<QCoro::Task<bool>(std::shared_ptr<Note>, ModelContext&, double, double)> syncForAI;
    AnalyticsService* analytics = nullptr;
    DevLogService* devLog = nullptr;
    Clock* clock = nullptr;

    ChatServices resolved() const;
};

// The AI chat about one note: readiness of the note for the AI service, the
// note's conversations and the shown conversation's messages, and each turn
// (the question, the streamed answer) kept in step with the chat page through
// its bridge. Every page call is skipped while no bridge is set. Main thread.
//
// Work that an operation starts runs on after it returns; what ends after the
// view model has gone is dropped.
class ChatViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxQuestionLength = 10000; // user-perceived characters
    static constexpr double readinessTimeoutSeconds = 30;
    static constexpr double readinessPollSeconds = 0.5;

    explicit ChatViewModel(std::shared_ptr<Note> note, ChatServices services = {}, QObject* parent = nullptr);
    ~ChatViewModel() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    const QList<AIConversationResponse>& conversations() const { return m_conversations; }
    const std::optional<QString>& currentConversationId() const { return m_currentConversationId; }
    const QList<AIMessageResponse>& messages() const { return m_messages; }
    const QString& inputText() const { return m_inputText; }
    bool isGenerating() const { return m_isGenerating; }
    const QString& streamingText() const { return m_streamingText; }
    bool isPreparingForAI() const { return m_isPreparingForAI; }
    bool isLoadingConversations() const { return m_isLoadingConversations; }
    bool isLoadingMessages() const { return m_isLoadingMessages; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The question of the last turn that got no answer, while Try Again can
    // ask it again; none once it was asked again, or another one was.
    struct FailedTurn {
        QString questionId;
        QString text;
    };
    const std::optional<FailedTurn>& failedTurn() const { return m_failedTurn; }
    ChatBridge* bridge() const { return m_bridge; }
    // A stream task has been started (it stays set after it ends), and
    // whether it is still reading.
    bool hasStreamTask() const { return m_streamTask.has_value(); }
    bool isStreamTaskRunning() const { return m_streamTask && m_streamTask->running; }

    // What the views write.
    void setInputText(const QString& text);
    void setBridge(ChatBridge* bridge);
    void setCurrentConversationId(const std::optional<QString>& id);
    void setErrorMessage(const std::optional<QString>& message);

    bool canSend() const;

    // Trims `text`; an empty result does nothing, else its first 10,000
    // characters are asked as the next question.
    void send(const QString& text, ModelContext* modelContext);
    void loadConversations(ModelContext* modelContext);
    // Does not change the current conversation.
    void loadMessages(const QString& conversationId, ModelContext* modelContext);
    // Stops a running turn; the next question opens a new conversation.
    void startNewConversation();
    void stopGenerating();
    void dismissError();
    // Try Again: asks the failed turn's question once more, in its place.
    void retryFailedTurn();
    // The banner's text for a failed request or answer: a sentence that says
    // what happened and what to do, never the network's own words.
    static QString errorText(const std::exception_ptr& error);
    // For an error the answer's stream reported: the server's own text when
    // it is a sentence, else the general one.
    static QString streamErrorText(const QString& serverText);
    // The surface is going: the answer stream stops reading; the rest stays.
    void cancelStreamTask();
    // The conversation list as given, for demo content; loads set it too.
    void setConversations(QList<AIConversationResponse> conversations);

    // The started work, for callers that wait for it (tests); the operations
    // above start the same.
    QCoro::Task<> sendAwaited(QString text, ModelContext* modelContext);
    QCoro::Task<> retryFailedTurnAwaited();
    QCoro::Task<> loadConversationsAwaited(ModelContext* modelContext);
    QCoro::Task<> loadMessagesAwaited(QString conversationId, ModelContext* modelContext);

Q_SIGNALS:
    void conversationsChanged();
    void currentConversationIdChanged();
    void messagesChanged();
    void inputTextChanged();
    void isGeneratingChanged();
    void streamingTextChanged();
    void isPreparingForAIChanged();
    void isLoadingConversationsChanged();
    void isLoadingMessagesChanged();
    void errorMessageChanged();
    void failedTurnChanged();
    void bridgeChanged();
    void streamTaskChanged();

private:
    struct StreamTask {
        quint64 id = 0;
        CancellationToken cancellation;
        bool running = true;
    };

    QCoro::Task<bool> prepareForAI(ModelContext* modelContext);
    // `askedBefore`: the question of a failed turn, already on the page.
    QCoro::Task<> runTurn(QString text, ModelContext* modelContext, std::optional<QString> askedBefore = std::nullopt);
    QCoro::Task<> runConversationLoad(ModelContext* modelContext);
    QCoro::Task<> runMessageLoad(QString conversationId, ModelContext* modelContext);
    void startStreaming(const QString& conversationId, const QString& messageId);
    QCoro::Task<> streamReply(
        quint64 taskId, CancellationToken cancellation, QString conversationId, QString messageId);
    void failTurn(const QString& message, const QString& messageId);
    void setFailedTurn(const std::optional<FailedTurn>& turn);
    // The running turn got no answer: its question keeps Try Again.
    void markTurnFailed();
    void finishAnswer(const QString& messageId);

    void setMessages(QList<AIMessageResponse> messages);
    void setIsGenerating(bool value);
    void setStreamingText(const QString& text);
    void setIsPreparingForAI(bool value);
    void setIsLoadingConversations(bool value);
    void setIsLoadingMessages(bool value);
    void assignCurrentConversationId(const std::optional<QString>& id);
    void callPage(const QString& function, const QStringList& arguments = {});
    void logLoadFailure(const QString& what, const std::exception_ptr& error);

    std::shared_ptr<Note> m_note;
    ChatServices m_services;
    QList<AIConversationResponse> m_conversations;
    std::optional<QString> m_currentConversationId;
    QList<AIMessageResponse> m_messages;
    QString m_inputText;
    bool m_isGenerating = false;
    QString m_streamingText;
    bool m_isPreparingForAI = false;
    bool m_isLoadingConversations = false;
    bool m_isLoadingMessages = false;
    std::optional<QString> m_errorMessage;
    // The running turn's question, and the failed one's.
    std::optional<FailedTurn> m_turnQuestion;
    std::optional<FailedTurn> m_failedTurn;
    QPointer<ModelContext> m_turnContext;
    QPointer<ChatBridge> m_bridge;
    QMetaObject::Connection m_retryConnection;
    std::optional<StreamTask> m_streamTask;
    quint64 m_nextStreamTask = 0;
    // Raised when a turn is stopped and when a new conversation begins, so a
    // turn still sending learns it is no longer wanted.
    quint64 m_turnGeneration = 0;
    quint64 m_conversationEpoch = 0;
};

} // namespace corvane
