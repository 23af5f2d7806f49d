#pragma once

#include <QDateTime>
#include <QString>

// Seconds as clock-like text ("62:05", "1:02:05.4") and as short forms ("2h 5m").
namespace corvane::DurationFormatter {

enum class Style {
    basic, // total minutes and seconds: "62:05"
    withTenths, // "1:05.9", "1:02:05.4"
    adaptive, // hours only when there are some: "1:05", "1:02:05"
    alwaysHours, // "0:01:05"
};

// For a duration that has no value yet.
const QString& placeholder();

// Zero, negative, not-a-number (and infinite or absurdly large) durations give
// "0:00", or "0:00.0" with tenths.
QString string(double seconds, Style style);
inline QString basicString(double seconds) { return string(seconds, Style::basic); }
inline QString tenthsString(double seconds) { return string(seconds, Style::withTenths); }
inline QString adaptiveString(double seconds) { return string(seconds, Style::adaptive); }

// "45s", "10m", "2h", "2h 5m"; "0m" for no duration.
QString compactString(double seconds);
// Whole minutes: "0m", "59m", "1h", "1h 5m".
QString minutesString(double seconds);
QString minutesBetween(const QDateTime& start, const QDateTime& end);

} // namespace corvane::DurationFormatter
