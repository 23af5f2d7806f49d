#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace corvane::test {

// The built corvane-mcp.
inline QString mcpExecutable() { return QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane-mcp"); }

struct McpRun {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool crashed = true;
};

// Runs corvane-mcp with `input` on its standard input, then closes it.
inline McpRun runMcp(const QByteArray& input)
{
    QProcess process;
    process.start(mcpExecutable(), {});
    McpRun run;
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

} // namespace corvane::test
