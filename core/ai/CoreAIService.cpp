#include "core/ai/CoreAIService.h"

#include "core/account/AuthClient.h"
#include "core/ai/AILog.h"
#include "core/ai/AIPaths.h"
#include "core/async/Clock.h"
#include "core/net/LineReader.h"
#include "core/net/ServiceAddress.h"
#include "core/telemetry/Log.h"
#include "core/util/TextValues.h"
#include "platform/network/UrlError.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include "core/async/NextEmission.h"

namespace corvane {

namespace {

constexpr int kRequestTimeoutSeconds = 60;
// A stream may idle this long between two pieces of its body...
constexpr qint64 kStreamIdleTimeoutMs = 60'000;
// ...and last this long in all.
constexpr qint64 kStreamResourceTimeoutMs = 600'000;
// Stream bodies are read this much at a time, and Qt buffers no more than a
// few such pieces unread, so memory stays bounded whatever the server sends.
constexpr qint64 kStreamReadChunk = 64 * 1024;
constexpr qint64 kStreamReadBuffer = 1024 * 1024;
// Whole answers: long transcripts and conversation histories fit.
constexpr qint64 kMaxResponseBytes = qint64(32) * 1024 * 1024;

QString lastPathComponent(const QUrl& url)
{
    const QString path = url.path();
    const QString last = path.section(u'/', -1);
    return last.isEmpty() ? path : last;
}

// Wakes the stream reader whenever its reply has news.
class ReplyWaker : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woke();
};

bool hasHeaders(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

UrlError connectionLost(const QUrl& url) { return UrlError(UrlError::networkConnectionLost, QString(), url); }

} // namespace

const QLoggingCategory& aiClientLog()
{
    static const QByteArray name = (Log::subsystem() + QStringLiteral(".AIClient")).toUtf8();
    static const QLoggingCategory category(name.constData(), QtInfoMsg);
    return category;
}

CoreAIService::CoreAIService(QObject* parent)
    : CoreAIService(Options(), parent)
{
}

CoreAIService::CoreAIService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_network(options.network ? options.network : new QNetworkAccessManager(this))
    , m_streamNetwork(options.streamNetwork ? options.streamNetwork : new QNetworkAccessManager(this))
{
}

CoreAIService::~CoreAIService() = default;

CoreAIService& CoreAIService::shared()
{
    static CoreAIService* instance = new CoreAIService();
    return *instance;
}

QString CoreAIService::baseURL() const { return baseURLProvider ? baseURLProvider() : builtInApiBaseUrl(); }

std::optional<QString> CoreAIService::currentToken() const
{
    if (accessTokenProvider) {
        if (auto token = accessTokenProvider())
            return token;
    }
    return AuthClient::accessToken();
}

void CoreAIService::authorize(HttpRequest& request) const
{
    const auto token = currentToken();
    if (!token)
        throw CoreAIError::notAuthenticated();
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
}

HttpRequest CoreAIService::buildRequest(const QByteArray& method, const QUrl& url,
    const std::optional<QByteArray>& body, std::optional<int> timeoutSeconds) const
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeoutMs = qint64(kRequestTimeoutSeconds) * 1000;
    request.maxResponseBytes = kMaxResponseBytes;
    if (method == "POST") {
        request.setHeader("Content-Type", "application/json");
        if (timeoutSeconds)
            request.timeoutMs = qint64(*timeoutSeconds) * 1000;
        request.body = body;
    }
    authorize(request);
    return request;
}

QCoro::Task<> CoreAIService::refreshAccessToken()
{
    if (tokenRefresher) {
        co_await tokenRefresher();
        co_return;
    }
    AuthClient& holder = m_options.tokenHolder ? *m_options.tokenHolder : AuthClient::shared();
    co_await holder.refreshToken();
}

