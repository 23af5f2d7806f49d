#pragma once

#include "core/json/JSONValue.h"

#include <QString>

#include <optional>

// Reading the JSON of the service's server-sent events, where a value of the
// wrong kind counts as missing.
namespace corvane::EventPayload {

// The text after "data:" on the event's last such line, trimmed; nothing
// without one.
std::optional<QString> lastDataLine(const QString& event);
// `text` read as a JSON object.
std::optional<JSONObject> object(const QString& text);
const JSONValue* member(const JSONObject& object, const char* key);
std::optional<QString> string(const JSONObject& object, const char* key);

} // namespace corvane::EventPayload
