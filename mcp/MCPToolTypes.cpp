/*
 * Writes a tool definition as JSON and sorts failure reasons into refused requests and real
 * failures.
 */
#include "mcp/MCPToolTypes.h"

namespace corvane {

JSONValue MCPToolDefinition::toJSON() const
{
    return JSONObject {
        { QStringLiteral("name"), name },
        { QStringLiteral("description"), description },
        { QStringLiteral("inputSchema"), inputSchema },
    };
}

bool isRefusal(MCPToolFailureReason reason)
{
    // Without a default label, compilers can warn when a new reason is not sorted here; until then
    // it would count as a failure.
    switch (reason) {
    case MCPToolFailureReason::invalidArguments:
    case MCPToolFailureReason::notFound:
    case MCPToolFailureReason::noTranscription:
    case MCPToolFailureReason::workspaceScope:
        return true;
    case MCPToolFailureReason::storageReadFailed:
    case MCPToolFailureReason::storageWriteFailed:
    case MCPToolFailureReason::unspecified:
        break;
    }
    return false;
}

} // namespace corvane
