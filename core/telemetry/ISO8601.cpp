/*
 * Converts between QDateTime and two strict date-time texts, one in whole seconds and one with a
 * fraction. Both writers shift to UTC before appending the literal Z, and both readers share one
 * parser, told whether a fraction must be present or absent. Text that fails the pattern or the
 * range checks gives nullopt.
 */
#include "core/telemetry/ISO8601.h"

#include <QRegularExpression>

namespace corvane::ISO8601 {

namespace {

enum class Fraction { forbidden, required };

std::optional<QDateTime> parseShape(const QString& text, Fraction fraction)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QStringView digits = m.capturedView(7);
    // Rejects when presence and demand disagree: "12.5Z" under forbidden compares false with true.
    if (digits.isEmpty() != (fraction == Fraction::forbidden))
        return std::nullopt;
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    // Kept to the millisecond: "5" is 500 ms, "123456" is 123 ms.
    const int milliseconds = digits.isEmpty() ? 0 : (digits.toString() + QStringLiteral("00")).left(3).toInt();
    // The pattern checks only digit counts, so month 13 or hour 24 is turned away here.
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (m.capturedView(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "+02:00" gives 7200, so 09:30 becomes 07:30 UTC; "-02:00" gives -7200 and 11:30.
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.capturedView(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

} // namespace

QString format(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z'; }

std::optional<QDateTime> parse(const QString& text) { return parseShape(text, Fraction::forbidden); }

QString formatWithMilliseconds(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QDateTime> parseWithFraction(const QString& text) { return parseShape(text, Fraction::required); }

} // namespace corvane::ISO8601
