#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace corvane {

class Clock;

// How a date is shown relative to now.
enum class RelativeDateStyle {
    withTime, // "Today, 3:04 PM", "Yesterday, 3:04 PM", "Jan 5, 2024, 3:04 PM"
    weekdayRelative, // "Today, 3:04 PM", "Yesterday", "Monday", "Jan 5, 2024"
    timeOrShortDate, // "3:04 PM", "Yesterday", "Jan 5"
    compact, // "3:04 PM", "Yest", "1/5"
    timeOnly, // "3:04 PM"
};

// What relative dates depend on besides the date: now, the user's locale and
// time zone. Tests pin all three.
struct DateFormattingContext {
    QDateTime now;
    QLocale locale;
    QTimeZone timeZone;

    static DateFormattingContext current(const Clock& clock);
    static DateFormattingContext current();
};

QString relativeString(const QDateTime& date, RelativeDateStyle style, const DateFormattingContext& context);
QString relativeString(const QDateTime& date, RelativeDateStyle style);

// How long ago (or how far ahead) `date` is as of `context.now`, in the
// largest whole unit, with words such as "yesterday" where the locale has them
// and abbreviated units: "5 min. ago", "yesterday", "in 2 hr.".
QString shortRelativeDateTimeString(const QDateTime& date, const DateFormattingContext& context);

// The locale's medium date and short time styles together: "Jan 5, 2024, 3:04 PM".
QString mediumDateShortTimeString(const QDateTime& date, const DateFormattingContext& context);
// The locale's full date and short time styles together:
// "Friday, January 5, 2024 at 3:04 PM".
QString fullDateShortTimeString(const QDateTime& date, const DateFormattingContext& context);

} // namespace corvane
