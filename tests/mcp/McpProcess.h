#pragma once

#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/ModelContainer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace corvane::test {

// The built corvane-mcp, inside the build's own bundle folder.
inline QString mcpExecutable() { return QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane-mcp"); }

// The identifier of the build's bundle folder.
inline QString buildBundleIdentifier() { return QStringLiteral(CORVANE_BUNDLE_IDENTIFIER); }

// A private world for corvane-mcp runs: HOME and the XDG folders in a
// temporary folder, telemetry off and no ingest settings from the machine.
class McpHome {
public:
    McpHome()
    {
        for (const char* folder : { "home", "data", "config", "cache" })
            QDir().mkpath(m_dir.filePath(QString::fromLatin1(folder)));
        m_environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : m_environment.keys()) {
            if (name.startsWith(QLatin1String("CORVANE_")))
                m_environment.remove(name);
        }
        m_environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("CORVANE_MCP_DISABLE_TELEMETRY"), QStringLiteral("1"));
    }

    QString path() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    QString storePath(const QString& identifier = buildBundleIdentifier()) const
    {
        return dataHome() + u'/' + identifier + QStringLiteral("/default.store");
    }
    // The application's store, made as the application makes it.
    void createStore(const QString& identifier = buildBundleIdentifier()) const
    {
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath(identifier)));
    }

    QProcessEnvironment& environment() { return m_environment; }

    // Starts `program` in this world.
    void start(QProcess& process, const QString& program = mcpExecutable()) const
    {
        process.setProcessEnvironment(m_environment);
        process.start(program, {});
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};

struct McpRun {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool crashed = true;
    QString storePath;

    // The line that opens every served session's standard error.
    QByteArray usingStoreLine() const { return "[corvane-mcp] Using store: " + storePath.toUtf8() + '\n'; }
};

// Runs corvane-mcp in `home` with `input` on its standard input, then closes it.
inline McpRun runMcpIn(const McpHome& home, const QByteArray& input, const QString& program = mcpExecutable())
{
    QProcess process;
    home.start(process, program);
    McpRun run;
    run.storePath = home.storePath();
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(20000);
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    return run;
}

// Runs the built corvane-mcp over a fresh application store.
inline McpRun runMcp(const QByteArray& input)
{
    McpHome home;
    home.createStore();
    return runMcpIn(home, input);
}

} // namespace corvane::test
