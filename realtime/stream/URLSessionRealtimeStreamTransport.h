#pragma once

#include "core/async/Clock.h"
#include "realtime/stream/RealtimeStreamTransport.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

class QWebSocket;

namespace corvane {

// The live stream's websocket. One transport serves one connection; once
// closed it refuses everything. It is created anywhere but used only on its
// client's thread, where `connect` makes the socket.
class URLSessionRealtimeStreamTransport final : public RealtimeStreamTransport {
public:
    class TransportError : public std::exception {
    public:
        enum class Case { unavailable, binaryEvent };
        explicit TransportError(Case c)
            : m_case(c)
        {
        }
        Case kind() const { return m_case; }
        const char* what() const noexcept override
        {
            return m_case == Case::unavailable ? "unavailable" : "binaryEvent";
        }
        friend bool operator==(const TransportError& a, const TransportError& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    // The socket's own failure, passed on unclassified.
    class SocketError : public std::exception {
    public:
        SocketError(QAbstractSocket::SocketError code, QString message)
            : m_code(code)
            , m_message(std::move(message))
            , m_what(m_message.toUtf8())
        {
        }
        QAbstractSocket::SocketError code() const { return m_code; }
        const QString& message() const { return m_message; }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QAbstractSocket::SocketError m_code;
        QString m_message;
        QByteArray m_what;
    };

    static constexpr qint64 handshakeTimeoutMilliseconds = 15000;
    static constexpr qint64 connectionLimitMilliseconds = 3700000;
    static constexpr qint64 maximumMessageBytes = 1048576;

    explicit URLSessionRealtimeStreamTransport(Clock* clock = nullptr);
    ~URLSessionRealtimeStreamTransport() override;

    // The TLS settings of the connection, for a server with its own
    // authority (tests); the system's otherwise. Before `connect`.
    void setSslConfiguration(const QSslConfiguration& configuration) { m_sslConfiguration = configuration; }

    QCoro::Task<> connect(QNetworkRequest request) override;
    QCoro::Task<QString> receive() override;
    QCoro::Task<> send(QByteArray bytes) override;
    QCoro::Task<> sendControl(RealtimeStreamControl control) override;
    QCoro::Task<RealtimeTransportFailureContext> failureContext() override;
    QCoro::Task<> close() override;

    // The HTTP status in the text of a refused handshake, if it names one.
    static std::optional<qint64> handshakeStatus(const QString& errorText);

private:
    struct Incoming {
        QString text;
        bool binary = false;
    };
    // An operation suspended until the socket answers.
    struct Suspension {
        std::coroutine_handle<> handle;
        std::exception_ptr error;
    };
    struct SuspensionAwaiter {
        Suspension*& slot;
        Suspension self {};
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            self.handle = handle;
            slot = &self;
        }
        std::exception_ptr await_resume() const noexcept { return self.error; }
    };

    void failWith(std::exception_ptr error);
    // Resumes whoever waits in `slot`; the caller touches nothing after it.
    static void resumeWaiting(Suspension*& slot, std::exception_ptr error);
    void settleSend();
    QCoro::Task<> write(QByteArray bytes, bool binary);

    Clock& m_clock;
    std::optional<QSslConfiguration> m_sslConfiguration;
    std::unique_ptr<QWebSocket> m_socket;
    bool m_closed = false;
    std::deque<Incoming> m_incoming;
    // The connection's end; every later receive and send fails with it.
    std::exception_ptr m_failure;
    Suspension* m_receiving = nullptr;
    Suspension* m_sending = nullptr;
    QString m_handshakeError;
    bool m_peerClosed = false;
    bool m_wasConnected = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
