#include "mcp/MCPStartup.h"
#include "mcp/MCPToolRegistry.h"

#include <QCoreApplication>
#include <QList>

#include <csignal>

namespace {

// No tools yet: the server answers the protocol with an empty tool list.
class EmptyToolRegistry : public corvane::MCPToolRegistry {
public:
    QList<corvane::MCPToolDefinition> definitions() const override { return {}; }
    bool hasTool(const QString&) const override { return false; }
    corvane::MCPToolOutcome execute(const QString& name, const corvane::JSONObject&) override
    {
        return corvane::MCPToolOutcome { { corvane::MCPContent::textContent(QStringLiteral("Unknown tool: ") + name) },
            true, corvane::MCPToolFailureReason::invalidArguments, {} };
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A client that goes away must not kill us mid-reply; the failed write is
    // reported and the loop ends at the end of input.
    std::signal(SIGPIPE, SIG_IGN);
    // For the remote logger's thread and network access; the arguments are
    // not read.
    QCoreApplication application(argc, argv);
    const int status = corvane::mcpMain(
        [](corvane::ModelContext&) -> std::unique_ptr<corvane::MCPToolRegistry> { return std::make_unique<EmptyToolRegistry>(); });
    corvane::mcpExit(status);
}
