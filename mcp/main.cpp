#include "mcp/MCPLog.h"
#include "mcp/MCPStartup.h"
#include "mcp/ToolRegistry.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A client that goes away must not kill us mid-reply; the failed write is
    // reported and the loop ends at the end of input.
    std::signal(SIGPIPE, SIG_IGN);
    // Before anything can log: standard error carries only our own lines.
    corvane::installMcpMessageHandler();
    // For the remote logger's thread and network access; the arguments are
    // not read.
    QCoreApplication application(argc, argv);
    const int status
        = corvane::mcpMain([](corvane::ModelContext& context) -> std::unique_ptr<corvane::MCPToolRegistry> {
              auto registry = std::make_unique<corvane::ToolRegistry>(context);
              // Assistants search first; the index is read while the session starts.
              registry->prepareSearch();
              return registry;
          });
    corvane::mcpExit(status);
}
