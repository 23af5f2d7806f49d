/*
 * Forwards the client-name and error-field helpers to FeatureUsageEvent, so usage events follow
 * the rules kept there.
 */
#include "mcp/MCPUsageEvent.h"

#include "core/telemetry/FeatureUsageEvent.h"

namespace corvane {

QString mcpClientName(const std::optional<QString>& name) { return FeatureUsageEvent::mcpClientName(name); }

QMap<QString, QString> mcpErrorFields(const QString& domain, qint64 code)
{
    return FeatureUsageEvent::errorFields(domain, code);
}

} // namespace corvane
