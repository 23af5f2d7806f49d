#pragma once

#include "app/ui/note/NoteOrganisationServices.h"
#include "core/calendar/CalendarStore.h"
#include "core/telemetry/AnalyticEvent.h"
#include "tests/app/ui/library/LibraryFixture.h"

#include <QStringList>

namespace corvane::test {

// The library fixture with the services the note header and organisation
// tools use, each recorded: syncs, analytics, opened links, moves.
class OrganisationFixture : public LibraryFixture {
protected:
    NoteOrganisationServices services()
    {
        NoteOrganisationServices s;
        s.context = &context();
        s.clock = &clock;
        s.defaults = &defaults();
        s.calendar = &calendar;
        s.scheduleSync = [this](ModelContext&, const SyncTarget& target) { calls << "sync " + target.logLabel(); };
        s.syncNow = [this](ModelContext&, const SyncTarget& target) { calls << "syncNow " + target.logLabel(); };
        s.track = [this](const AnalyticEvent& event) {
            QStringList parts { event.name() };
            for (const AnalyticField& field : event.fields())
                if (field.value && field.label != QStringLiteral("name"))
                    if (const QString* text = std::get_if<QString>(&*field.value))
                        parts << field.label + QLatin1Char('=') + *text;
            calls << parts.join(QLatin1Char(' '));
        };
        s.openMeetingLink = [this](const QString& link) { calls << "open " + link; };
        return s;
    }

    // Saved when it has no pending change left in the context.
    static bool isSaved(const PersistentModel& model) { return !model.hasChanges(); }

    CalendarStore calendar;
    QStringList calls;
};

} // namespace corvane::test