QCoro::Task<QByteArray> CoreAIService::request(
    QByteArray method, QUrl url, std::optional<QByteArray> body, std::optional<int> timeoutSeconds)
{
    const HttpRequest first = buildRequest(method, url, body, timeoutSeconds);
    qCDebug(aiClientLog(), "AI: %s %s", method.constData(), qUtf8Printable(url.toString(QUrl::FullyEncoded)));
    const HttpResponse response = co_await sendHttp(*m_network, first, m_clock);
    qCDebug(aiClientLog(), "AI: %s %s -> %d", method.constData(), qUtf8Printable(lastPathComponent(url)),
        response.statusCode);
    if (response.statusCode == 401) {
        qCDebug(aiClientLog(), "AI: 401 -> refreshing token");
        co_await refreshAccessToken();
        // Built again so the new token is used; a second 401 is final.
        const HttpRequest second = buildRequest(method, url, body, timeoutSeconds);
        const HttpResponse repeated = co_await sendHttp(*m_network, second, m_clock);
        validate(repeated, url, nullptr);
        co_return repeated.body;
    }
    validate(response, url, &response.body);
    co_return response.body;
}

QCoro::Task<QByteArray> CoreAIService::getJSON(QUrl url)
{
    co_return co_await request("GET", std::move(url), std::nullopt, std::nullopt);
}

QCoro::Task<QByteArray> CoreAIService::postJSON(
    QUrl url, std::optional<QByteArray> body, std::optional<int> timeoutSeconds)
{
    co_return co_await request("POST", std::move(url), std::move(body), timeoutSeconds);
}

void CoreAIService::validate(const HttpResponse& response, const QUrl& requestUrl, const QByteArray* body) const
{
    if (response.isHttp() && response.statusCode >= 200 && response.statusCode <= 299)
        return;
    QString urlText = requestUrl.isValid() && !requestUrl.isEmpty() ? requestUrl.toString(QUrl::FullyEncoded)
        : response.url.isValid() && !response.url.isEmpty()         ? response.url.toString(QUrl::FullyEncoded)
                                                                    : QStringLiteral("unknown");
    if (response.isHttp()) {
        QString excerpt;
        if (body)
            excerpt = decodeUtf8(*body).value_or(QString()).left(500);
        qCDebug(aiClientLog(), "AI ERROR: HTTP %d for %s body=%s", response.statusCode, qUtf8Printable(urlText),
            qUtf8Printable(excerpt));
        throw CoreAIError::httpError(response.statusCode);
    }
    qCDebug(aiClientLog(), "AI ERROR: invalid response (not HTTP) for %s", qUtf8Printable(urlText));
    throw CoreAIError::invalidResponse();
}

namespace {

// Hands one line to the channel; true when the stream is over.
bool handleStreamLine(const QByteArray& line, AIStreamChannel& channel)
{
    if (line.startsWith("data: "))
        qCDebug(aiClientLog(), "AI SSE line (%lld bytes)", qint64(line.size()));
    const auto event = AIStreamEvent::parse(line);
    if (!event)
        return false;
    switch (event->kind) {
    case AIStreamEvent::Kind::catchup:
    case AIStreamEvent::Kind::chunk:
        qCDebug(aiClientLog(), "AI SSE %s (%lld chars)",
            event->kind == AIStreamEvent::Kind::catchup ? "catchup" : "chunk", qint64(event->text.size()));
        break;
    case AIStreamEvent::Kind::error:
        qCDebug(aiClientLog(), "AI SSE ERROR: %s", qUtf8Printable(event->text));
        break;
    case AIStreamEvent::Kind::done:
        qCDebug(aiClientLog(), "AI SSE: done");
        break;
    case AIStreamEvent::Kind::meta:
        break;
    }
    channel.yield(*event);
    if (event->kind == AIStreamEvent::Kind::error || event->kind == AIStreamEvent::Kind::done) {
        channel.finish();
        return true;
    }
    return false;
}

} // namespace

