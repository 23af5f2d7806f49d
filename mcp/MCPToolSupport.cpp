/*
 * Reads the limit argument, writes result text and formats time stamps for the tools. A bad limit
 * leaves parseLimit as an exception whose text already names the accepted range. Results pass
 * through jsonText, which repairs a value only after the writer has turned it down.
 */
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

// With a range of 1 to 50, both 20 and 20.0 give 20, while 20.5, 0 and 51 throw. The default is
// returned as it stands, without a range check, so callers must pass one that fits.
qint64 parseLimit(const JSONValue* value, qint64 defaultValue, qint64 minimum, qint64 maximum)
{
    if (!value)
        return defaultValue;
    if (value->isInt()) {
        const qint64 v = value->toInt();
        if (v >= minimum && v <= maximum)
            return v;
    } else if (value->isDouble()) {
        // The upper bound is exclusive because 2^63 is a valid double but one more than the
        // largest qint64; -2^63 fits exactly. Casting a value outside the range would be undefined
        // behaviour.
        const double d = value->toDouble();
        // Only values inside the 64-bit range reach the cast.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -0x1p63 && d < 0x1p63) {
            const qint64 v = qint64(d);
            if (v >= minimum && v <= maximum)
                return v;
        }
    }
    // Wrong types and values that failed a check above all end here.
    throw MCPToolInputError::invalidLimit(minimum, maximum);
}

namespace {

// The value with every number JSON cannot hold replaced by null.
JSONValue withFiniteNumbers(const JSONValue& value)
{
    // Rebuilds arrays and objects recursively, so a bad number at any depth becomes null while its
    // key or position stays.
    switch (value.type()) {
    case JSONValue::Type::Double:
        return std::isfinite(value.toDouble()) ? value : JSONValue();
    case JSONValue::Type::Array: {
        JSONArray array;
        array.reserve(value.toArray().size());
        for (const JSONValue& element : value.toArray())
            array.push_back(withFiniteNumbers(element));
        return array;
    }
    case JSONValue::Type::Object: {
        JSONObject object;
        for (const auto& [key, member] : value.toObject())
            object.emplace(key, withFiniteNumbers(member));
        return object;
    }
    default:
        return value;
    }
}

} // namespace

QString jsonText(const JSONValue& value)
{
    const JSONWriteOptions options { .indented = true, .escapeSolidus = true };
    // The value is tried as it is, so ordinary results are not copied.
    if (const std::optional<QByteArray> text = tryWriteJSON(value, options))
        return QString::fromUtf8(*text);
    // One odd number (a broken duration, say) must not blank the whole result.
    const std::optional<QByteArray> text = tryWriteJSON(withFiniteNumbers(value), options);
    // A second failure still yields valid JSON, an empty object.
    return text ? QString::fromUtf8(*text) : QStringLiteral("{}");
}

// Converting to UTC first makes Qt end the text with "Z"; an invalid date gives an empty string.
QString ISO8601DateFormatter::string(const QDateTime& date) const { return date.toUTC().toString(Qt::ISODate); }

const ISO8601DateFormatter& iso8601Formatter()
{
    // Built on first use, which the language makes safe across threads.
    static const ISO8601DateFormatter formatter;
    return formatter;
}

} // namespace corvane
