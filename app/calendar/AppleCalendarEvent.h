#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

struct DeviceCalendarEvent;

// One event of the device's calendars. Its id is what a note made for the
// event keeps.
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
    std::optional<QColor> calendarColor;
    // Never filled from a device event.
    std::optional<QUrl> structuredLocationURL;
    // Participants' names without the user, in the event's order.
    QStringList attendees;

    // A missing identifier gets a fresh upper-case UUID, a missing title the
    // localized "no title".
    static AppleCalendarEvent fromDeviceEvent(const DeviceCalendarEvent& event);

    // The event's URL when it is a meeting link, else the first one in the
    // location, else in the notes.
    std::optional<QString> meetingLink() const;

};

} // namespace corvane
