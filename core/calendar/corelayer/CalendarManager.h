#pragma once

#include "core/calendar/corelayer/UnifiedCalendarEvent.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {
class Clock;
class UserDefaults;
} // namespace corvane

namespace corvane::CoreCalendar {

class AppleCalendarManager;
class GoogleAuthManager;

// The core layer's one list of upcoming events: the device's calendars and
// Google's, merged by the application's rules, with one row per source.
// It has no timer and gives no reminders; each refresh replaces the list
// and the rows whole. Main thread.
class CalendarManager final : public QObject {
    Q_OBJECT
public:
    struct Options {
        AppleCalendarManager* apple = nullptr; // the shared one when null
        GoogleAuthManager* google = nullptr; // the shared one when null
        UserDefaults* defaults = nullptr; // the standard defaults when null
        Clock* clock = nullptr; // the system clock when null
    };

    static constexpr int appleHoursAhead = 168;
    static constexpr int googleMaxResults = 15;
    inline static const QString showOnlyMeetingsKey = QStringLiteral("settings.calendar.showOnlyMeetings");

    explicit CalendarManager(Options options, QObject* parent = nullptr);
    static CalendarManager& shared();

    const std::vector<UnifiedCalendarEvent>& events() const { return m_events; }
    bool isLoading() const { return m_isLoading; }
    const std::vector<CalendarIntegration>& integrations() const { return m_integrations; }
    bool isLoadingWithoutEvents() const { return m_isLoading && m_events.empty(); }

    // Never fails: a source that cannot be read is logged and left out.
    // Access is never asked for here.
    QCoro::Task<> refreshEvents();
    void refreshIntegrations();

    // Full access to the device's calendars, or a Google token of either kind.
    bool hasConnectedCalendar() const;
    // The user's choice, true unless stored as false.
    bool showOnlyMeetings() const;
    // The events with a meeting link (an empty one counts), or all of them
    // when the flag, or the user's choice without one, is false.
    std::vector<UnifiedCalendarEvent> filteredEvents(std::optional<bool> showOnlyMeetings = std::nullopt) const;
    int filteredEventCount(std::optional<bool> showOnlyMeetings = std::nullopt) const;

Q_SIGNALS:
    void eventsChanged();
    void isLoadingChanged();
    void integrationsChanged();

private:
    AppleCalendarManager& apple() const;
    GoogleAuthManager& google() const;
    void setLoading(bool loading);

    AppleCalendarManager* m_apple;
    GoogleAuthManager* m_google;
    UserDefaults& m_defaults;
    Clock& m_clock;

    std::vector<UnifiedCalendarEvent> m_events;
    bool m_isLoading = false;
    std::vector<CalendarIntegration> m_integrations;
};

} // namespace corvane::CoreCalendar
