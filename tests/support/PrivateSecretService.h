#pragma once

#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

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
