#pragma once

#include "core/calendar/CalendarEventRules.h"
#include "core/util/RawEnum.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

// The calendar an event came from. The raw values are part of stored event
// ids and must not change.
enum class CalendarSource { apple, google };

template <> struct RawEnumTraits<CalendarSource> {
    static constexpr std::array values {
        RawCase { CalendarSource::apple, "Apple" },
        RawCase { CalendarSource::google, "Google" },
    };
};

// One upcoming event of either calendar, as the lists and notes use it.
struct UnifiedCalendarEvent {
    // From the source, the title and the start minute: the id a note made
    // for the event keeps.
    QString id;
    QString title;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> meetingLink;
    CalendarSource source = CalendarSource::apple;
    // ARGB; the core library has no colour type of its own.
    std::optional<quint32> calendarColor;
    QStringList attendees;

    // Google's events are all shown in the system blue.
    static constexpr quint32 googleColor = 0xff007aff;
    static constexpr qint64 relevanceGraceSeconds = CalendarEventRules::relevanceGraceSeconds;
    static constexpr qint64 duplicateWindowSeconds = CalendarEventRules::duplicateWindowSeconds;

    // "<source in lower case>_<djb2 of "<Source>_<title>_<Y-M-D-h-m>">", the
    // start minute in local time without leading zeros, or "nodate".
    static QString makeID(CalendarSource source, const QString& title, const std::optional<QDateTime>& start);
    // Still listed: timed, with a start, and its end (or its start plus an
    // hour) plus `graceSeconds` is after `now`.
    bool isStillRelevant(const QDateTime& now, qint64 graceSeconds) const;
    // Earlier start first; an event without a start last.
    static bool startsBefore(const UnifiedCalendarEvent& a, const UnifiedCalendarEvent& b);
    // Of a sorted list, drops each event whose title equals one already kept
    // and whose start is less than five minutes from it.
    static std::vector<UnifiedCalendarEvent> removingDuplicates(const std::vector<UnifiedCalendarEvent>& sorted);
};

// One calendar source's row: connected or not, with its account label.
struct CalendarIntegration {
    QString id; // "apple" or "google"
    CalendarSource source = CalendarSource::apple;
    bool isConnected = false;
    std::optional<QString> accountName;

    // The two rows, the device's first; labels only on connected rows.
    static std::vector<CalendarIntegration> rows(bool appleConnected, bool googleConnected);

    friend bool operator==(const CalendarIntegration&, const CalendarIntegration&) = default;
};

} // namespace corvane
