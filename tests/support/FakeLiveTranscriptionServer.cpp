/*
 * Plays the server's side of a live transcription over websockets on the loopback address. Each
 * accepted socket gets a Connection, and its incoming frames drive the script: the hooks answer
 * when set, otherwise the words go out once enough audio or the end message has come, followed by
 * the session's end. An optional TCP relay in front holds back a client's bytes, and a second,
 * plain TCP class answers with fixed bytes instead of upgrading. All of it runs on signals, so the
 * owning thread's event loop must be turning.
 */
#include "tests/support/FakeLiveTranscriptionServer.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace corvane::test {

namespace {

QByteArray fakeLiveReadFile(const QString& name)
{
    QFile file(QStringLiteral(CORVANE_TEST_TLS_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test TLS file %s", qPrintable(name));
    return file.readAll();
}

// Makes text fit inside a JSON string. Backslashes go first: the other way round, the backslash
// put before a quote would itself be doubled and the quote would end the string. Only these two
// characters are handled, so script words must not hold control characters such as a newline.
QString fakeLiveEscaped(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return out;
}

} // namespace

FakeLiveTranscriptionServer::Connection::Connection(QWebSocket* s)
    : socket(s)
{
}

void FakeLiveTranscriptionServer::Connection::sendText(const QString& text)
{
    // The QPointer turns null once the socket is deleted after a disconnect, so a test may keep
    // using a Connection whose client has gone; the call then does nothing.
    if (socket)
        socket->sendTextMessage(text);
}

void FakeLiveTranscriptionServer::Connection::sendBinary(const QByteArray& data)
{
    if (socket)
        socket->sendBinaryMessage(data);
}

void FakeLiveTranscriptionServer::Connection::close(QWebSocketProtocol::CloseCode code)
{
    if (socket)
        socket->close(code);
}

void FakeLiveTranscriptionServer::Connection::abort()
{
    if (socket)
        socket->abort();
}

FakeLiveTranscriptionServer::FakeLiveTranscriptionServer(bool tls)
    : m_tls(tls)
    , m_server(new QWebSocketServer(
          QStringLiteral("fake-live"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode, this))
{
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(fakeLiveReadFile(QStringLiteral("server.pem"))));
        // The key's algorithm is given, not detected, so server.key has to be an elliptic-curve
        // key.
        configuration.setPrivateKey(QSslKey(fakeLiveReadFile(QStringLiteral("server.key")), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server->setSslConfiguration(configuration);
    }
    m_server->setMaxPendingConnections(16);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeLiveTranscriptionServer::accept);
    // Port 0 lets the system pick a free one, so servers running side by side do not collide;
    // baseURL reads back the port chosen.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("fake live server cannot listen");
}

FakeLiveTranscriptionServer::~FakeLiveTranscriptionServer()
{
    // The sockets are children of this object and outlive m_connections, while their slots point
    // into its entries. They are dropped here, while those entries still exist.
    for (auto& connection : m_connections) {
        if (connection->socket)
            connection->socket->abort();
    }
}

// With a hold, the port is the relay's but the scheme stays the server's, because the relay passes
// TLS bytes through untouched.
QUrl FakeLiveTranscriptionServer::baseURL() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_hold ? m_hold->serverPort() : m_server->serverPort()));
}

void FakeLiveTranscriptionServer::delayHandshake(int milliseconds)
{
    // A second call only changes the delay, for connections the relay accepts from then on; the
    // relay and its port stay.
    m_holdMilliseconds = milliseconds;
    if (m_hold)
        return;
    m_hold = new QTcpServer(this);
    // Each client's socket waits unread, then is joined byte for byte to
    // its own connection to the server; either end closing closes both.
    connect(m_hold, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_hold->nextPendingConnection()) {
            client->setParent(this);
            QTimer::singleShot(m_holdMilliseconds, client, [this, client] {
                auto* upstream = new QTcpSocket(client);
                connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
                    // What the client sent during the wait sits in its socket's buffer and its
                    // readyRead has already fired, so it is passed on here. Later bytes are
                    // forwarded only from this point, when the upstream socket is connected.
                    upstream->write(client->readAll());
                    connect(client, &QTcpSocket::readyRead, upstream,
                        [client, upstream] { upstream->write(client->readAll()); });
                });
                connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
                connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
                upstream->connectToHost(QHostAddress::LocalHost, m_server->serverPort());
            });
        }
    });
    if (!m_hold->listen(QHostAddress::LocalHost, 0))
        qFatal("fake live server cannot hold handshakes");
}

QSslConfiguration FakeLiveTranscriptionServer::testCertificateAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(fakeLiveReadFile(QStringLiteral("ca.pem"))));
    return configuration;
}

// With diarize the delay is 960 and a diarization object follows the audio one; without it the
// delay is 480 and %2 becomes nothing. The inserted text brings its own leading comma, so the JSON
// is valid either way.
QString FakeLiveTranscriptionServer::sessionCreatedText(bool diarize)
{
    return QStringLiteral(R"({"type":"session.created","session_id":"fake-session","delay_ms":%1,)"
                          R"("audio":{"encoding":"pcm_s16le","sample_rate":16000,"channels":1,"multichannel":false}%2,)"
                          R"("client_id":"0C4E3A7B-1F2D-4B6A-9C8E-5D4F3A2B1C0D"})")
        .arg(diarize ? 960 : 480)
        .arg(diarize ? QStringLiteral(R"(,"diarization":{"max_speakers":2})") : QString());
}

