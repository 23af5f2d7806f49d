#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane::ISO8601 {

// The one shared internet date-time form: "2025-03-01T09:30:12Z". Written in
// UTC with whole seconds (a fraction is dropped, not rounded). Safe to call
// from any thread.
QString format(const QDateTime& time);

// Reads the same shape with a zone designator ("Z" or "+02:00") and whole
// seconds only; text with fractional seconds, without a zone or with anything
// around it gives nothing. The result is in UTC.
std::optional<QDateTime> parse(const QString& text);

// The form with milliseconds: "2025-03-01T09:30:12.345Z", always UTC and
// exactly three fractional digits (a finer fraction is dropped).
QString formatWithMilliseconds(const QDateTime& time);

// Reads the form with a fraction of 1 to 9 digits, kept to the millisecond,
// and a zone designator; text without a fraction gives nothing.
std::optional<QDateTime> parseWithFraction(const QString& text);

} // namespace corvane::ISO8601
