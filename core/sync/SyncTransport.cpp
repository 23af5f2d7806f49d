/*
 * Sends sync requests to the server and hands back the answer, decoded or as text. Rounds sent by
 * sendSyncRequest and sendPullRequest go through syncAnswerBody, which looks up the watermark,
 * runs the receiving ticker and logs failed answers; postSyncChunk takes its watermark from the
 * caller and does neither of the other two. Both ways end in exchange, where the round's
 * cancellation becomes a URL error. A 401 leads to one token refresh and one resend, and other
 * statuses outside 200 to 299 are thrown as server errors.
 */
#include "core/account/AuthClient.h"
#include "core/account/AuthClientError.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/Log.h"
#include "core/util/ResponseDiagnostics.h"
#include "core/util/UuidString.h"
#include "platform/network/UrlError.h"

namespace corvane {

namespace {

// A full pull of a large library is one answer; anything far beyond that is
// not a sync answer.
constexpr qint64 kMaxSyncResponseBytes = qint64(256) * 1024 * 1024;

bool isSuccess(int status) { return status >= 200 && status <= 299; }

QString watermarkText(const std::optional<QDateTime>& watermark)
{
    if (!watermark)
        return QStringLiteral("nil");
    // The fixed +0000 is true only because the time is converted to UTC first. This text is for
    // the log; the request carries the date itself.
    return watermark->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// Logs the status and what the body looked like: the body itself may echo
// note text back.
void logFailedAnswer(const char* format, const HttpResponse& response)
{
    // The format has to take a long and then a string, in that order, since the arguments are
    // fixed here.
    qCCritical(Log::api(), format, long(response.statusCode),
        qUtf8Printable(ResponseDiagnostics::summarize(response.body).text()));
}

AuthClientError serverErrorFor(const HttpResponse& response)
{
    return AuthClientError::serverError(response.statusCode, AuthClientError::responseText(response.body));
}

// Stops the receiving ticker however the request ends.
class TickerStop {
public:
    explicit TickerStop(SyncClient* client)
        : m_client(client)
    {
    }
    ~TickerStop()
    {
        if (m_client)
            m_client->stopReceivingTicker();
    }
    // A copy would stop the ticker when it went out of scope, while the request was still running.
    TickerStop(const TickerStop&) = delete;
    TickerStop& operator=(const TickerStop&) = delete;

private:
    // Becomes null if the client is destroyed while the request is suspended, and the destructor
    // then has nothing to call.
    QPointer<SyncClient> m_client;
};

} // namespace

QString SyncClient::syncRequestPath(const SyncTarget& target)
{
    if (target.isPersonal())
        return QStringLiteral("/notes/sync");
    return QStringLiteral("/workspaces/") + uuidString(*target.workspaceId()) + QStringLiteral("/notes/sync");
}

QUrl SyncClient::syncRequestURL(const QString& baseURL, const SyncTarget& target)
{
    // The path is joined as text, so a path in the base URL stays in front of it. Strict parsing
    // leaves malformed input invalid instead of correcting it, which makeSyncRequest relies on.
    return QUrl(baseURL + syncRequestPath(target), QUrl::StrictMode);
}

HttpRequest SyncClient::makeSyncRequest(
    const QString& accessToken, const SyncRequest& body, const SyncTarget& target) const
{
    HttpRequest request;
    request.url = syncRequestURL(baseURL(), target);
    // An empty base URL would leave just "/notes/sync", which is a valid relative URL, so the host
    // has to be tested as well. The throw comes before anything is sent.
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw UrlError(UrlError::badURL, {}, request.url);
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.timeoutMs = syncRequestTimeoutMs;
    request.maxResponseBytes = kMaxSyncResponseBytes;
    request.body = body.encode();
    return request;
}

QCoro::Task<HttpResponse> SyncClient::exchange(HttpRequest request, HttpBodyConsumer consume)
{
    // A request the round's cancellation stops reads as a cancelled URL
    // load, as the round's failure handling tells it from a cancelled pause.
    bool cancelled = false;
    HttpResponse response;
    try {
        // Without a consumer the body arrives whole in the response; with one, it is passed on in
        // pieces. Only CancellationError is translated below, and other failures pass through
        // unchanged.
        QCoro::Task<HttpResponse> sending = consume
            ? sendHttpStreaming(
                *m_network, std::move(request), std::move(consume), pullReadBufferBytes, *m_clock, m_roundCancellation)
            : sendHttp(*m_network, std::move(request), *m_clock, m_roundCancellation);
        response = co_await sending;
    } catch (const CancellationError&) {
        cancelled = true;
    }
    if (cancelled)
        throw UrlError(UrlError::cancelled);
    co_return response;
}

QCoro::Task<> SyncClient::refreshAccessToken()
{
    // An installed refresher takes the place of the shared AuthClient. Neither way returns a
    // token, so callers must read currentAccessToken again afterwards.
    if (m_tokenRefresher) {
        // A copy: the refresher may install a new one while it runs.
        const TokenRefresher refresher = m_tokenRefresher;
        QCoro::Task<> refreshing = refresher();
        co_await refreshing;
        co_return;
    }
    QCoro::Task<> refreshing = AuthClient::shared().refreshToken();
    co_await refreshing;
}

QCoro::Task<HttpResponse> SyncClient::postSyncRequest(QString accessToken, QList<SyncNoteChangeRequest> changes,
    QList<SyncFolderChangeRequest> folderChanges, SyncTarget target, std::optional<QDateTime> watermark,
    HttpBodyConsumer consume)
{
    // The parameters are taken by value so that the coroutine's own frame holds them while it is
    // suspended; references to a caller's temporaries could dangle.
    SyncRequest body;
    body.lastSyncTimestamp = watermark;
    body.changes = std::move(changes);
    body.folderChanges = std::move(folderChanges);
    HttpRequest request = makeSyncRequest(accessToken, body, target);
    qCInfo(Log::api(), "SyncClient: POST %s (lastSync=%s, %ld notes, %ld folders)",
        qUtf8Printable(syncRequestPath(target)), qUtf8Printable(watermarkText(watermark)), long(body.changes.size()),
        long(body.folderChanges.size()));
    QCoro::Task<HttpResponse> sending = exchange(std::move(request), std::move(consume));
    HttpResponse response = co_await sending;
    // Only an answer that is not HTTP throws here. A 401 or 500 is returned as usual, for
    // syncAnswerBody to judge.
    if (!response.isHttp())
        throw AuthClientError(AuthClientError::Case::invalidResponse);
    co_return response;
}

QCoro::Task<SyncResponse> SyncClient::postSyncChunk(std::optional<QDateTime> watermark,
    QList<SyncNoteChangeRequest> changes, QList<SyncFolderChangeRequest> folderChanges, SyncTarget target)
{
    const auto token = currentAccessToken();
    if (!token)
        throw AuthClientError(AuthClientError::Case::noAccessToken);
    SyncRequest body;
    body.lastSyncTimestamp = watermark;
    body.changes = std::move(changes);
    body.folderChanges = std::move(folderChanges);
    HttpRequest request = makeSyncRequest(*token, body, target);

    // Passes a copy, because a 401 sends the same request again with a new Authorization header
    // and the body already encoded.
    QCoro::Task<HttpResponse> sending = exchange(request);
    HttpResponse response = co_await sending;
    if (!response.isHttp())
        throw AuthClientError(AuthClientError::Case::invalidResponse);
    if (response.statusCode == 401) {
        QCoro::Task<> refreshing = refreshAccessToken();
        co_await refreshing;
        const auto renewed = currentAccessToken();
        if (!renewed)
            throw AuthClientError(AuthClientError::Case::noAccessToken);
        request.setHeader("Authorization", "Bearer " + renewed->toUtf8());
        QCoro::Task<HttpResponse> resending = exchange(request);
        HttpResponse repeated = co_await resending;
        if (isSuccess(repeated.statusCode))
            co_return decodeSyncResponse(repeated.body);
        // A second 401 ends here as a server error, not in another refresh. An answer that is not
        // HTTP is reported with status 0.
        throw AuthClientError::serverError(
            repeated.isHttp() ? repeated.statusCode : 0, AuthClientError::responseText(repeated.body));
    }
    if (isSuccess(response.statusCode))
        co_return decodeSyncResponse(response.body);
    throw serverErrorFor(response);
}

SyncResponse SyncClient::decodeSyncResponse(const QByteArray& body)
{
    try {
        return SyncResponse::decode(body);
    } catch (const DecodingError& error) {
        // The raw body travels with the error, so whoever handles it can see what failed to
        // decode.
        throw SyncDecodeError(error, body);
    }
}

QCoro::Task<QByteArray> SyncClient::syncAnswerBody(QList<SyncNoteChangeRequest> changes,
    QList<SyncFolderChangeRequest> folderChanges, SyncTarget target, HttpBodyConsumer consume)
{
    const auto token = currentAccessToken();
    if (!token)
        throw AuthClientError(AuthClientError::Case::noAccessToken);
    // Read once and used for both attempts, so the resend after a refresh asks from the same point
    // even if the stored value changes meanwhile.
    const auto watermark = lastSyncTimestampForTarget(target);
    startReceivingTicker();
    // Comes after the token check, so a missing token never starts the ticker. From here each exit
    // stops it, thrown errors included, and it keeps running through a refresh and resend.
    const TickerStop tickerStop(this);

    // The changes and the consumer are copied, not moved, since a 401 needs them again below.
    QCoro::Task<HttpResponse> sending = postSyncRequest(*token, changes, folderChanges, target, watermark, consume);
    HttpResponse response = co_await sending;
    if (isSuccess(response.statusCode))
        co_return std::move(response.body);
    if (response.statusCode != 401) {
        logFailedAnswer("SyncClient: sync failed %ld: %s", response);
        throw serverErrorFor(response);
    }

    qCInfo(Log::api(), "SyncClient: 401 received, refreshing access token...");
    QCoro::Task<> refreshing = refreshAccessToken();
    co_await refreshing;
    const auto renewed = currentAccessToken();
    if (!renewed)
        throw AuthClientError(AuthClientError::Case::noAccessToken);
    QCoro::Task<HttpResponse> resending
        = postSyncRequest(*renewed, changes, folderChanges, target, watermark, std::move(consume));
    HttpResponse repeated = co_await resending;
    if (isSuccess(repeated.statusCode))
        co_return std::move(repeated.body);
    logFailedAnswer("SyncClient: sync failed after token refresh %ld: %s", repeated);
    throw serverErrorFor(repeated);
}

QCoro::Task<SyncResponse> SyncClient::sendSyncRequest(
    QList<SyncNoteChangeRequest> changes, QList<SyncFolderChangeRequest> folderChanges, SyncTarget target)
{
    QCoro::Task<QByteArray> answering = syncAnswerBody(std::move(changes), std::move(folderChanges), target);
    // The ticker has already stopped when decoding begins: syncAnswerBody destroys its locals
    // before it hands over the body.
    const QByteArray body = co_await answering;
    co_return decodeSyncResponse(body);
}

QCoro::Task<SyncAnswerText> SyncClient::sendPullRequest(SyncTarget target, QString spillFolder)
{
    // Read as it comes: the answer of a large library is never held whole.
    auto reader = std::make_shared<SyncAnswerText::Reader>(spillFolder);
    QCoro::Task<QByteArray> answering
        = syncAnswerBody({}, {}, target, [reader](QByteArrayView bytes) { reader->append(bytes); });
    std::optional<DecodingError> failure;
    try {
        // The returned body is ignored, as the text is taken from the reader. Server and
        // cancellation errors are not caught here and reach the caller as they are.
        co_await answering;
        co_return reader->finish();
    } catch (const DecodingError& error) {
        failure = error;
    }
    // Carries just the opening and the byte count, where decodeSyncResponse can attach the whole
    // body.
    throw SyncDecodeError(*failure, reader->opening(), reader->byteCount());
}

QCoro::Task<> SyncClient::clearProgressAfterDelay()
{
    const QPointer<SyncClient> self(this);
    QCoro::Task<> waiting = m_clock->sleep(2000);
    co_await waiting;
    // The client may be gone after the pause, so it is reached only through the guarded pointer,
    // never through this.
    if (self)
        self->setSyncProgress(std::nullopt);
}

} // namespace corvane
