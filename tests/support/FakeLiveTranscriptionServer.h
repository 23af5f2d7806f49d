#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace corvane::test {

// A live-transcription server on 127.0.0.1 that speaks the wire protocol
// from a script: it opens a session, records every frame, and on the end
// message sends its words and the session's end. Plain or TLS (with the test
// authority of `testCertificateAuthority`). Runs on the thread that makes it.
class FakeLiveTranscriptionServer : public QObject {
    Q_OBJECT
public:
    struct Frame {
        bool binary = false;
        QByteArray data;
    };

    // One client's socket on the server.
    class Connection {
    public:
        explicit Connection(QWebSocket* socket);
        void sendText(const QString& text);
        void sendBinary(const QByteArray& data);
        void close(QWebSocketProtocol::CloseCode code);
        // Drops the TCP connection without a close frame.
        void abort();
        // Audio frames received so far (bytes / 2).
        qint64 audioFrames = 0;
        QList<Frame> frames;
        QString transcript;
        bool wordsSent = false;
        // The client's close code once it has gone (-1 before).
        int closeCode = -1;
        QPointer<QWebSocket> socket;
    };

    struct Script {
        // Sends "session.created" as soon as the socket opens.
        bool openSession = true;
        bool diarize = true;
        // Words sent as one transcript message when the end message arrives,
        // spread over the audio received; then "session.ended".
        QStringList words { QStringLiteral("Hello"), QStringLiteral("from"), QStringLiteral("the"),
            QStringLiteral("server.") };
        bool endSession = true;
        // Sends the words as soon as this much audio has arrived instead of
        // at the end (0: at the end).
        qint64 wordsAfterFrames = 0;
        // Keeps the bytes of audio frames (long runs only count them).
        bool keepAudio = true;
        // Sees every frame as it arrives, before the script answers it.
        std::function<void(Connection&, const Frame&)> observe;
        // Replace all of the above when set.
        std::function<void(Connection&)> onOpen;
        std::function<void(Connection&, const Frame&)> onFrame;
    };

    explicit FakeLiveTranscriptionServer(bool tls = false);
    ~FakeLiveTranscriptionServer() override;

    Script script;

    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>": the base the
    // client is given.
    QUrl baseURL() const;
    // Holds each new connection's bytes for `milliseconds` before the server
    // reads them, so its TLS handshake (or the websocket's upgrade) and the
    // session's first answer come that much later, as on a slow network or
    // a loaded machine. Call before the client connects: the base URL then
    // points at the hold.
    void delayHandshake(int milliseconds);
    // Everything every connection has received, in order.
    const std::vector<std::unique_ptr<Connection>>& connections() const { return m_connections; }
    // The opening requests as the server saw them.
    QList<QUrl> requestURLs;
    QList<QByteArray> authorizations;

    // A client configuration trusting only the test authority.
    static QSslConfiguration testCertificateAuthority();
    static QString sessionCreatedText(bool diarize);

private:
    void accept();
    void defaultFrame(Connection& connection, const Frame& frame);
    void sendWords(Connection& connection);

    bool m_tls;
    QWebSocketServer* m_server;
    QTcpServer* m_hold = nullptr;
    int m_holdMilliseconds = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

// A TCP listener on 127.0.0.1 that answers any request with one fixed HTTP
// response (a refusal, a redirect) and closes: a handshake that never
// becomes a websocket.
class FakeHandshakeRefuser : public QObject {
    Q_OBJECT
public:
    explicit FakeHandshakeRefuser(QByteArray response);
    QUrl baseURL() const;
    int requests = 0;

private:
    QTcpServer* m_server;
    QByteArray m_response;
};

} // namespace corvane::test
