/*
 * Turns durations in seconds into clock texts or short unit texts. Each formatter first passes its
 * input through wholeSeconds() and returns a zero text when that gives none; the rest is integer
 * division, which cuts and does not round.
 */
#include "core/util/DurationFormatter.h"

#include <cmath>
#include <optional>

namespace corvane::DurationFormatter {

namespace {

// Whole seconds, or none for durations that cannot be shown.
std::optional<qint64> wholeSeconds(double seconds)
{
    // Also keeps infinities and values past 64 bits away from the conversion.
    if (!(seconds > 0) || seconds >= 9.0e18)
        return std::nullopt;
    // Cuts the fraction: 59.9 gives 59, and 0.4 gives 0 rather than none. NaN has already been
    // turned away, as it fails the comparison with 0.
    return qint64(seconds);
}

QString pad2(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

const QString& placeholder()
{
    static const QString text = QStringLiteral("—:——");
    return text;
}

QString string(double seconds, Style style)
{
    const auto whole = wholeSeconds(seconds);
    if (!whole)
        return style == Style::withTenths ? QStringLiteral("0:00.0") : QStringLiteral("0:00");
    const qint64 s = *whole;
    // For 3725 seconds: h = 1, m = 2, sec = 5.
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const qint64 sec = s % 60;
    switch (style) {
    case Style::basic:
        // Minutes run on past the hour, so 3725 gives "62:05" where adaptive gives "1:02:05".
        return QString::number(s / 60) + QLatin1Char(':') + pad2(sec);
    case Style::withTenths: {
        const int tenths = int((seconds - std::trunc(seconds)) * 10);
        const QString tail = pad2(sec) + QLatin1Char('.') + QString::number(tenths);
        if (s < 3600)
            return QString::number(m) + QLatin1Char(':') + tail;
        return QString::number(h) + QLatin1Char(':') + pad2(m) + QLatin1Char(':') + tail;
    }
    case Style::adaptive:
        if (s < 3600)
            return QString::number(m) + QLatin1Char(':') + pad2(sec);
        break;
    // Shares the final return with long adaptive durations; 65 gives "0:01:05".
    case Style::alwaysHours:
        break;
    }
    return QString::number(h) + QLatin1Char(':') + pad2(m) + QLatin1Char(':') + pad2(sec);
}

QString compactString(double seconds)
{
    const auto whole = wholeSeconds(seconds);
    if (!whole)
        return QStringLiteral("0m");
    const qint64 s = *whole;
    // A positive duration below one second gives "0s", whereas zero gives "0m".
    if (s < 60)
        return QString::number(s) + QLatin1Char('s');
    const qint64 m = (s % 3600) / 60;
    if (s < 3600)
        return QString::number(m) + QLatin1Char('m');
    const qint64 h = s / 3600;
    // Leftover seconds are dropped: 3659 gives "1h" and 5400 gives "1h 30m".
    return m == 0 ? QString::number(h) + QLatin1Char('h') : QStringLiteral("%1h %2m").arg(h).arg(m);
}

QString minutesString(double seconds)
{
    const auto whole = wholeSeconds(seconds);
    if (!whole)
        return QStringLiteral("0m");
    // Under a minute this gives "0m", unlike compactString(), which shows seconds.
    const qint64 minutes = *whole / 60;
    if (minutes < 60)
        return QString::number(minutes) + QLatin1Char('m');
    const qint64 h = minutes / 60;
    const qint64 r = minutes % 60;
    return r == 0 ? QString::number(h) + QLatin1Char('h') : QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString minutesBetween(const QDateTime& start, const QDateTime& end)
{
    // An end before the start makes a negative span, which comes out as "0m".
    return minutesString(double(start.msecsTo(end)) / 1000.0);
}

} // namespace corvane::DurationFormatter
