#include "mcp/MCPServer.h"

#include <QList>

#include <csignal>
#include <unistd.h>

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

int main()
{
    // A client that goes away must not kill us mid-reply; the failed write is
    // reported and the loop ends at the end of input.
    std::signal(SIGPIPE, SIG_IGN);
    corvane::MCPServer server(std::make_unique<EmptyToolRegistry>(), std::nullopt, corvane::MCPEventSink {});
    server.run();
    return 0;
}
