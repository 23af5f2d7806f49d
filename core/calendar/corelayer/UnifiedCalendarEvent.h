#pragma once

#include "core/calendar/UnifiedCalendarEvent.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace corvane::CoreCalendar {

struct AppleCalendarEvent;
struct GoogleCalendarEvent;

// The application's source cases and integration rows, shared as they are.
using CalendarSource = ::corvane::CalendarSource;
using CalendarIntegration = ::corvane::CalendarIntegration;

// The symbol a source is shown with: "apple.logo" or "g.circle.fill".
QString iconName(CalendarSource source);
// The colour a source is shown in, as ARGB: gray for the device, blue for Google.
quint32 color(CalendarSource source);

// One upcoming event of either calendar, as the core layer lists it: the
// application's record without attendees.
struct UnifiedCalendarEvent {
    using CalendarSource = ::corvane::CalendarSource;

    QString id;
    QString title;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> meetingLink;
    CalendarSource source = CalendarSource::apple;
    // ARGB.
    std::optional<quint32> calendarColor;

    static constexpr quint32 grayColor = 0xff8e8e93;
    static constexpr quint32 blueColor = ::corvane::UnifiedCalendarEvent::googleColor;

    static UnifiedCalendarEvent fromApple(const AppleCalendarEvent& event);
    // Google events carry no end: the lists keep them two hours past their start.
    static UnifiedCalendarEvent fromGoogle(const GoogleCalendarEvent& event);

    // The application's ids: both layers give one event the same id.
    static QString makeID(CalendarSource source, const QString& title, const std::optional<QDateTime>& start);
};

} // namespace corvane::CoreCalendar
