#pragma once

#include "core/json/JSONValue.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace corvane {

// A tool argument outside what the tool accepts.
class MCPToolInputError : public std::runtime_error {
public:
    enum class Case { invalidLimit };

    static MCPToolInputError invalidLimit(qint64 minimum, qint64 maximum);

    Case errorCase() const { return m_case; }
    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }
    // The text a tool reports for it.
    QString localizedDescription() const;

    // For usage-event error fields.
    static constexpr const char* domain = "corvane_mcp.MCPToolInputError";
    int code() const { return int(m_case); }

private:
    MCPToolInputError(Case c, qint64 minimum, qint64 maximum);

    Case m_case;
    qint64 m_minimum;
    qint64 m_maximum;
};

// Reads a result-count argument: absent gives `defaultValue`; an Int, or a
// finite whole Double, within [minimum, maximum] is taken; anything else
// (null, strings of digits, booleans, fractions, out of range) throws
// MCPToolInputError::invalidLimit.
qint64 parseLimit(const JSONValue* value, qint64 defaultValue, qint64 minimum, qint64 maximum);

// The text of a tool's result: indented, one member or element per line, keys
// sorted, "/" as "\/", non-ASCII as UTF-8. A number that is not finite is
// written as null.
QString jsonText(const JSONValue& value);

// Time stamps in tool results: UTC internet date-time without fractional
// seconds, such as 2025-01-31T09:05:00Z.
class ISO8601DateFormatter {
public:
    QString string(const QDateTime& date) const;
};

// The one shared formatter.
const ISO8601DateFormatter& iso8601Formatter();

} // namespace corvane
