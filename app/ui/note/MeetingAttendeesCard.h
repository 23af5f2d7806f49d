#pragma once

#include "app/ui/note/NoteOrganisationServices.h"
#include "app/calendar/CalendarStore.h"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

// The header's card for a note made from a calendar event: its participants,
// expandable, and Join for its meeting link. It reads the events the
// calendar store holds and follows them. Main thread.
class MeetingAttendeesCard : public QObject {
    Q_OBJECT
public:
    MeetingAttendeesCard(NoteOrganisationServices services, std::shared_ptr<Note> note, QObject* parent = nullptr);

    void setNote(std::shared_ptr<Note> note);
    // The event whose id equals the note's calendar event id.
    std::optional<UnifiedCalendarEvent> linkedEvent() const;
    // An event with a link or at least one attendee.
    bool isVisible() const;
    bool hasAttendees() const;
    bool hasMeetingLink() const;
    QString headerLabel() const;
    bool isExpanded() const { return m_expanded; }
    void toggleExpanded();
    void join();
    static QString attendeeInitials(const QString& attendee);

Q_SIGNALS:
    void changed();

private:
    NoteOrganisationServices m_services;
    std::shared_ptr<Note> m_note;
    bool m_expanded = false;
};

} // namespace corvane
