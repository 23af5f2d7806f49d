#pragma once

#include "core/calendar/corelayer/AppleCalendarEvent.h"
#include "platform/calendar/DeviceCalendarSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {
class Clock;
}

namespace corvane::CoreCalendar {

// The core layer's access to the device's calendars through a
// DeviceCalendarSource. Nothing is cached: each call reads the status and
// the calendars afresh, on the calling (main) thread.
class AppleCalendarManager final : public QObject {
    Q_OBJECT
public:
    struct Options {
        DeviceCalendarSource* source = nullptr; // the null source when null
        Clock* clock = nullptr; // the system clock when null
    };

    explicit AppleCalendarManager(Options options, QObject* parent = nullptr);
    static AppleCalendarManager& shared();

    DeviceCalendarAuthorizationStatus authorizationStatus() const;
    // Only full access counts; write-only is a refusal.
    bool hasFullAccess() const;
    // Denied or restricted.
    bool isAccessDenied() const;
    // "notDetermined", "restricted", "denied", "authorized", "writeOnly" or "unknown".
    QString authorizationStatusDescription() const;
    static QString describe(DeviceCalendarAuthorizationStatus status);

    // Asks for full access; true when granted. The source's error passes through.
    QCoro::Task<bool> requestAccess();
    // Starts a request whose answer is not awaited. The core library reaches
    // no settings screen, so nothing is shown after it.
    void requestAccessAndOpenSettings();

    // The events between the two instants, earliest start first.
    QList<AppleCalendarEvent> loadEventsNow(const QDateTime& start, const QDateTime& end) const;
    // From now to `hoursAhead` hours ahead. Asks for access unless it is
    // full; a refusal throws AppleCalendarError accessDenied.
    QCoro::Task<QList<AppleCalendarEvent>> fetchEvents(int hoursAhead);
    // Today's events, from its local midnight to the next; access as above.
    QCoro::Task<QList<AppleCalendarEvent>> fetchTodayEvents();
    // The meeting running now or starting within `lookbackMinutes`: the first
    // such with a meeting link, else the first. Asks nothing without access.
    std::optional<AppleCalendarEvent> currentMeetingEvent(int lookbackMinutes) const;
    // The first timed event starting after now and within `hoursAhead` hours
    // that has a meeting link, else the first such event.
    std::optional<AppleCalendarEvent> nextMeetingEvent(int hoursAhead) const;

private:
    // Full access, asked for when missing: false when refused.
    QCoro::Task<bool> ensureAccess();

    DeviceCalendarSource& m_source;
    Clock& m_clock;
};

} // namespace corvane::CoreCalendar
