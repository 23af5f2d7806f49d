#include "mcp/MCPToolSupport.h"

#include "core/json/JSONCodec.h"
#include "core/telemetry/ISO8601.h"

#include <cmath>

namespace corvane {

MCPToolInputError::MCPToolInputError(Case c, qint64 minimum, qint64 maximum)
    : std::runtime_error("invalidLimit")
    , m_case(c)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
}

MCPToolInputError MCPToolInputError::invalidLimit(qint64 minimum, qint64 maximum)
{
    return MCPToolInputError(Case::invalidLimit, minimum, maximum);
}

QString MCPToolInputError::localizedDescription() const
{
    return QStringLiteral("Invalid parameter: limit must be an integer between %1 and %2")
        .arg(m_minimum)
        .arg(m_maximum);
}

qint64 parseLimit(const JSONValue* value, qint64 defaultValue, qint64 minimum, qint64 maximum)
{
    if (!value)
        return defaultValue;
    if (value->isInt()) {
        const qint64 v = value->toInt();
        if (v >= minimum && v <= maximum)
            return v;
    } else if (value->isDouble()) {
        const double d = value->toDouble();
        // Only values inside the 64-bit range reach the cast.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) {
            const qint64 v = qint64(d);
            if (v >= minimum && v <= maximum)
                return v;
        }
    }
    throw MCPToolInputError::invalidLimit(minimum, maximum);
}

QString jsonText(const JSONValue& value)
{
    const std::optional<QByteArray> text
        = tryWriteJSON(value, JSONWriteOptions { .indented = true, .escapeSolidus = true });
    return text ? QString::fromUtf8(*text) : QStringLiteral("{}");
}

QString ISO8601DateFormatter::string(const QDateTime& date) const { return date.toUTC().toString(Qt::ISODate); }

const ISO8601DateFormatter& iso8601Formatter()
{
    static const ISO8601DateFormatter formatter;
    return formatter;
}

} // namespace corvane
