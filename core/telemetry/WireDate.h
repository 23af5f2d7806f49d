#pragma once

#include "core/json/JSONValue.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Dates in the service's JSON bodies and answers, shared by the REST client
// and sync: written as "2025-03-01T09:30:12.345Z", read from that form, from
// the same form without a fraction, or from a number since 1970.
namespace corvane::WireDate {

// UTC with milliseconds and "Z".
QString format(const QDateTime& time);

// The fractional form (1 to 9 digits, kept to the millisecond), else the
// plain one; both need "Z" or a numeric offset. A calendar date alone or a
// string of digits gives nothing.
std::optional<QDateTime> parse(const QString& text);

// A finite number above 1e10 counts milliseconds, any other finite number
// seconds; nothing for a value no date can hold.
std::optional<QDateTime> fromNumber(double value);

// A string by `parse`, a number by `fromNumber`; nothing for any other value.
std::optional<QDateTime> fromJSON(const JSONValue& value);

// What a decoder says about a value `fromJSON` refuses.
inline constexpr const char* kExpectedDate = "Expected ISO8601 date";

} // namespace corvane::WireDate
