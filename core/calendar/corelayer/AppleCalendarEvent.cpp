#include "core/calendar/corelayer/AppleCalendarEvent.h"

#include "core/calendar/CalendarEventRules.h"
#include "core/calendar/corelayer/MeetingLinkDetector.h"
#include "core/util/Localized.h"
#include "platform/calendar/DeviceCalendarSource.h"

#include <QUuid>

namespace corvane::CoreCalendar {

AppleCalendarEvent AppleCalendarEvent::fromDeviceEvent(const DeviceCalendarEvent& event)
{
    AppleCalendarEvent record;
    record.id = event.identifier ? *event.identifier : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    record.title = event.title ? *event.title : localized("No title");
    record.startDate = event.startDate;
    record.endDate = event.endDate;
    record.isAllDay = event.isAllDay;
    record.location = event.location;
    record.notes = event.notes;
    record.url = event.url;
    if (event.hasCalendar) {
        record.calendarTitle = event.calendarTitle;
        record.calendarColor = event.calendarArgb;
    }
    if (event.structuredLocationTitle) {
        if (const auto link = MeetingLinkDetector::extractMeetingLink(*event.structuredLocationTitle)) {
            const QUrl address(*link, QUrl::StrictMode);
            if (address.isValid())
                record.structuredLocationURL = address;
        }
    }
    return record;
}

std::optional<QString> AppleCalendarEvent::meetingLink() const
{
    return CalendarEventRules::deviceMeetingLink(url, structuredLocationURL, location, notes);
}

} // namespace corvane::CoreCalendar
