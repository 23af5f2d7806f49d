#include "core/calendar/UnifiedCalendarEvent.h"

#include "core/calendar/CalendarEventRules.h"

namespace corvane {

QString UnifiedCalendarEvent::makeID(CalendarSource source, const QString& title, const std::optional<QDateTime>& start)
{
    QString dateKey = QStringLiteral("nodate");
    if (start) {
        const QDateTime local = start->toLocalTime();
        const QDate day = local.date();
        const QTime time = local.time();
        dateKey = QStringLiteral("%1-%2-%3-%4-%5")
                      .arg(day.year())
                      .arg(day.month())
                      .arg(day.day())
                      .arg(time.hour())
                      .arg(time.minute());
    }
    const QString raw = toRaw(source);
    const QByteArray base = (raw + QLatin1Char('_') + title + QLatin1Char('_') + dateKey).toUtf8();
    quint64 hash = 5381;
    for (const char byte : base)
        hash = hash * 33 + quint64(quint8(byte));
    return raw.toLower() + QLatin1Char('_') + QString::number(hash);
}

bool UnifiedCalendarEvent::isStillRelevant(const QDateTime& now, qint64 graceSeconds) const
{
    return CalendarEventRules::isStillRelevant(*this, now, graceSeconds);
}

bool UnifiedCalendarEvent::startsBefore(const UnifiedCalendarEvent& a, const UnifiedCalendarEvent& b)
{
    return CalendarEventRules::startsBefore(a, b);
}

std::vector<UnifiedCalendarEvent> UnifiedCalendarEvent::removingDuplicates(
    const std::vector<UnifiedCalendarEvent>& sorted)
{
    return CalendarEventRules::removingDuplicates(sorted);
}

std::vector<CalendarIntegration> CalendarIntegration::rows(bool appleConnected, bool googleConnected)
{
    return {
        { QStringLiteral("apple"), CalendarSource::apple, appleConnected,
            appleConnected ? std::optional<QString>(QStringLiteral("System Calendar")) : std::nullopt },
        { QStringLiteral("google"), CalendarSource::google, googleConnected,
            googleConnected ? std::optional<QString>(QStringLiteral("Google Calendar")) : std::nullopt },
    };
}

} // namespace corvane
