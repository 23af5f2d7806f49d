#pragma once

#include "platform/desktop/LinuxProcessDirectory.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMultiHash>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace corvane::test {

// A private session bus with an unlocked keyring of its own, for as long as
// the test runs. Empty when the daemons are not installed.
class PrivateSecretService {
public:
    explicit PrivateSecretService(const QString& home)
    {
        const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (bus.isEmpty() || keyring.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
            return;
        m_savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QString runtime = home + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

        m_bus.start(
            bus, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(5000))
            return;
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        m_keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        m_keyring.start(keyring,
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!m_keyring.waitForStarted())
            return;
        m_keyring.write("test-keyring-password");
        m_keyring.closeWriteChannel();
        // Asking before the unlocked keyring owns its bus name would have the
        // bus start a locked one of its own.
        m_ready = !address.isEmpty() && test::waitUntil([] { return secretsNameOwned(); }, 10000);
    }

    ~PrivateSecretService()
    {
        if (m_keyring.state() != QProcess::NotRunning)
            ::kill(pid_t(m_keyring.processId()), SIGCONT);
        // Services the bus started (the calendar store's among them) would
        // outlive it and write into the test's home after it is removed.
        if (m_bus.state() != QProcess::NotRunning)
            endAll(descendantsOf(pid_t(m_bus.processId())));
        for (QProcess* process : { &m_keyring, &m_bus }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000))
                    process->kill();
                process->waitForFinished(3000);
            }
        }
        restore("DBUS_SESSION_BUS_ADDRESS", m_savedBus);
        restore("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    bool isReady() const { return m_ready; }
    // Stops the keyring where it stands: it keeps its bus name and never
    // answers, as a keyring waiting on a prompt nobody answers.
    void freeze() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }

private:
    static bool secretsNameOwned()
    {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
            { QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                QStringLiteral("string:org.freedesktop.secrets") });
        return ask.waitForFinished(3000) && ask.readAllStandardOutput().contains("boolean true");
    }

    static pid_t parentOf(const QString& pid, char* state)
    {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = LinuxProcessDirectory::statFields(stat.readAll());
        if (fields.size() < 2)
            return 0;
        *state = fields[0].isEmpty() ? '?' : fields[0][0];
        return pid_t(fields[1].toInt());
    }

    static QList<pid_t> descendantsOf(pid_t root)
    {
        QMultiHash<pid_t, pid_t> children;
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString pid = it.next().section(u'/', -1);
            bool number = false;
            const pid_t id = pid_t(pid.toInt(&number));
            char state = '?';
            if (number)
                children.insert(parentOf(pid, &state), id);
        }
        QList<pid_t> found { root };
        for (qsizetype i = 0; i < found.size(); ++i)
            found += children.values(found[i]);
        found.removeFirst();
        return found;
    }

    static bool gone(pid_t pid)
    {
        char state = '?';
        return parentOf(QString::number(pid), &state) == 0 || state == 'Z';
    }

    static void endAll(const QList<pid_t>& pids)
    {
        for (pid_t pid : pids)
            ::kill(pid, SIGTERM);
        const auto allGone = [&] { return std::all_of(pids.begin(), pids.end(), gone); };
        if (!test::waitUntil(allGone, 3000))
            for (pid_t pid : pids)
                ::kill(pid, SIGKILL);
    }

    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QProcess m_bus;
    QProcess m_keyring;
    QByteArray m_savedBus;
    QByteArray m_savedRuntime;
    bool m_ready = false;
};

// Runs one test of this program in a child process with `flag` set in its
// environment (the child test skips itself without it), so the child meets a
// Secret Service with a fresh bus connection. Fails when it fails or skips.
inline void runChildTest(const QString& test, const QString& flag)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(flag, QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + test });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

} // namespace corvane::test
