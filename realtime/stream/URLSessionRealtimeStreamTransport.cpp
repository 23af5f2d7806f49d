/*
 * Turns the signals of one QWebSocket into awaitable operations. Incoming messages go into a queue
 * that receive drains, while a receive or write that must wait parks itself in its own slot until
 * a signal handler resumes it. The first failure is kept and ends the parked operations as well as
 * later ones. Resuming runs the waiting code at once, and that code may destroy the transport, so
 * members are used after a resume only once m_alive has been checked.
 */
#include "realtime/stream/URLSessionRealtimeStreamTransport.h"

#include <QRegularExpression>
#include <QWebSocket>

namespace corvane {

namespace {

using TransportCase = URLSessionRealtimeStreamTransport::TransportError::Case;

std::exception_ptr transportUnavailableError()
{
    return std::make_exception_ptr(URLSessionRealtimeStreamTransport::TransportError(TransportCase::unavailable));
}

} // namespace

URLSessionRealtimeStreamTransport::URLSessionRealtimeStreamTransport(Clock* clock)
    : m_clock(clock ? *clock : Clock::system())
{
}

URLSessionRealtimeStreamTransport::~URLSessionRealtimeStreamTransport()
{
    *m_alive = false;
    if (m_socket) {
        QWebSocket* socket = m_socket.release();
        // Disconnecting comes before abort, since signals raised by abort would otherwise call
        // handlers on a transport that is being destroyed.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        // Possibly inside one of its own signals.
        socket->deleteLater();
    }
}

// For the text quoted below the result is 401; without a match there is no status.
std::optional<qint64> URLSessionRealtimeStreamTransport::handshakeStatus(const QString& errorText)
{
    // Qt words a refused upgrade as "... status code: 401 (Unauthorized)".
    static const QRegularExpression pattern(
        QStringLiteral("status code:? *(\\d{3})"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

QCoro::Task<> URLSessionRealtimeStreamTransport::connect(QNetworkRequest request)
{
    // m_socket stays set after a failure, so a transport that failed cannot connect again either.
    if (m_socket || m_closed)
        throw TransportError(TransportCase::unavailable);
    m_socket = std::make_unique<QWebSocket>();
    QWebSocket* socket = m_socket.get();
    socket->setMaxAllowedIncomingMessageSize(quint64(maximumMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maximumMessageBytes));
    if (m_sslConfiguration)
        socket->setSslConfiguration(*m_sslConfiguration);

    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) {
        // The message is queued before the resume because receive looks at the queue again as soon
        // as it wakes.
        m_incoming.push_back({ text, false });
        resumeWaiting(m_receiving, nullptr);
    });
    // The payload is dropped but its place in the queue is kept, so receive reports it in order,
    // after the texts that came before it.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray&) {
        m_incoming.push_back({ {}, true });
        resumeWaiting(m_receiving, nullptr);
    });
    QObject::connect(socket, &QWebSocket::connected, socket, [this] { m_wasConnected = true; });
    QObject::connect(socket, &QWebSocket::aboutToClose, socket, [this] {
        // Only the peer's close frame starts a close we did not ask for:
        // then the socket's close code is the peer's (Qt reports 1000 for a
        // connection that merely dropped).
        if (!m_closed && m_wasConnected)
            m_peerClosed = true;
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
        [this, socket](QAbstractSocket::SocketError code) {
            // Kept for failureContext, which reads the HTTP status from it. It is stored before
            // failWith, as that call may end the transport.
            if (!m_wasConnected && m_handshakeError.isEmpty())
                m_handshakeError = socket->errorString();
            failWith(std::make_exception_ptr(SocketError(code, socket->errorString())));
        });
    // After an earlier error this changes nothing, since failWith keeps the first one.
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] {
        failWith(std::make_exception_ptr(
            SocketError(QAbstractSocket::RemoteHostClosedError, QStringLiteral("The connection closed."))));
    });
    QObject::connect(socket, &QWebSocket::bytesWritten, socket, [this](qint64) { settleSend(); });

    // Neither the opening handshake nor the connection may last forever.
    const std::weak_ptr<bool> alive = m_alive;
    // `alive` is tested first, because the timer can fire when `this` is already gone.
    m_clock.schedule(handshakeTimeoutMilliseconds, socket, [this, socket, alive] {
        if (alive.expired() || m_wasConnected || m_closed)
            return;
        failWith(std::make_exception_ptr(
            SocketError(QAbstractSocket::SocketTimeoutError, QStringLiteral("The opening handshake timed out."))));
        // Uses the captured pointer rather than m_socket: failWith may have led to the transport's
        // destruction, which only defers deleting the socket.
        socket->abort();
    });
    // This limit runs from connect, so the handshake counts towards it.
    m_clock.schedule(connectionLimitMilliseconds, socket, [this, socket, alive] {
        if (alive.expired() || m_closed)
            return;
        failWith(std::make_exception_ptr(
            SocketError(QAbstractSocket::SocketTimeoutError, QStringLiteral("The connection lasted too long."))));
        socket->abort();
    });
    // Only starts the handshake. A refusal or timeout reaches the caller through a later or
    // waiting receive, and a write before the connection is open throws.
    socket->open(request);
    co_return;
}

