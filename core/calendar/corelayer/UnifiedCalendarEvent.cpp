/*
 * Converts Apple and Google events into the one record the merged list holds, and gives each
 * source its symbol and colour. Both converters work out the meeting link here, so later filtering
 * only reads a stored field.
 */
#include "core/calendar/corelayer/UnifiedCalendarEvent.h"

#include "core/calendar/CalendarEventRules.h"
#include "core/calendar/corelayer/AppleCalendarEvent.h"
#include "core/calendar/corelayer/GoogleCalendarEvent.h"
#include "core/util/Localized.h"

namespace corvane::CoreCalendar {

QString iconName(CalendarSource source)
{
    switch (source) {
    case CalendarSource::apple:
        return QStringLiteral("apple.logo");
    case CalendarSource::google:
        return QStringLiteral("g.circle.fill");
    }
    return {};
}

quint32 color(CalendarSource source)
{
    // Any source other than Google gets the gray.
    return source == CalendarSource::google ? UnifiedCalendarEvent::blueColor : UnifiedCalendarEvent::grayColor;
}

UnifiedCalendarEvent UnifiedCalendarEvent::fromApple(const AppleCalendarEvent& event)
{
    UnifiedCalendarEvent unified;
    unified.title = event.title;
    unified.startDate = event.startDate;
    unified.endDate = event.endDate;
    unified.isAllDay = event.isAllDay;
    unified.location = event.location;
    unified.meetingLink = event.meetingLink();
    unified.source = CalendarSource::apple;
    // Every calendar colour here is already ARGB, so none needs the gray
    // stand-in a failed conversion would get.
    unified.calendarColor = event.calendarColor;
    // Made after the title and start are set, because it is built from them.
    unified.id = makeID(CalendarSource::apple, unified.title, unified.startDate);
    return unified;
}

UnifiedCalendarEvent UnifiedCalendarEvent::fromGoogle(const GoogleCalendarEvent& event)
{
    UnifiedCalendarEvent unified;
    unified.title = event.summary ? *event.summary : localized("No title");
    unified.startDate = event.startDate();
    // True for a start with just a `date`. With a `dateTime` as well it is false, in line with
    // startDate(), which prefers the `dateTime`; without a start it is false too.
    unified.isAllDay = event.start && event.start->date && !event.start->dateTime;
    unified.location = event.location;
    unified.meetingLink = event.meetingLink();
    unified.source = CalendarSource::google;
    unified.calendarColor = blueColor;
    unified.id = makeID(CalendarSource::google, unified.title, unified.startDate);
    return unified;
}

QString UnifiedCalendarEvent::makeID(CalendarSource source, const QString& title, const std::optional<QDateTime>& start)
{
    // The leading :: is needed: the unqualified name means this struct, and the function would
    // call itself without end.
    return ::corvane::UnifiedCalendarEvent::makeID(source, title, start);
}

} // namespace corvane::CoreCalendar
