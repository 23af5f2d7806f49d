#pragma once

#include "app/ui/dashboard/CalendarConnectServices.h"
#include "core/calendar/UnifiedCalendarEvent.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class CalendarStore;
class Clock;
class MeetingSettings;

// The "Coming up" card without its widgets: which events it lists, what
// stands in their place (no access, not connected, nothing coming), the
// chips and buttons of its header and the connect panel. Main thread.
class UpcomingEventsSectionModel final : public QObject {
    Q_OBJECT
public:
    enum class Content { list, empty, accessDenied, connect };

    static constexpr int maxRows = 5;

    struct Dependencies {
        CalendarStore* store = nullptr; // the shared one when null
        MeetingSettings* settings = nullptr; // the user's when null
        CalendarConnectServices services; // the store's for each empty entry
        std::optional<bool> screenshotMode; // the launch's when unset
        Clock* clock = nullptr; // the system's when null: today and tomorrow in the rows
        std::function<void(const UnifiedCalendarEvent&)> onSelectEvent;
    };

    explicit UpcomingEventsSectionModel(Dependencies dependencies, QObject* parent = nullptr);

    CalendarStore& store() const { return *m_store; }
    const CalendarConnectServices& services() const { return m_services; }

    // The store's events, or the last ones seen while it loads with none;
    // only those with a meeting link when the user wants meetings only.
    std::vector<UnifiedCalendarEvent> displayedEvents() const;
    Content content() const;
    // The first five displayed events.
    std::vector<UnifiedCalendarEvent> rows() const;
    QString emptyText() const;
    // The connected sources' chips, in the store's order.
    std::vector<CalendarIntegration> connectedIntegrations() const;
    bool showsAddButton() const;
    bool isLoading() const;
    const std::vector<UnifiedCalendarEvent>& cachedEvents() const { return m_cachedEvents; }
    bool hasSelectHandler() const { return bool(m_deps.onSelectEvent); }
    const Clock& clock() const;

    bool showIntegrations() const { return m_showIntegrations; }
    // "Add" toggles the panel; "Connect" only opens it.
    void toggleIntegrations();
    void openIntegrations();

    // The card came on the screen: the integrations, then the events.
    void appear();
    void disappear();
    // The refresh button: the events only; nothing while loading.
    void refresh();
    // The access-denied state's button.
    void openSettings();
    void select(const UnifiedCalendarEvent& event);

Q_SIGNALS:
    // Anything shown may have changed.
    void changed();
    void integrationsPanelChanged(bool open);

private:
    void eventsPublished();

    Dependencies m_deps;
    CalendarStore* m_store;
    MeetingSettings* m_settings;
    CalendarConnectServices m_services;
    bool m_screenshotMode;
    bool m_showIntegrations = false;
    std::vector<UnifiedCalendarEvent> m_cachedEvents;
    bool m_didInitialLoad = false;
    bool m_shown = false;
};

} // namespace corvane