void FakeLiveTranscriptionServer::accept()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        requestURLs.append(socket->requestUrl());
        authorizations.append(socket->request().rawHeader("Authorization"));
        // Held by pointer so that the address the slots capture stays good when the vector grows.
        // Entries are not removed on disconnect, which leaves a closed connection's frames and
        // close code readable.
        m_connections.push_back(std::make_unique<Connection>(socket));
        Connection* connection = m_connections.back().get();
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, connection](const QByteArray& data) {
            const Frame frame { true, data };
            if (script.keepAudio)
                connection->frames.append(frame);
            // Two bytes make one 16-bit mono sample: a message of 3200 bytes adds 1600 frames,
            // which is 100 ms at 16 frames per millisecond. The count is raised before the hooks
            // run, so they see it with this message included.
            connection->audioFrames += data.size() / 2;
            if (script.observe)
                script.observe(*connection, frame);
            if (script.onFrame)
                script.onFrame(*connection, frame);
            else if (script.wordsAfterFrames > 0 && connection->audioFrames >= script.wordsAfterFrames)
                sendWords(*connection);
        });
        connect(socket, &QWebSocket::textMessageReceived, this, [this, connection](const QString& text) {
            const Frame frame { false, text.toUtf8() };
            // Text frames are kept whatever keepAudio says.
            connection->frames.append(frame);
            if (script.observe)
                script.observe(*connection, frame);
            if (script.onFrame)
                script.onFrame(*connection, frame);
            else
                defaultFrame(*connection, frame);
        });
        connect(socket, &QWebSocket::disconnected, socket, [connection, socket] {
            // Deleting the socket also clears the connection's QPointer, so the close code is
            // copied out first.
            connection->closeCode = socket->closeCode();
            socket->deleteLater();
        });
        // Runs after the slots are connected, so a hook that closes the socket at once still gets
        // its close code recorded.
        if (script.onOpen)
            script.onOpen(*connection);
        else if (script.openSession)
            connection->sendText(sessionCreatedText(script.diarize));
    }
}

// Sends the script's words at most once per connection, spread evenly over the audio so far. With
// 32000 frames, or 2000 ms, four words get 500 ms each: 0 to 500, 500 to 1000 and so on, with
// speakers 0, 1, 0, 1 when diarizing. Below 16 frames the duration is 0 and nothing is sent, but
// wordsSent stays false, so a later call can still send them.
void FakeLiveTranscriptionServer::sendWords(Connection& connection)
{
    const qint64 durationMs = connection.audioFrames / 16;
    if (connection.wordsSent || script.words.isEmpty() || durationMs <= 0)
        return;
    connection.wordsSent = true;
    QString text;
    QStringList words;
    // With more words than milliseconds the division gives 0, so the step is at least 1 and the
    // times are capped at the duration: four words over 2 ms start at 0, 1, 2 and 2.
    const qint64 step = std::max<qint64>(1, durationMs / script.words.size());
    for (qsizetype i = 0; i < script.words.size(); ++i) {
        const QString& word = script.words.at(i);
        text += (i ? QStringLiteral(" ") : QString()) + word;
        const qint64 start = std::min(durationMs, step * i);
        words.append(QStringLiteral(R"({"text":"%1","start":%2,"end":%3%4})")
                         .arg(fakeLiveEscaped(word))
                         .arg(start)
                         .arg(std::min(durationMs, start + step))
                         .arg(script.diarize ? QStringLiteral(",\"speaker\":%1").arg(i % 2) : QString()));
    }
    connection.transcript += text;
    connection.sendText(QStringLiteral(R"({"type":"transcript","text":"%1","words":[%2]})")
                            .arg(fakeLiveEscaped(text), words.join(QLatin1Char(','))));
}

void FakeLiveTranscriptionServer::defaultFrame(Connection& connection, const Frame& frame)
{
    // The end message is matched byte for byte; the same JSON with other spacing is ignored like
    // any other text.
    if (frame.data != R"({"type":"input_audio.end"})")
        return;
    // Does nothing if wordsAfterFrames already sent the words, so they come once and before the
    // session's end.
    sendWords(connection);
    if (script.endSession)
        connection.sendText(QStringLiteral(R"({"type":"session.ended","audio_duration_ms":%1,)"
                                           R"("channels_transcribed":1,"billed_ms":%1,"text":"%2"})")
                                .arg(connection.audioFrames / 16)
                                .arg(fakeLiveEscaped(connection.transcript)));
}

FakeHandshakeRefuser::FakeHandshakeRefuser(QByteArray response)
    : m_server(new QTcpServer(this))
    , m_response(std::move(response))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // A request may arrive in pieces, so each socket gathers its own bytes until the blank
            // line that ends the headers. A client that leaves earlier is neither answered nor
            // counted. The buffer is freed when the socket disconnects.
            auto* received = new QByteArray;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                if (!received->contains("\r\n\r\n"))
                    return;
                ++requests;
                socket->write(m_response);
                // Closes only after the response just queued has been written, unlike an abort.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
                delete received;
                socket->deleteLater();
            });
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("handshake refuser cannot listen");
}

QUrl FakeHandshakeRefuser::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

} // namespace corvane::test
