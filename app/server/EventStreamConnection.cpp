/*
 * Opens an event stream as a long-running GET and turns its bytes into lines for a coroutine to
 * pull. The transfer starts in the constructor; `open` waits for the headers and `nextLine` feeds
 * the line reader from the reply. Both sleep on one waker signal and look at the reply's state
 * again after each wake.
 */
#include "app/server/EventStreamConnection.h"

#include "app/server/HTTPClient.h"
#include "core/async/Clock.h"
#include "core/async/NextEmission.h"
#include "core/transcription-types/APIError.h"
#include "platform/network/UrlError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace corvane {

HttpRequest eventStreamRequest(const HTTPClient& client, const QString& path)
{
    const QUrl url(HTTPClient::baseURL() + path, QUrl::StrictMode);
    if (!url.isValid())
        throw APIError::invalidParameters(QStringLiteral("Invalid SSE URL"));
    const std::optional<QString>& token = client.accessToken();
    if (!token)
        throw APIError::notAuthenticated();
    HttpRequest request;
    request.url = url;
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

namespace {

constexpr qint64 kReadChunk = 64 * 1024;

// Qt leaves this attribute invalid until a status line has arrived.
bool hasHeaders(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

} // namespace

// Joins three signals of the reply into one, so that a coroutine can wait for whichever comes
// first.
class EventStreamWaker : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void woke();
};

// The waker is the receiver of the reply's signals, so destroying it ends those connections even
// though `deleteLater` keeps the reply alive a little longer.
EventStreamConnection::EventStreamConnection(QNetworkAccessManager& network, HttpRequest request, Clock& clock,
    std::optional<qint64> idleTimeoutMs, const StreamChannelSignals& channel)
    : m_clock(clock)
    , m_idleTimeoutMs(idleTimeoutMs)
    , m_waker(std::make_unique<EventStreamWaker>())
    , m_reply(nullptr, [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    })
{
    // The reader bounds each line; the idle limit replaces a whole-exchange one.
    request.timeoutMs = 0;
    request.maxResponseBytes = 0;
    m_reply.reset(startHttp(network, request, clock));
    QNetworkReply* reply = m_reply.get();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, m_waker.get(), &EventStreamWaker::woke);
    QObject::connect(reply, &QNetworkReply::readyRead, m_waker.get(), &EventStreamWaker::woke);
    QObject::connect(reply, &QNetworkReply::finished, m_waker.get(), &EventStreamWaker::woke);
    QObject::connect(&channel, &StreamChannelSignals::cancelled, reply, &QNetworkReply::abort);
    restartIdleTimer();
}

EventStreamConnection::~EventStreamConnection()
{
    // Without an idle limit the clock is left alone once the transfer starts:
    // a stream read to its end may outlive the clock that opened it.
    if (m_idleTimer)
        m_clock.cancel(m_idleTimer);
    close();
}

void EventStreamConnection::restartIdleTimer()
{
    if (!m_idleTimeoutMs)
        return;
    if (m_idleTimer)
        m_clock.cancel(m_idleTimer);
    // The reply goes in as a plain pointer, so the callback does not depend on this object's
    // address.
    QNetworkReply* reply = m_reply.get();
    m_idleTimer = m_clock.schedule(*m_idleTimeoutMs, reply, [reply] { abortAsTimedOut(reply); });
}

void EventStreamConnection::close()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

QCoro::Task<HttpResponse> EventStreamConnection::open()
{
    QNetworkReply* reply = m_reply.get();
    while (!hasHeaders(reply) && !reply->isFinished())
        co_await NextEmission(m_waker.get(), &EventStreamWaker::woke);
    // Finished without headers means the connection failed early. With headers the head is
    // returned whatever its status code, and a later failure is left for `nextLine` to throw.
    if (!hasHeaders(reply)) {
        if (auto error = transportError(reply))
            std::rethrow_exception(error);
    }
    co_return responseHead(reply);
}

// The order of the checks matters: buffered lines go out first, then waiting bytes are read, and
// only then does the end count. Data that came in before a failure is thus delivered before the
// error is thrown.
QCoro::Task<std::optional<QString>> EventStreamConnection::nextLine()
{
    QNetworkReply* reply = m_reply.get();
    for (;;) {
        if (std::optional<QString> line = m_lines.nextLine())
            co_return line;
        if (m_lines.overflowed()) {
            close();
            throw UrlError(UrlError::dataLengthExceedsMaximum,
                QStringLiteral("A line of the event stream is longer than %1 characters.")
                    .arg(LineReader::defaultMaxLineLength),
                reply->url());
        }
        if (reply->bytesAvailable() > 0) {
            // One chunk per round, so complete lines are handed out before more is taken from the
            // reply.
            m_lines.append(reply->read(kReadChunk));
            restartIdleTimer();
            continue;
        }
        if (reply->isFinished()) {
            if (auto error = transportError(reply))
                std::rethrow_exception(error);
            // The end takes two calls: the first hands over what is left without a line break, the
            // next returns nothing.
            if (m_ended)
                co_return std::nullopt;
            m_ended = true;
            co_return m_lines.takeRest();
        }
        // Nothing suspends between the checks above and this wait, so on the one thread no signal
        // slips in between.
        co_await NextEmission(m_waker.get(), &EventStreamWaker::woke);
    }
}

} // namespace corvane

#include "EventStreamConnection.moc"
