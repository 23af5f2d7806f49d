#pragma once

#include "core/json/JSONValue.h"
#include "mcp/MCPToolTypes.h"

#include <QList>
#include <QString>

namespace corvane {

// What the server needs of a tool registry. The registry owns its tools and
// the store context they share, so the server only names a tool and hands it
// the call's arguments.
class MCPToolRegistry {
public:
    virtual ~MCPToolRegistry() = default;

    // The tool definitions in listing order.
    virtual QList<MCPToolDefinition> definitions() const = 0;
    // Whether a tool is registered under exactly this name.
    virtual bool hasTool(const QString& name) const = 0;
    // Runs the named tool with an arguments object. Never throws: every
    // failure, including an unknown name, is an outcome with `isError` set.
    virtual MCPToolOutcome execute(const QString& name, const JSONObject& arguments) = 0;
};

} // namespace corvane
