// The operations of CoreAIService: summaries and styles, conversations and
// chat, flashcards, YouTube transcripts.
#include "core/ai/AILog.h"
#include "core/ai/AIPaths.h"
#include "core/ai/CoreAIService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

using QueryItems = QList<QPair<QString, QString>>;

QueryItems jobQuery(bool regenerate, const std::optional<QString>& language, const std::optional<QString>& style)
{
    QueryItems items;
    if (regenerate)
        items.append({ QStringLiteral("regenerate"), QStringLiteral("true") });
    if (language)
        items.append({ QStringLiteral("language"), *language });
    if (style)
        items.append({ QStringLiteral("style"), *style });
    return items;
}

QString summaryStreamPath(const QUuid& noteId, const std::optional<QString>& style)
{
    return aipaths::notePath(noteId) + QStringLiteral("/ai/summarize/stream")
        + (style ? aipaths::query({ { QStringLiteral("style"), *style } }) : QString());
}

QString flashcardsStreamPath(const QUuid& noteId)
{
    return aipaths::notePath(noteId) + QStringLiteral("/ai/flashcards/stream");
}

QString chatStreamPath(const QUuid& noteId, const QString& conversationId, const QString& messageId)
{
    return aipaths::notePath(noteId) + QStringLiteral("/ai/chat/") + aipaths::segment(conversationId) + u'/'
        + aipaths::segment(messageId) + QStringLiteral("/stream");
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

// A job that is already complete gives its result as one catch-up and done;
// otherwise its stream is read.
QCoro::Task<> CoreAIService::streamUnlessComplete(
    std::shared_ptr<AIStreamChannel> channel, QString status, std::optional<QString> result, QString streamUrl)
{
    if (status == QLatin1String("complete") && result) {
        channel->yield(AIStreamEvent::catchup(*result));
        channel->yield(AIStreamEvent::done());
        channel->finish();
        co_return;
    }
    if (channel->isCancelled()) {
        channel->finish();
        co_return;
    }
    co_await readEventStream(streamUrl, channel);
}

// Summaries ------------------------------------------------------------------

QCoro::Task<AISummaryJobResponse> CoreAIService::startSummary(
    const QUuid& noteId, bool regenerate, std::optional<QString> language, std::optional<QString> style)
{
    const QString base = baseURL();
    qCDebug(aiClientLog(), "AI: startSummary noteId=%s baseURL=%s",
        qUtf8Printable(noteId.toString(QUuid::WithoutBraces).toUpper()), qUtf8Printable(base));
    const QUrl url = aipaths::url(base + aipaths::notePath(noteId) + QStringLiteral("/ai/summarize")
        + aipaths::query(jobQuery(regenerate, language, style)));
    co_return AISummaryJobResponse::decode(co_await postJSON(url, std::nullopt));
}

QCoro::Task<AISummaryStatusResponse> CoreAIService::summaryStatus(const QUuid& noteId, std::optional<QString> style)
{
    const QUrl url = aipaths::url(baseURL() + aipaths::notePath(noteId) + QStringLiteral("/ai/summarize/status")
        + aipaths::query(jobQuery(false, std::nullopt, style)));
    co_return AISummaryStatusResponse::decode(co_await getJSON(url));
}

AIEventStream CoreAIService::streamSummary(const QUuid& noteId, const std::optional<QString>& style)
{
    return eventStream(baseURL() + summaryStreamPath(noteId, style));
}

AIEventStream CoreAIService::streamSummaryJob(
    const QUuid& noteId, bool regenerate, std::optional<QString> language, std::optional<QString> style)
{
    auto channel = std::make_shared<AIStreamChannel>();
    runSummaryJob(channel, noteId, regenerate, std::move(language), std::move(style));
    return AIEventStream(channel);
}

QCoro::Task<> CoreAIService::runSummaryJob(std::shared_ptr<AIStreamChannel> channel, QUuid noteId, bool regenerate,
    std::optional<QString> language, std::optional<QString> style)
{
    try {
        const AISummaryJobResponse job = co_await startSummary(noteId, regenerate, language, style);
        co_await streamUnlessComplete(channel, job.status, job.summary, baseURL() + summaryStreamPath(noteId, style));
    } catch (...) {
        channel->finish(std::current_exception());
    }
}

QCoro::Task<QList<SummaryStyle>> CoreAIService::summaryStyles()
{
    const QUrl url = aipaths::url(baseURL() + QStringLiteral("/ai/summary-styles"));
    co_return SummaryStyle::decodeList(co_await getJSON(url));
}

// Conversations and chat -----------------------------------------------------

QCoro::Task<QList<AIConversationResponse>> CoreAIService::conversations(const QUuid& noteId)
{
    const QUrl url = aipaths::url(baseURL() + aipaths::notePath(noteId) + QStringLiteral("/ai/conversations"));
    co_return AIConversationResponse::decodeList(co_await getJSON(url));
}

QCoro::Task<QList<AIMessageResponse>> CoreAIService::messages(const QUuid& noteId, QString conversationId)
{
    const QUrl url = aipaths::url(baseURL() + aipaths::notePath(noteId) + QStringLiteral("/ai/conversations/")
        + aipaths::segment(conversationId) + QStringLiteral("/messages"));
    co_return AIMessageResponse::decodeList(co_await getJSON(url));
}

QCoro::Task<AIChatResponse> CoreAIService::sendChatMessage(const QUuid& noteId, QString message,
    std::optional<QString> conversationId, std::optional<QString> transcriptContext)
{
    QJsonObject body { { QStringLiteral("message"), message } };
    if (conversationId)
        body.insert(QStringLiteral("conversationId"), *conversationId);
    if (transcriptContext)
        body.insert(QStringLiteral("transcriptContext"), *transcriptContext);
    const QUrl url = aipaths::url(baseURL() + aipaths::notePath(noteId) + QStringLiteral("/ai/chat"));
    co_return AIChatResponse::decode(co_await postJSON(url, compact(body)));
}

AIEventStream CoreAIService::streamChatReply(
    const QUuid& noteId, const QString& conversationId, const QString& messageId)
{
    return eventStream(baseURL() + chatStreamPath(noteId, conversationId, messageId));
}

AIEventStream CoreAIService::sendAndStreamChatReply(const QUuid& noteId, QString message,
    std::optional<QString> conversationId, std::optional<QString> transcriptContext)
{
    auto channel = std::make_shared<AIStreamChannel>();
    runSendAndStream(channel, noteId, std::move(message), std::move(conversationId), std::move(transcriptContext));
    return AIEventStream(channel);
}

QCoro::Task<> CoreAIService::runSendAndStream(std::shared_ptr<AIStreamChannel> channel, QUuid noteId, QString message,
    std::optional<QString> conversationId, std::optional<QString> transcriptContext)
{
    try {
        const AIChatResponse sent = co_await sendChatMessage(noteId, message, conversationId, transcriptContext);
        channel->yield(AIStreamEvent::meta(sent.conversationId));
        if (channel->isCancelled()) {
            channel->finish();
            co_return;
        }
        co_await readEventStream(baseURL() + chatStreamPath(noteId, sent.conversationId, sent.messageId), channel);
    } catch (...) {
        channel->finish(std::current_exception());
    }
}

// Flashcards -----------------------------------------------------------------

QCoro::Task<AIFlashcardsJobResponse> CoreAIService::startFlashcards(
    const QUuid& noteId, bool regenerate, std::optional<QString> language)
{
    const QUrl url = aipaths::url(baseURL() + aipaths::notePath(noteId) + QStringLiteral("/ai/flashcards")
        + aipaths::query(jobQuery(regenerate, language, std::nullopt)));
    co_return AIFlashcardsJobResponse::decode(co_await postJSON(url, std::nullopt));
}

AIEventStream CoreAIService::streamFlashcardsJob(const QUuid& noteId, bool regenerate, std::optional<QString> language)
{
    auto channel = std::make_shared<AIStreamChannel>();
    runFlashcardsJob(channel, noteId, regenerate, std::move(language));
    return AIEventStream(channel);
}

QCoro::Task<> CoreAIService::runFlashcardsJob(
    std::shared_ptr<AIStreamChannel> channel, QUuid noteId, bool regenerate, std::optional<QString> language)
{
    try {
        const AIFlashcardsJobResponse job = co_await startFlashcards(noteId, regenerate, language);
        co_await streamUnlessComplete(channel, job.status, job.flashcards, baseURL() + flashcardsStreamPath(noteId));
    } catch (...) {
        channel->finish(std::current_exception());
    }
}

AIEventStream CoreAIService::streamFlashcards(const QUuid& noteId)
{
    return eventStream(baseURL() + flashcardsStreamPath(noteId));
}

// YouTube --------------------------------------------------------------------

QCoro::Task<AIYouTubeTranscriptResponse> CoreAIService::fetchYouTubeTranscript(
    QString videoUrl, std::optional<QString> language)
{
    QJsonObject body { { QStringLiteral("url"), videoUrl } };
    if (language)
        body.insert(QStringLiteral("language"), *language);
    const QUrl url = aipaths::url(baseURL() + QStringLiteral("/transcription/youtube"));
    std::optional<int> rejected;
    QByteArray answer;
    try {
        answer = co_await postJSON(url, compact(body), 60);
    } catch (const CoreAIError& error) {
        if (error.errorCase() != CoreAIError::Case::httpError)
            throw;
        rejected = error.statusCode();
    }
    if (rejected) {
        switch (*rejected) {
        case 400:
            throw CoreAIError::youtubeError(QStringLiteral("Invalid YouTube URL or captions disabled for this video"));
        case 404:
            throw CoreAIError::youtubeError(QStringLiteral("Video not found or no captions available"));
        case 429:
            throw CoreAIError::youtubeError(QStringLiteral("YouTube rate limit exceeded. Please try again later."));
        default:
            throw CoreAIError::httpError(*rejected);
        }
    }
    co_return AIYouTubeTranscriptResponse::decode(answer);
}

} // namespace corvane
