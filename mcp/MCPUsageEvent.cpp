#include "mcp/MCPUsageEvent.h"

namespace corvane {

QString mcpClientName(const std::optional<QString>& name)
{
    if (!name)
        return QStringLiteral("unknown");
    const QString lower = name->toLower();
    for (const char* family : { "claude", "cursor", "codex", "windsurf", "gemini" }) {
        if (lower.contains(QLatin1String(family)))
            return QString::fromLatin1(family);
    }
    return QStringLiteral("other");
}

QMap<QString, QString> mcpErrorFields(const QString& domain, qint64 code)
{
    return {
        { QStringLiteral("error_domain"), domain.left(80) },
        { QStringLiteral("error_code"), QString::number(code) },
    };
}

} // namespace corvane
