/*
 * Works out what the card shows from the calendar store, the meetings-only setting and the state
 * of calendar access. Signals from the store and the settings all end in changed(), after which
 * the getters compute their answers afresh. The one event list kept here is a copy of the last
 * events, filled by appear() and eventsPublished(), and displayedEvents() falls back to it while
 * the store loads with none. content() chooses between that list and the states that replace it,
 * and rows() cuts it to the card's length.
 */
#include "app/ui/dashboard/UpcomingEventsSectionModel.h"

#include "app/calendar/CalendarStore.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsModel.h"
#include "core/async/Clock.h"
#include "core/util/Localized.h"

#include <algorithm>

namespace corvane {

// The initialisers read m_deps, as the parameter has been moved from, and rely on the order of
// declaration: m_deps comes first, and m_store before m_services, which is completed from it.
UpcomingEventsSectionModel::UpcomingEventsSectionModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_store(m_deps.store ? m_deps.store : &CalendarStore::shared())
    , m_settings(m_deps.settings ? m_deps.settings : &SettingsModel::shared().meeting())
    , m_services(m_deps.services.completed(*m_store))
    , m_screenshotMode(m_deps.screenshotMode.value_or(isScreenshotMode()))
{
    connect(m_store, &CalendarStore::eventsChanged, this, &UpcomingEventsSectionModel::eventsPublished);
    connect(m_store, &CalendarStore::isLoadingChanged, this, &UpcomingEventsSectionModel::changed);
    connect(m_store, &CalendarStore::integrationsChanged, this, &UpcomingEventsSectionModel::changed);
    connect(m_settings, &SettingsGroup::changed, this, &UpcomingEventsSectionModel::changed);
}

std::vector<UnifiedCalendarEvent> UpcomingEventsSectionModel::displayedEvents() const
{
    // An empty store that is not loading is taken at its word, and a loading one that already
    // holds events is shown as it is.
    const auto& source
        = (m_store->events().empty() && m_store->isLoading()) ? m_cachedEvents : m_store->events();
    if (!m_settings->showOnlyMeetingsInComingUp.value())
        return source;
    std::vector<UnifiedCalendarEvent> meetings;
    std::copy_if(source.begin(), source.end(), std::back_inserter(meetings),
        [](const UnifiedCalendarEvent& e) { return e.meetingLink.has_value(); });
    return meetings;
}

UpcomingEventsSectionModel::Content UpcomingEventsSectionModel::content() const
{
    if (!m_screenshotMode) {
        const DeviceCalendarAuthorizationStatus status = m_services.deviceStatus();
        // One source is enough: a denied device calendar with a connected Google account still
        // goes on to the list. Screenshot mode skips this check.
        if (status != DeviceCalendarAuthorizationStatus::fullAccess && !m_services.googleConnected()) {
            const bool refused = status == DeviceCalendarAuthorizationStatus::denied
                || status == DeviceCalendarAuthorizationStatus::restricted;
            return refused ? Content::accessDenied : Content::connect;
        }
    }
    return displayedEvents().empty() ? Content::empty : Content::list;
}

std::vector<UnifiedCalendarEvent> UpcomingEventsSectionModel::rows() const
{
    std::vector<UnifiedCalendarEvent> shown = displayedEvents();
    // The cut comes after the meetings filter: of 8 events, 6 of them with links, meetings only
    // gives 5 rows.
    if (shown.size() > size_t(maxRows))
        shown.resize(size_t(maxRows));
    return shown;
}

QString UpcomingEventsSectionModel::emptyText() const
{
    return m_settings->showOnlyMeetingsInComingUp.value()
        ? localized("dashboard.label_no_meetings", "No upcoming meetings")
        : localized("dashboard.label_no_events", "No upcoming events");
}

std::vector<CalendarIntegration> UpcomingEventsSectionModel::connectedIntegrations() const
{
    std::vector<CalendarIntegration> connected;
    for (const auto& integration : m_store->integrations())
        if (integration.isConnected)
            connected.push_back(integration);
    return connected;
}

bool UpcomingEventsSectionModel::showsAddButton() const
{
    const auto& all = m_store->integrations();
    // With no integrations at all this is false, as any_of is for an empty range.
    return std::any_of(all.begin(), all.end(), [](const CalendarIntegration& i) { return !i.isConnected; });
}

const Clock& UpcomingEventsSectionModel::clock() const { return m_deps.clock ? *m_deps.clock : Clock::system(); }

bool UpcomingEventsSectionModel::isLoading() const { return m_store->isLoading(); }

void UpcomingEventsSectionModel::toggleIntegrations()
{
    m_showIntegrations = !m_showIntegrations;
    Q_EMIT integrationsPanelChanged(m_showIntegrations);
    Q_EMIT changed();
}

void UpcomingEventsSectionModel::openIntegrations()
{
    if (m_showIntegrations)
        return;
    m_showIntegrations = true;
    Q_EMIT integrationsPanelChanged(true);
    Q_EMIT changed();
}

void UpcomingEventsSectionModel::appear()
{
    // Set before the refresh, so that events it publishes pass the check in eventsPublished() and
    // are cached.
    m_shown = true;
    // The first copy, then whatever the store holds now.
    if (!m_didInitialLoad || !(m_store->events().empty() && m_store->isLoading()))
        m_cachedEvents = m_store->events();
    m_didInitialLoad = true;
    m_services.refreshIntegrations();
    // Nothing awaits the task: a QCoro coroutine starts with the call and runs on after its Task
    // object has gone out of scope.
    QCoro::Task<> refreshing = m_services.refreshEvents();
    Q_EMIT changed();
}

void UpcomingEventsSectionModel::disappear() { m_shown = false; }

void UpcomingEventsSectionModel::refresh()
{
    if (m_store->isLoading())
        return;
    QCoro::Task<> refreshing = m_services.refreshEvents();
}

void UpcomingEventsSectionModel::openSettings() { m_services.requestAccessAndOpenSettings(); }

void UpcomingEventsSectionModel::select(const UnifiedCalendarEvent& event)
{
    if (m_deps.onSelectEvent)
        m_deps.onSelectEvent(event);
}

void UpcomingEventsSectionModel::eventsPublished()
{
    // Kept while shown, for the moments the store loads with nothing; an
    // empty list published mid-load would leave nothing to show then.
    if (m_shown && !(m_store->events().empty() && m_store->isLoading()))
        m_cachedEvents = m_store->events();
    // Sent even when the copy was left alone or the card is hidden, because the getters read the
    // store itself.
    Q_EMIT changed();
}

} // namespace corvane
