#pragma once

#include "core/json/JSONValue.h"

#include <QByteArray>

#include <optional>
#include <stdexcept>
#include <string>

// Writing a JSONValue as JSON text.
namespace corvane {

struct JSONWriteOptions {
    // One member or element per line, two blanks per level, "key" : value.
    bool indented = false;
    // Write "/" as "\/" inside strings.
    bool escapeSolidus = false;
};

// A value that JSON cannot hold (a Double that is not finite).
class JSONEncodingError : public std::runtime_error {
public:
    explicit JSONEncodingError(const std::string& message)
        : std::runtime_error(message)
    {
    }
    // The module-qualified type name and case index, for usage-event error fields.
    static constexpr const char* domain = "corvane_core.JSONEncodingError";
    static constexpr int code = 0;
};

// UTF-8 JSON text. Object keys come out in ascending code-point order at every
// depth; characters outside ASCII are written as UTF-8, not escaped; integers
// in decimal and doubles in the shortest form that reads back to the same
// number, a whole one with ".0" so that it reads back as a double. Throws
// JSONEncodingError for a non-finite Double anywhere inside.
QByteArray writeJSON(const JSONValue& value, JSONWriteOptions options = {});

// The same, without throwing.
std::optional<QByteArray> tryWriteJSON(const JSONValue& value, JSONWriteOptions options = {});

} // namespace corvane
