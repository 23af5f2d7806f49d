#pragma once

#include "app/calendar/AppleCalendarManager.h"
#include "app/calendar/CalendarManager.h"
#include "app/calendar/CalendarStore.h"
#include "app/settings/MeetingSettings.h"
#include "app/ui/note/NoteOrganisationServices.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/telemetry/AnalyticEvent.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeDeviceCalendar.h"
#include "tests/support/RunTask.h"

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

    // The device's calendar holds `events` (each with a title and a start),
    // and the store shows them once the manager has read them.
    void showEvents(const QList<DeviceCalendarEvent>& events)
    {
        device.stored = events;
        runTask(calendarManager.refreshEvents());
        // The store hears of it one pass of the event loop later.
        QCoreApplication::processEvents();
    }
    // A device event starting in ten minutes.
    DeviceCalendarEvent calendarEvent(const QString& title, std::optional<QString> link, QStringList attendees)
    {
        DeviceCalendarEvent event;
        event.title = title;
        event.startDate = clock.now().addSecs(600);
        event.endDate = clock.now().addSecs(2400);
        if (link)
            event.url = QUrl(*link);
        QList<DeviceCalendarParticipant> participants;
        for (const QString& name : attendees)
            participants.append({ name, false });
        event.attendees = participants;
        return event;
    }
    QString calendarEventId(const QString& title) const
    {
        return UnifiedCalendarEvent::makeID(CalendarSource::apple, title, clock.now().addSecs(600));
    }

    static GoogleAuthManager::Options googleOptions(FakeClock& clock)
    {
        GoogleAuthManager::Options options;
        options.clientID = QString();
        options.clock = &clock;
        return options;
    }
    static CalendarManager::Options calendarOptions(
        AppleCalendarManager& apple, GoogleAuthManager& google, MeetingSettings& settings, FakeClock& clock)
    {
        CalendarManager::Options options;
        options.apple = &apple;
        options.google = &google;
        options.settings = &settings;
        options.clock = &clock;
        return options;
    }

    ScopedKeychain keychain;
    FakeDeviceCalendar device;
    AppleCalendarManager appleCalendar { { &device, &clock, [] {} } };
    GoogleAuthManager google { googleOptions(clock) };
    MeetingSettings meetingSettings { defaults() };
    CalendarManager calendarManager { calendarOptions(appleCalendar, google, meetingSettings, clock) };
    CalendarStore calendar { &calendarManager };
    QStringList calls;
};

} // namespace corvane::test
