#include "platform/instance/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(instanceLog, "corvane.SingleInstance")

// Arguments of one hand-over; more is not a desktop's link.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

bool peerIsThisUser(const QLocalSocket* socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString SingleInstance::socketPath(const QString& bundleIdentifier, const QString& dataFolder)
{
    const QByteArray hash = QCryptographicHash::hash(
        (bundleIdentifier + u'\n' + QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath())).toUtf8(),
        QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    // The runtime folder belongs to the user alone, so nobody can put a
    // socket of their own where ours is looked for.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return folder + u'/' + bundleIdentifier + u'-' + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen()
{
    if (m_server && m_server->isListening())
        return true;
    // The lock decides who is first; a lock whose process has ended is
    // taken over. Listening alone could not: binding replaces a socket file.
    if (!m_lock) {
        auto lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError)
                return false;
            qCWarning(instanceLog).noquote() << "Cannot take the instance lock beside" << m_path;
            return true; // run on alone rather than not at all
        }
        m_lock = std::move(lock);
    }
    // Left behind by a process that ended.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qCWarning(instanceLog).noquote() << "Cannot listen for other launches at" << m_path << ":"
                                         << m_server->errorString();
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return true;
}

void SingleInstance::accept(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
        qCWarning(instanceLog) << "Refused a hand-over from another user";
        socket->abort();
        return;
    }
    // A peer that never finishes its message is dropped.
    QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() > kMaxMessageBytes) {
            socket->abort();
            return;
        }
        if (!socket->canReadLine())
            return;
        const QByteArray line = socket->readLine(kMaxMessageBytes);
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            socket->abort();
            return;
        }
        QStringList arguments;
        for (const QJsonValue& value : document.array())
            arguments << value.toString();
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT argumentsReceived(arguments);
    });
}

bool SingleInstance::sendToRunning(const QStringList& arguments, int timeoutMs, int answerTimeoutMs) const
{
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    // The running one may still be starting up to listen.
    for (;;) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(timeoutMs))
            break;
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
    socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerTimeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

} // namespace corvane
