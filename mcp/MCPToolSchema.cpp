/*
 * Assembles the JSON Schema fragments that describe a tool's arguments. The integer, string and
 * array builders make the property values, and objectSchema wraps them into the schema of the
 * whole argument object.
 */
#include "mcp/MCPToolSchema.h"

namespace corvane {

JSONValue objectSchema(const JSONObject& properties, const QStringList& required)
{
    JSONObject schema {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"), properties },
        { QStringLiteral("additionalProperties"), false },
    };
    // The key is left out rather than written as an empty array, so a tool whose arguments are all
    // optional lists none.
    if (!required.isEmpty()) {
        JSONArray names;
        for (const QString& name : required)
            names.emplace_back(name);
        schema.emplace(QStringLiteral("required"), std::move(names));
    }
    return schema;
}

JSONValue integerSchema(const QString& description, std::optional<qint64> minimum, std::optional<qint64> maximum)
{
    JSONObject schema {
        { QStringLiteral("type"), QStringLiteral("integer") },
        { QStringLiteral("description"), description },
    };
    // Presence decides, not the value: a minimum of 0 is still written, and either bound may be
    // given alone.
    if (minimum)
        schema.emplace(QStringLiteral("minimum"), *minimum);
    if (maximum)
        schema.emplace(QStringLiteral("maximum"), *maximum);
    return schema;
}

JSONValue arraySchema(const JSONValue& items, const QString& description)
{
    return JSONObject {
        { QStringLiteral("type"), QStringLiteral("array") },
        { QStringLiteral("items"), items },
        { QStringLiteral("description"), description },
    };
}

JSONValue stringSchema(const QString& description)
{
    return JSONObject {
        { QStringLiteral("type"), QStringLiteral("string") },
        { QStringLiteral("description"), description },
    };
}

} // namespace corvane
