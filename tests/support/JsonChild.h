#pragma once

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>

namespace corvane::test {

// A child process that speaks one JSON object per line.
class JsonChild {
public:
    JsonChild(const QProcessEnvironment& env, const QString& program, const QStringList& args)
    {
        // A child the test kills cannot remove its own temporary folders;
        // made in this one, they go when the test is done with the child.
        QProcessEnvironment childEnv = env;
        if (m_temp.isValid())
            childEnv.insert(QStringLiteral("TMPDIR"), m_temp.path());
        m_process.setProcessEnvironment(childEnv);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
    }
    ~JsonChild()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
    void send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
    }
    // The next line holding `key`; an empty object after `timeoutMs`.
    QJsonObject next(const QString& key, int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_process.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(m_process.readLine()).object();
                m_seen << o;
                if (o.contains(key))
                    return o;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // Ends the child at once (SIGKILL) and waits until it is gone.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    const QList<QJsonObject>& seen() const { return m_seen; }

private:
    QTemporaryDir m_temp;
    QProcess m_process;
    QList<QJsonObject> m_seen;
};

} // namespace corvane::test