QCoro::Task<> CoreAIService::readEventStream(QString urlText, std::shared_ptr<AIStreamChannel> channel)
{
    const auto token = currentToken();
    if (!token)
        throw CoreAIError::notAuthenticated();
    const QUrl url = aipaths::url(urlText);
    HttpRequest request;
    request.url = url;
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    request.timeoutMs = 0; // the reader keeps its own idle and overall limits
    request.maxResponseBytes = 0; // and bounds each line it reads
    qCDebug(aiClientLog(), "AI: SSE %s", qUtf8Printable(url.toString(QUrl::FullyEncoded)));

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        startHttp(*m_streamNetwork, request, m_clock), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* reply = owned.get();
    reply->setReadBufferSize(kStreamReadBuffer);
    ReplyWaker waker;
    connect(reply, &QNetworkReply::metaDataChanged, &waker, &ReplyWaker::woke);
    connect(reply, &QNetworkReply::readyRead, &waker, &ReplyWaker::woke);
    connect(reply, &QNetworkReply::finished, &waker, &ReplyWaker::woke);
    // The consumer going away closes the connection at once.
    connect(channel.get(), &AIStreamChannel::cancelled, reply, &QNetworkReply::abort);

    Clock& clock = m_clock;
    const auto timeOut = [reply] { abortAsTimedOut(reply); };
    Clock::TimerId idleTimer = clock.schedule(kStreamIdleTimeoutMs, reply, timeOut);
    const Clock::TimerId overallTimer = clock.schedule(kStreamResourceTimeoutMs, reply, timeOut);
    struct TimerGuard {
        Clock& clock;
        Clock::TimerId& idle;
        Clock::TimerId overall;
        ~TimerGuard()
        {
            clock.cancel(idle);
            clock.cancel(overall);
        }
    } timers { clock, idleTimer, overallTimer };

    while (!hasHeaders(reply) && !reply->isFinished())
        co_await NextEmission(&waker, &ReplyWaker::woke);
    if (channel->isCancelled()) {
        channel->finish();
        co_return;
    }
    if (!hasHeaders(reply)) {
        if (auto error = transportError(reply))
            std::rethrow_exception(error);
    }
    const HttpResponse head = responseHead(reply);
    qCDebug(aiClientLog(), "AI: SSE %s -> %d", qUtf8Printable(lastPathComponent(url)), head.statusCode);
    // No refresh and no retry on a stream.
    validate(head, url, nullptr);

    LineReader lines;
    for (;;) {
        while (reply->bytesAvailable() > 0) {
            lines.append(reply->read(kStreamReadChunk));
            clock.cancel(idleTimer);
            idleTimer = clock.schedule(kStreamIdleTimeoutMs, reply, timeOut);
            while (const std::optional<QByteArray> line = lines.nextLine()) {
                if (channel->isCancelled()) {
                    channel->finish();
                    co_return;
                }
                if (handleStreamLine(*line, *channel)) {
                    // Nothing after the last event is read: let the connection go.
                    reply->abort();
                    co_return;
                }
            }
            if (lines.overflowed()) {
                qCWarning(aiClientLog(), "AI SSE: a line passed %lld bytes; the stream is closed",
                    qint64(LineReader::defaultMaxLineLength));
                reply->abort();
                throw CoreAIError::invalidResponse();
            }
        }
        if (channel->isCancelled()) {
            channel->finish();
            co_return;
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        co_await NextEmission(&waker, &ReplyWaker::woke);
    }
    // A transfer that broke off ends the stream with its error, after the
    // events read so far.
    if (auto error = transportError(reply))
        std::rethrow_exception(error);
    if (const std::optional<QByteArray> last = lines.takeRest()) {
        if (handleStreamLine(*last, *channel))
            co_return;
    }
    // A finished result always ends with its done or error event: a body that
    // stops before it is a cut stream, whatever the transfer said. (Qt's
    // HTTP/1 client reports a chunked answer cut by a closed connection as
    // complete now and then, and may first have sent the request again.)
    qCWarning(aiClientLog(), "AI SSE: %s ended without its closing event; the stream fails",
        qUtf8Printable(lastPathComponent(url)));
    throw connectionLost(url);
}

QCoro::Task<> CoreAIService::runStream(std::shared_ptr<AIStreamChannel> channel, QString urlText)
{
    try {
        co_await readEventStream(urlText, channel);
    } catch (...) {
        channel->finish(std::current_exception());
    }
}

AIEventStream CoreAIService::eventStream(const QString& urlText)
{
    auto channel = std::make_shared<AIStreamChannel>();
    runStream(channel, urlText);
    return AIEventStream(channel);
}

} // namespace corvane

#include "CoreAIService.moc"
