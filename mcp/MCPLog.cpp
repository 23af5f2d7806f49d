#include "mcp/MCPLog.h"

#include "mcp/StdioWriter.h"

#include <QStringList>
#include <QtGlobal>

#include <unistd.h>

namespace corvane {

void mcpLog(const QString& message)
{
    const QByteArray line = "[corvane-mcp] " + message.toUtf8() + '\n';
    // Nothing useful can be done when standard error itself is gone, and a
    // full one that does not block loses the line rather than stop the replies.
    (void)writeFully(STDERR_FILENO, line, WhenFull::giveUp);
}

namespace {

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString level;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return;
    case QtWarningMsg:
        level = QStringLiteral("WARNING: ");
        break;
    case QtCriticalMsg:
        level = QStringLiteral("ERROR: ");
        break;
    case QtFatalMsg:
        level = QStringLiteral("FATAL: ");
        break;
    }
    const QLatin1String category(context.category ? context.category : "default");
    if (category != QLatin1String("default"))
        level += category + QStringLiteral(": ");
    // Every line of a multi-line message carries the prefix.
    for (const QString& line : message.split(u'\n', Qt::SkipEmptyParts))
        mcpLog(level + line);
}

} // namespace

void installMcpMessageHandler() { qInstallMessageHandler(handleQtMessage); }

} // namespace corvane
