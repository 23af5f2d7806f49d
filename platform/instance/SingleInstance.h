#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;
class QLocalSocket;

namespace corvane {

// Keeps one running application per user and data folder. The first process
// listens on a local socket only its user can reach; a later one hands its
// arguments (links the desktop opens in the application) to it and exits.
// Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket of an application with `bundleIdentifier` whose data lives
    // in `dataFolder`: in the user's runtime folder when there is one, so two
    // data folders (or two users) never meet.
    static QString socketPath(const QString& bundleIdentifier, const QString& dataFolder);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one that listens; false when another
    // running process holds the place. A socket and lock left behind by a
    // process that ended are replaced.
    bool listen();
    // Hands `arguments` to the running process; true once it has taken them.
    // A process that took the connection is alive, only maybe still starting
    // up before it answers, so its answer is waited for longer.
    bool sendToRunning(const QStringList& arguments, int timeoutMs = 3000, int answerTimeoutMs = 20000) const;

    const QString& path() const { return m_path; }

Q_SIGNALS:
    // Arguments another process handed over.
    void argumentsReceived(const QStringList& arguments);

private:
    void accept(QLocalSocket* socket);

    QString m_path;
    QLocalServer* m_server = nullptr;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace corvane
