#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class JsonReader;

// Google Calendar's records, as read from its events list. Keys equal the
// field names; a missing required key or a value of another type fails the
// whole reply with a DecodingError.

// A start or an end: an instant for timed events, a day for all-day ones.
struct EventDateTime {
    std::optional<QString> dateTime;
    std::optional<QString> date;
    std::optional<QString> timeZone; // read, not applied

    static EventDateTime decode(const JsonReader& reader);
};

struct EntryPoint {
    QString entryPointType;
    std::optional<QString> uri;

    static EntryPoint decode(const JsonReader& reader);
};

struct ConferenceData {
    std::optional<QList<EntryPoint>> entryPoints;

    static ConferenceData decode(const JsonReader& reader);
};

// One occurrence of an event.
struct CalendarEvent {
    QString id;
    std::optional<QString> summary;
    std::optional<QString> description;
    std::optional<EventDateTime> start;
    std::optional<EventDateTime> end;
    std::optional<QString> hangoutLink;
    std::optional<ConferenceData> conferenceData;

    static CalendarEvent decode(const JsonReader& reader);

    // The start's instant (whole seconds with a zone only), else local
    // midnight of its day; none when neither reads.
    std::optional<QDateTime> startDate() const;
    // The Meet link, even an empty one; else the first video entry's address.
    std::optional<QString> meetingLink() const;
};

struct CalendarEventsResponse {
    std::optional<QList<CalendarEvent>> items;

    static CalendarEventsResponse decode(const QByteArray& json);
};

} // namespace corvane
