#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace corvane::test {

// A private D-Bus daemon for one test; empty address when dbus-daemon is
// not installed. The services it starts on demand run in `environment`
// (this process's when empty); `configFile` replaces the session bus's own
// configuration (and with it the services it can start). The daemon, and
// so what it started, ends with this process, even one that crashes.
class PrivateBus {
public:
    explicit PrivateBus(const QProcessEnvironment& environment = {}, const QString& configFile = {})
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        if (!environment.isEmpty())
            m_daemon.setProcessEnvironment(environment);
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        const QStringList config = configFile.isEmpty() ? QStringList { QStringLiteral("--session") }
                                                        : QStringList { QStringLiteral("--config-file=") + configFile };
        m_daemon.start(
            daemon, config + QStringList { QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }
    qint64 processId() const { return m_daemon.processId(); }

private:
    QProcess m_daemon;
    QString m_address;
};

// The configuration of a session bus that can start nothing, or only the
// services whose files are in `serviceDir`.
inline void writeBareBusConfig(QIODevice& out, const QString& serviceDir = {})
{
    out.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>");
    if (!serviceDir.isEmpty())
        out.write("<servicedir>" + serviceDir.toHtmlEscaped().toUtf8() + "</servicedir>");
    out.write("<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
}

// A private session bus that starts nothing on demand: a call to a name no
// one owns fails at once, where the session bus's configuration would start
// the machine's own service for it (a desktop portal, say) in the test.
class BarePrivateBus {
public:
    BarePrivateBus()
        : m_bus({}, writeConfig(m_dir))
    {
    }

    QString address() const { return m_bus.address(); }

private:
    static QString writeConfig(const QTemporaryDir& dir)
    {
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!dir.isValid() || !config.open(QIODevice::WriteOnly))
            return {};
        writeBareBusConfig(config);
        return config.fileName();
    }

    QTemporaryDir m_dir;
    PrivateBus m_bus;
};

} // namespace corvane::test
