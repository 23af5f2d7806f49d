#pragma once

#include "core/calendar/MeetingLinkDetector.h"
#include "core/util/Graphemes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace corvane {

struct DeviceCalendarEvent;

// The rules every calendar list of the program shares, whatever record it
// holds: the application's and the core library's events both go through
// these, so the two lists keep, order and merge events alike.
namespace CalendarEventRules {

inline constexpr qint64 relevanceGraceSeconds = 3600;
inline constexpr qint64 duplicateWindowSeconds = 300;
// An event without an end counts as an hour long.
inline constexpr qint64 assumedDurationSeconds = 3600;

// Still listed: timed, with a start, and its end (or its start plus an hour)
// plus `graceSeconds` is after `now`.
template <typename Event> bool isStillRelevant(const Event& event, const QDateTime& now, qint64 graceSeconds)
{
    if (event.isAllDay || !event.startDate)
        return false;
    const QDateTime end = event.endDate ? *event.endDate : event.startDate->addSecs(assumedDurationSeconds);
    return end.addSecs(graceSeconds) > now;
}

// Earlier start first; an event without a start last.
template <typename Event> bool startsBefore(const Event& a, const Event& b)
{
    if (!a.startDate)
        return false;
    if (!b.startDate)
        return true;
    return *a.startDate < *b.startDate;
}

// Of a sorted list, drops each event whose title equals one already kept and
// whose start is less than five minutes from it.
template <typename Event> std::vector<Event> removingDuplicates(const std::vector<Event>& sorted)
{
    std::vector<Event> kept;
    for (const Event& candidate : sorted) {
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Event& earlier) {
            // Without a start on either side the two are never the same meeting.
            if (!candidate.startDate || !earlier.startDate)
                return false;
            return qAbs(earlier.startDate->secsTo(*candidate.startDate)) < duplicateWindowSeconds
                && canonicallyEqual(earlier.title, candidate.title);
        });
        if (!duplicate)
            kept.push_back(candidate);
    }
    return kept;
}

// A refresh's list: the events still relevant at `now`, by start, each
// meeting once.
template <typename Event> std::vector<Event> mergedUpcoming(std::vector<Event> collected, const QDateTime& now)
{
    std::vector<Event> relevant;
    for (Event& event : collected) {
        if (isStillRelevant(event, now, relevanceGraceSeconds))
            relevant.push_back(std::move(event));
    }
    std::stable_sort(relevant.begin(), relevant.end(), &startsBefore<Event>);
    return removingDuplicates(relevant);
}

// Not all-day, with both dates, and now within [start - minutes, end].
template <typename Event> bool isCurrentOrStartingSoon(const Event& event, int minutes, const QDateTime& now)
{
    if (event.isAllDay || !event.startDate || !event.endDate)
        return false;
    const QDateTime earlyStart = event.startDate->addSecs(-qint64(minutes) * 60);
    if (!earlyStart.isValid())
        return false;
    return (earlyStart <= now && now <= *event.startDate) || (*event.startDate <= now && now <= *event.endDate);
}

// The first event with a meeting link, else the first, else none.
template <typename Event> std::optional<Event> preferringMeetingLink(const QList<Event>& events)
{
    for (const Event& event : events) {
        if (event.meetingLink())
            return event;
    }
    if (events.isEmpty())
        return std::nullopt;
    return events.first();
}

// A device event's meeting link: its URL, then its structured location's
// URL, when either is one; else the first link in its location, then in its
// notes.
std::optional<QString> deviceMeetingLink(const std::optional<QUrl>& url,
    const std::optional<QUrl>& structuredLocationURL, const std::optional<QString>& location,
    const std::optional<QString>& notes);

// The store's events by start, stable; one without a start sorts first, as
// if it started long ago.
QList<DeviceCalendarEvent> sortedByStart(QList<DeviceCalendarEvent> events);

} // namespace CalendarEventRules
} // namespace corvane
