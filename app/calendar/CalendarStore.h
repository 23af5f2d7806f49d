#pragma once

#include "core/calendar/UnifiedCalendarEvent.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

class CalendarManager;

// What views observe of the calendar manager: its events, loading flag,
// integration rows and last refresh, complete from creation and then
// following each change one pass of the event loop later. Main thread.
class CalendarStore final : public QObject {
    Q_OBJECT
public:
    // Over the shared manager when none is given.
    explicit CalendarStore(CalendarManager* manager = nullptr, QObject* parent = nullptr);
    static CalendarStore& shared();

    CalendarManager& manager() const { return m_manager; }
    const std::vector<UnifiedCalendarEvent>& events() const { return m_events; }
    bool isLoading() const { return m_isLoading; }
    const std::vector<CalendarIntegration>& integrations() const { return m_integrations; }
    const std::optional<QDateTime>& lastSyncedAt() const { return m_lastSyncedAt; }
    // The first event whose id equals `id` exactly.
    const UnifiedCalendarEvent* event(const QString& id) const;
    // QObject's event handler keeps its name beside the look-up.
    using QObject::event;

    // Rebuilds the integrations and, when events were never fetched and no
    // refresh shows here, fetches them once.
    QCoro::Task<> refreshIfNeeded();

Q_SIGNALS:
    void eventsChanged();
    void isLoadingChanged();
    void integrationsChanged();
    void lastSyncedAtChanged();

private:
    // Hands each value the manager publishes to the next pass of the loop.
    void follow();
    void deliverEvents(std::vector<UnifiedCalendarEvent> events);
    void deliverLoading(bool loading);
    void deliverIntegrations(std::vector<CalendarIntegration> integrations);
    void deliverLastSyncedAt(std::optional<QDateTime> lastSyncedAt);

    CalendarManager& m_manager;
    std::vector<UnifiedCalendarEvent> m_events;
    bool m_isLoading = false;
    std::vector<CalendarIntegration> m_integrations;
    std::optional<QDateTime> m_lastSyncedAt;
};

} // namespace corvane
