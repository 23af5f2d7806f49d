#pragma once

#include "core/calendar/CalendarEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {
class JsonReader;
}

namespace corvane::CoreCalendar {

// Google Calendar's records as the core layer reads them: the application's
// start, conference and entry-point records, and an event that keeps its
// location. A missing required key or a value of another type fails the
// whole reply with a DecodingError.
using EventDateTime = ::corvane::EventDateTime;
using ConferenceData = ::corvane::ConferenceData;
using EntryPoint = ::corvane::EntryPoint;

struct GoogleCalendarEvent {
    QString id;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<QString> location;
    std::optional<EventDateTime> start;
    std::optional<EventDateTime> end;
    std::optional<QString> hangoutLink;
    std::optional<ConferenceData> conferenceData;

    static GoogleCalendarEvent decode(const JsonReader& reader);

    // The start's instant with its zone; without one, the wall time in the
    // zone `timeZone` names (the current zone when it names none the system
    // knows); a bare day starts at its midnight in that zone.
    std::optional<QDateTime> startDate() const;
    // A non-empty Meet link; the first video entry's address when not empty;
    // else the first link in the location, then in the description.
    std::optional<QString> meetingLink() const;
};

struct GoogleCalendarEventsResponse {
    std::optional<QList<GoogleCalendarEvent>> items;

    static GoogleCalendarEventsResponse decode(const QByteArray& json);
};

} // namespace corvane::CoreCalendar
