/*
 * Ties the helper to the application bundle that encloses its own executable, and turns a failed
 * look-up into a LocationError with one fixed text for the failure line and another for a person.
 */
#include "mcp/MCPStore.h"

namespace corvane {

MCPStore::LocationError::LocationError(Case c)
    : std::runtime_error("missingHostApplication")
    , m_case(c)
{
}

QString MCPStore::LocationError::text() const { return QStringLiteral("missingHostApplication"); }

QString MCPStore::LocationError::localizedDescription() const
{
    return QStringLiteral("Run the MCP helper embedded in Corvane.app so its database can be identified safely.");
}

Bundle MCPStore::hostApplicationURL(const QString& executablePath)
{
    std::optional<Bundle> host = Bundle::enclosing(executablePath);
    if (!host)
        throw LocationError(LocationError::Case::missingHostApplication);
    return *host;
}

} // namespace corvane
