#include "mcp/MCPLog.h"

#include "mcp/StdioWriter.h"

#include <unistd.h>

namespace corvane {

void mcpLog(const QString& message)
{
    const QByteArray line = "[corvane-mcp] " + message.toUtf8() + '\n';
    // Nothing useful can be done when standard error itself is gone.
    (void)writeFully(STDERR_FILENO, line);
}

} // namespace corvane
