#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

// A calendar event, as much of it as notes need.
struct UnifiedCalendarEvent {
    QString id;
    QString title;
    std::optional<QString> meetingLink;
    // Display texts of the participants, in the event's order.
    QStringList attendees;
};

// The calendar events the application holds now. Calendar sources fill it;
// views read it and follow `eventsChanged`. Main thread.
class CalendarStore final : public QObject {
    Q_OBJECT
public:
    static CalendarStore& shared();
    CalendarStore() = default;

    const std::vector<UnifiedCalendarEvent>& events() const { return m_events; }
    void setEvents(std::vector<UnifiedCalendarEvent> events);
    // The first event whose id equals `id` exactly.
    const UnifiedCalendarEvent* event(const QString& id) const;

Q_SIGNALS:
    void eventsChanged();

private:
    std::vector<UnifiedCalendarEvent> m_events;
};

} // namespace corvane
