#pragma once

#include "core/json/JSONValue.h"

#include <QStringList>

#include <optional>

namespace corvane {

// Builders of the tools' input schemas.

// {"type":"object","properties":…,"additionalProperties":false}, with
// "required" only when `required` is not empty.
JSONValue objectSchema(const JSONObject& properties, const QStringList& required);
// {"type":"integer","description":…} with "minimum" and "maximum" when given.
JSONValue integerSchema(
    const QString& description, std::optional<qint64> minimum = std::nullopt, std::optional<qint64> maximum = std::nullopt);
// {"type":"array","items":…,"description":…}.
JSONValue arraySchema(const JSONValue& items, const QString& description);
// {"type":"string","description":…}.
JSONValue stringSchema(const QString& description);

} // namespace corvane
