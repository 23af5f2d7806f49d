#pragma once

#include "core/ai/AIRecords.h"
#include "core/ai/AIStreamEvent.h"
#include "core/ai/CoreAIError.h"
#include "core/net/HttpCall.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class AuthClient;
class Clock;

// The client of the service's AI endpoints: summaries and summary styles,
// flashcards, per-note conversations and chat replies, YouTube transcripts.
// Lives on the main thread. Requests carry a bearer token and are repeated
// once after a token refresh when answered 401; streams are read as
// server-sent events and handed over as they arrive.
class CoreAIService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QNetworkAccessManager* network = nullptr; // requests; default: one of its own
        QNetworkAccessManager* streamNetwork = nullptr; // event streams; default: one of its own
        Clock* clock = nullptr; // request and stream time-outs
        AuthClient* tokenHolder = nullptr; // default: AuthClient::shared()
    };

    explicit CoreAIService(QObject* parent = nullptr);
    explicit CoreAIService(Options options, QObject* parent = nullptr);
    ~CoreAIService() override;

    static CoreAIService& shared();

    // Set by the application at start-up; replaceable at any time.
    std::function<std::optional<QString>()> accessTokenProvider;
    std::function<QCoro::Task<>()> tokenRefresher;
    std::function<QString()> baseURLProvider;

    // The provider's address, else the build's API address.
    QString baseURL() const;
    // Adds "Authorization: Bearer <token>": the provider's token (an empty one
    // too), else the stored access token; throws CoreAIError::notAuthenticated.
    void authorize(HttpRequest& request) const;

    // The shared request path: authorise, send, refresh and repeat once on a
    // 401, validate. Returns the body of a 2xx answer for the caller to decode.
    QCoro::Task<QByteArray> getJSON(QUrl url);
    QCoro::Task<QByteArray> postJSON(
        QUrl url, std::optional<QByteArray> body, std::optional<int> timeoutSeconds = std::nullopt);
    // Throws CoreAIError::httpError for a status outside 2xx and
    // ::invalidResponse for an answer that is not HTTP.
    void validate(const HttpResponse& response, const QUrl& requestUrl, const QByteArray* body) const;

    // Reads the event stream at `urlText` into `channel` and finishes it after
    // the stream's done or error event. Throws (leaving the channel open) when
    // it cannot be opened or reading breaks off; a body that ends before its
    // closing event is a lost connection. Stops and lets go of the connection
    // as soon as the channel's consumer has gone.
    QCoro::Task<> readEventStream(QString urlText, std::shared_ptr<AIStreamChannel> channel);
    // A stream of the events at `urlText`; reading starts at once.
    AIEventStream eventStream(const QString& urlText);

    // Summaries.
    QCoro::Task<AISummaryJobResponse> startSummary(
        const QUuid& noteId, bool regenerate, std::optional<QString> language, std::optional<QString> style);
    QCoro::Task<AISummaryStatusResponse> summaryStatus(const QUuid& noteId, std::optional<QString> style);
    AIEventStream streamSummary(const QUuid& noteId, const std::optional<QString>& style);
    // Starts a job and streams it; a job that is already complete gives its
    // summary as one catch-up and done, without opening the stream.
    AIEventStream streamSummaryJob(
        const QUuid& noteId, bool regenerate, std::optional<QString> language, std::optional<QString> style);
    QCoro::Task<QList<SummaryStyle>> summaryStyles();

    // Conversations and chat.
    QCoro::Task<QList<AIConversationResponse>> conversations(const QUuid& noteId);
    QCoro::Task<QList<AIMessageResponse>> messages(const QUuid& noteId, QString conversationId);
    QCoro::Task<AIChatResponse> sendChatMessage(const QUuid& noteId, QString message,
        std::optional<QString> conversationId, std::optional<QString> transcriptContext);
    AIEventStream streamChatReply(const QUuid& noteId, const QString& conversationId, const QString& messageId);
    // Sends, then streams the reply; the first event is `meta` with the
    // conversation of the sent message.
    AIEventStream sendAndStreamChatReply(const QUuid& noteId, QString message, std::optional<QString> conversationId,
        std::optional<QString> transcriptContext);

    // Flashcards.
    QCoro::Task<AIFlashcardsJobResponse> startFlashcards(
        const QUuid& noteId, bool regenerate, std::optional<QString> language);
    AIEventStream streamFlashcardsJob(const QUuid& noteId, bool regenerate, std::optional<QString> language);
    AIEventStream streamFlashcards(const QUuid& noteId);

    // YouTube: 400, 404 and 429 become readable YouTube errors.
    QCoro::Task<AIYouTubeTranscriptResponse> fetchYouTubeTranscript(QString videoUrl, std::optional<QString> language);

private:
    QCoro::Task<QByteArray> request(
        QByteArray method, QUrl url, std::optional<QByteArray> body, std::optional<int> timeoutSeconds);
    HttpRequest buildRequest(const QByteArray& method, const QUrl& url, const std::optional<QByteArray>& body,
        std::optional<int> timeoutSeconds) const;
    QCoro::Task<> refreshAccessToken();
    std::optional<QString> currentToken() const;

    // Producers of the streams that first send something.
    QCoro::Task<> runSummaryJob(std::shared_ptr<AIStreamChannel> channel, QUuid noteId, bool regenerate,
        std::optional<QString> language, std::optional<QString> style);
    QCoro::Task<> runFlashcardsJob(
        std::shared_ptr<AIStreamChannel> channel, QUuid noteId, bool regenerate, std::optional<QString> language);
    QCoro::Task<> runSendAndStream(std::shared_ptr<AIStreamChannel> channel, QUuid noteId, QString message,
        std::optional<QString> conversationId, std::optional<QString> transcriptContext);
    QCoro::Task<> runStream(std::shared_ptr<AIStreamChannel> channel, QString urlText);
    QCoro::Task<> streamUnlessComplete(
        std::shared_ptr<AIStreamChannel> channel, QString status, std::optional<QString> result, QString streamUrl);

    Options m_options;
    Clock& m_clock;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkAccessManager* m_streamNetwork = nullptr;
};

} // namespace corvane
