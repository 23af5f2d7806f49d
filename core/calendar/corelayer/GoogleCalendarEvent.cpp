/*
 * Decodes Google's event replies and works out when an event starts and which link joins its
 * meeting. The response's decode() hands each element of "items" to the event's decode(), which
 * takes its fields from the application's record and adds the location. startDate() and
 * meetingLink() compute their answers afresh from the stored fields and return nullopt when
 * nothing usable is found.
 */
#include "core/calendar/corelayer/GoogleCalendarEvent.h"

#include "core/calendar/corelayer/MeetingLinkDetector.h"
#include "core/json/JsonReader.h"
#include "core/telemetry/ISO8601.h"

#include <QTimeZone>

namespace corvane::CoreCalendar {

namespace {

// The zone an event's wall times are read in, when it names one the system
// knows; none means the current zone.
std::optional<QTimeZone> coreEventZone(const EventDateTime& start)
{
    if (start.timeZone) {
        // QTimeZone is invalid for an identifier the system does not know; such a name is treated
        // like a missing one, and the caller falls back to local time.
        const QTimeZone named(start.timeZone->toUtf8());
        if (named.isValid())
            return named;
    }
    return std::nullopt;
}

} // namespace

GoogleCalendarEvent GoogleCalendarEvent::decode(const JsonReader& reader)
{
    // The application's record reads every other field the same way.
    ::corvane::CalendarEvent shared = ::corvane::CalendarEvent::decode(reader);
    GoogleCalendarEvent event;
    event.id = std::move(shared.id);
    event.summary = std::move(shared.summary);
    event.description = std::move(shared.description);
    event.location = reader.optionalString(QStringLiteral("location"));
    event.start = std::move(shared.start);
    event.end = std::move(shared.end);
    event.hangoutLink = std::move(shared.hangoutLink);
    event.conferenceData = std::move(shared.conferenceData);
    return event;
}

std::optional<QDateTime> GoogleCalendarEvent::startDate() const
{
    if (!start)
        return std::nullopt;
    // A date-time wins over a bare date: when it is present but unreadable the result is none, and
    // `date` is not tried.
    if (start->dateTime) {
        if (auto instant = ISO8601::parse(*start->dateTime))
            return instant;
        // "yyyy-MM-dd'T'HH:mm:ss", read as a date and a time so that a wall
        // time this machine's own zone skips still reads.
        const QString& text = *start->dateTime;
        // Ten characters of date, the "T" and eight of time make 19, so "2025-03-10T09:30:00"
        // splits into "2025-03-10" and "09:30:00". The length is tested first, which keeps at(10)
        // in range.
        if (text.size() != 19 || text.at(10) != QLatin1Char('T'))
            return std::nullopt;
        const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
        if (!day.isValid() || !time.isValid())
            return std::nullopt;
        const std::optional<QTimeZone> zone = coreEventZone(*start);
        // The same digits mean different instants by zone: 09:30 on 10 March 2025 is 08:30 UTC
        // when the event names "Europe/Paris".
        const QDateTime zoned = zone ? QDateTime(day, time, *zone) : QDateTime(day, time, Qt::LocalTime);
        if (!zoned.isValid())
            return std::nullopt;
        return zoned;
    }
    if (start->date) {
        const QDate day = QDate::fromString(*start->date, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return std::nullopt;
        const std::optional<QTimeZone> zone = coreEventZone(*start);
        // startOfDay() gives the day's first existing moment, which is later than 00:00 where a
        // clock change skips midnight.
        const QDateTime midnight = zone ? day.startOfDay(*zone) : day.startOfDay(Qt::LocalTime);
        if (!midnight.isValid())
            return std::nullopt;
        return midnight;
    }
    return std::nullopt;
}

std::optional<QString> GoogleCalendarEvent::meetingLink() const
{
    if (hangoutLink && !hangoutLink->isEmpty())
        return hangoutLink;
    if (conferenceData && conferenceData->entryPoints) {
        for (const EntryPoint& entry : *conferenceData->entryPoints) {
            if (entry.entryPointType != QLatin1String("video"))
                continue;
            if (entry.uri && !entry.uri->isEmpty())
                return entry.uri;
            // Only the first video entry counts, even when its address is empty.
            break;
        }
    }
    // The order decides: a link in the location hides one in the description, which is searched
    // only when the location is missing or yields none.
    for (const std::optional<QString>& text : { location, description }) {
        if (!text)
            continue;
        if (auto link = MeetingLinkDetector::extractMeetingLink(*text))
            return link;
    }
    return std::nullopt;
}

GoogleCalendarEventsResponse GoogleCalendarEventsResponse::decode(const QByteArray& json)
{
    const JsonReader reader = JsonReader::parse(json);
    GoogleCalendarEventsResponse response;
    // Without "items" the member stays unset; an empty array sets it to an empty list.
    if (auto items = reader.optionalAt(QStringLiteral("items")))
        response.items = items->map(&GoogleCalendarEvent::decode);
    return response;
}

} // namespace corvane::CoreCalendar
