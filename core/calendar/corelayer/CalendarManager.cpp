/*
 * Builds one list of upcoming events from the device's calendars and Google, and the rows that
 * show which of the two is connected. refreshEvents() awaits the sources one after the other,
 * converts their events to the unified record and swaps the list in at the end, so readers keep
 * the previous list meanwhile. Filters and counts are worked out from the stored list at each
 * call.
 */
#include "core/calendar/corelayer/CalendarManager.h"

#include "core/async/Clock.h"
#include "core/calendar/CalendarEventRules.h"
#include "core/calendar/corelayer/AppleCalendarManager.h"
#include "core/calendar/corelayer/CalendarDisplayLogic.h"
#include "core/calendar/corelayer/GoogleAuthManager.h"
#include "core/telemetry/Log.h"
#include "core/util/ErrorDescription.h"
#include "platform/defaults/UserDefaults.h"

#include <QPointer>

namespace corvane::CoreCalendar {

CalendarManager::CalendarManager(Options options, QObject* parent)
    : QObject(parent)
    , m_apple(options.apple)
    , m_google(options.google)
    , m_defaults(options.defaults ? *options.defaults : UserDefaults::standard())
    , m_clock(options.clock ? *options.clock : Clock::system())
{
}

CalendarManager& CalendarManager::shared()
{
    // Allocated once and never deleted, so no destructor of it runs while the program's statics
    // are torn down.
    static CalendarManager* const instance = new CalendarManager(Options());
    return *instance;
}

// Reached on first use, so creating the manager opens no keychain.
AppleCalendarManager& CalendarManager::apple() const { return m_apple ? *m_apple : AppleCalendarManager::shared(); }

GoogleAuthManager& CalendarManager::google() const { return m_google ? *m_google : GoogleAuthManager::shared(); }

void CalendarManager::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

QCoro::Task<> CalendarManager::refreshEvents()
{
    // The manager can be destroyed while this coroutine is suspended. The QPointer then turns
    // null, and it must be tested after each wait before any member is touched.
    QPointer<CalendarManager> self(this);
    setLoading(true);
    std::vector<UnifiedCalendarEvent> collected;

    // Tested first because AppleCalendarManager::fetchEvents() asks for access when it is not
    // full; this test keeps a refresh from prompting the user.
    if (apple().hasFullAccess()) {
        std::exception_ptr failure;
        try {
            for (const AppleCalendarEvent& event : co_await apple().fetchEvents(appleHoursAhead))
                collected.push_back(UnifiedCalendarEvent::fromApple(event));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qCInfo(Log::calendar(), "Apple Calendar error: %s", qUtf8Printable(localizedDescription(failure)));
        if (!self)
            co_return;
    }
    if (google().isConnected()) {
        // A failure ends this source only: events collected before it stay in the list.
        std::exception_ptr failure;
        try {
            for (const GoogleCalendarEvent& event : co_await google().fetchEvents(googleMaxResults))
                collected.push_back(UnifiedCalendarEvent::fromGoogle(event));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qCInfo(Log::calendar(), "Google Calendar error: %s", qUtf8Printable(localizedDescription(failure)));
        if (!self)
            co_return;
    }

    // The list is replaced before loading ends, so a listener to isLoadingChanged already finds
    // the new events, while one to eventsChanged still sees isLoading() true.
    m_events = CalendarEventRules::mergedUpcoming(std::move(collected), m_clock.now());
    Q_EMIT eventsChanged();
    setLoading(false);
    // Access or tokens may have changed during the waits, so the rows are read again last.
    refreshIntegrations();
}

void CalendarManager::refreshIntegrations()
{
    m_integrations = CalendarIntegration::rows(apple().hasFullAccess(), google().isConnected());
    Q_EMIT integrationsChanged();
}

bool CalendarManager::hasConnectedCalendar() const { return apple().hasFullAccess() || google().isConnected(); }

bool CalendarManager::showOnlyMeetings() const { return m_defaults.boolValue(showOnlyMeetingsKey).value_or(true); }

std::vector<UnifiedCalendarEvent> CalendarManager::filteredEvents(std::optional<bool> showOnlyMeetings) const
{
    const bool onlyMeetings = showOnlyMeetings ? *showOnlyMeetings : this->showOnlyMeetings();
    return CalendarDisplayLogic::applyMeetingFilter(
        m_events, onlyMeetings, [](const UnifiedCalendarEvent& event) { return event.meetingLink.has_value(); });
}

int CalendarManager::filteredEventCount(std::optional<bool> showOnlyMeetings) const
{
    // With five events of which two have a link, this gives 2 when only meetings are shown and 5
    // otherwise.
    return int(filteredEvents(showOnlyMeetings).size());
}

} // namespace corvane::CoreCalendar