void URLSessionRealtimeStreamTransport::failWith(std::exception_ptr error)
{
    if (!m_failure)
        m_failure = std::move(error);
    // A resumed operation may end the transport's last user: nothing of the
    // transport is touched after a resume.
    const std::weak_ptr<bool> alive = m_alive;
    // A local copy, so that the second resume does not depend on a member.
    const std::exception_ptr failure = m_failure;
    if (m_sending)
        resumeWaiting(m_sending, failure);
    if (!alive.expired() && m_receiving)
        resumeWaiting(m_receiving, failure);
}

void URLSessionRealtimeStreamTransport::resumeWaiting(Suspension*& slot, std::exception_ptr error)
{
    // The slot is emptied before resuming, because the resumed operation may wait in it again
    // straight away.
    Suspension* waiting = std::exchange(slot, nullptr);
    if (!waiting)
        return;
    waiting->error = std::move(error);
    waiting->handle.resume();
}

// Runs on every bytesWritten, but only the one that leaves nothing pending ends the send. A
// finished send means the system has the bytes, not that the server received them.
void URLSessionRealtimeStreamTransport::settleSend()
{
    if (m_sending && m_socket && m_socket->bytesToWrite() == 0)
        resumeWaiting(m_sending, nullptr);
}

QCoro::Task<QString> URLSessionRealtimeStreamTransport::receive()
{
    if (!m_socket || m_closed)
        throw TransportError(TransportCase::unavailable);
    // Queued messages come before a failure: if two texts arrive and the connection then drops,
    // two calls return them and the third throws.
    while (m_incoming.empty()) {
        if (m_failure)
            std::rethrow_exception(m_failure);
        // Only one receive may wait at a time; a second would overwrite the first one's slot.
        if (m_receiving)
            throw TransportError(TransportCase::unavailable);
        const std::weak_ptr<bool> alive = m_alive;
        const std::exception_ptr error = co_await SuspensionAwaiter { m_receiving };
        // Checked before the loop reads the queue again, as the queue belongs to the transport.
        if (alive.expired())
            std::rethrow_exception(transportUnavailableError());
        if (error)
            std::rethrow_exception(error);
    }
    Incoming next = std::move(m_incoming.front());
    m_incoming.pop_front();
    // The entry is already removed, so the next receive continues with the message after it.
    if (next.binary)
        throw TransportError(TransportCase::binaryEvent);
    co_return next.text;
}

QCoro::Task<> URLSessionRealtimeStreamTransport::write(QByteArray bytes, bool binary)
{
    // Writes are not queued. Audio and control messages share one slot, so a control message
    // issued while audio is still pending is refused; the caller must await each write.
    if (!m_socket || m_closed || m_sending)
        throw TransportError(TransportCase::unavailable);
    // Comes before the state check so that the caller sees the original cause instead of a general
    // "not open" error.
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        throw SocketError(QAbstractSocket::OperationError, QStringLiteral("The connection is not open."));
    if (binary)
        m_socket->sendBinaryMessage(bytes);
    else
        m_socket->sendTextMessage(QString::fromUtf8(bytes));
    // Done once the socket has handed everything to the system.
    if (m_socket->bytesToWrite() == 0)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    const std::exception_ptr error = co_await SuspensionAwaiter { m_sending };
    if (alive.expired())
        std::rethrow_exception(transportUnavailableError());
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> URLSessionRealtimeStreamTransport::send(QByteArray bytes) { return write(std::move(bytes), true); }

QCoro::Task<> URLSessionRealtimeStreamTransport::sendControl(RealtimeStreamControl control)
{
    return write(realtimeControlText(control), false);
}

QCoro::Task<RealtimeTransportFailureContext> URLSessionRealtimeStreamTransport::failureContext()
{
    // Read before closing: a closed transport tells nothing.
    if (!m_socket || m_closed)
        co_return RealtimeTransportFailureContext {};
    // Stays absent unless the peer started the close, so a dropped connection is not reported as a
    // normal 1000.
    std::optional<qint64> closeCode;
    if (m_peerClosed)
        closeCode = qint64(m_socket->closeCode());
    // make drops values out of range, so a handshake status of 302 is left out.
    co_return RealtimeTransportFailureContext::make(handshakeStatus(m_handshakeError), closeCode);
}

QCoro::Task<> URLSessionRealtimeStreamTransport::close()
{
    if (m_closed)
        co_return;
    // Set before the socket closes, so that the aboutToClose handler does not take our own close
    // for the peer's. It also makes a later connect fail, even if none was made before.
    m_closed = true;
    if (m_socket) {
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        // Whatever still waits ends with the closed transport's error.
        failWith(transportUnavailableError());
    }
}

} // namespace corvane
