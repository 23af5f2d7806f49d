#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {
struct DeviceCalendarEvent;
}

namespace corvane::CoreCalendar {

// One event of the device's calendars, as the core layer keeps it: no
// attendees, and the link of its structured location.
struct AppleCalendarEvent {
    QString id;
    QString title;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    std::optional<QString> calendarTitle;
    // The calendar's colour, as ARGB.
    std::optional<quint32> calendarColor;
    // The meeting link in the structured location's title.
    std::optional<QUrl> structuredLocationURL;

    // A missing identifier gets a fresh upper-case UUID, a missing title the
    // localized "No title".
    static AppleCalendarEvent fromDeviceEvent(const DeviceCalendarEvent& event);

    // The URL or the structured location's URL when it is a meeting link,
    // else the first one in the location, else in the notes.
    std::optional<QString> meetingLink() const;
};

} // namespace corvane::CoreCalendar
