/*
 * Fills the gaps in a set of services with process-wide defaults and offers two helpers for saving
 * and syncing notes. Callers may set only the entries they want to replace and work with the copy
 * that `resolved` returns.
 */
#include "app/ui/note/NoteOrganisationServices.h"

#include "app/calendar/CalendarStore.h"
#include "app/meetings/MeetingLinkOpener.h"
#include "app/models/ErrorAlertState.h"
#include "core/async/Clock.h"
#include "core/model/FolderStore.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContext.h"

#include <QLoggingCategory>

namespace corvane {

namespace {
Q_LOGGING_CATEGORY(lcNoteOrganisation, "notes.Organisation")
}

// Works on a copy, so the original keeps its gaps. `context` and `watcher` are passed on as given.
NoteOrganisationServices NoteOrganisationServices::resolved() const
{
    NoteOrganisationServices s = *this;
    if (!s.clock)
        s.clock = &Clock::system();
    if (!s.defaults)
        s.defaults = &UserDefaults::standard();
    if (!s.calendar)
        s.calendar = &CalendarStore::shared();
    if (!s.alerts)
        s.alerts = &ErrorAlertState::shared();
    if (!s.scheduleSync)
        s.scheduleSync = [](ModelContext& context, const SyncTarget& target) {
            SyncClient::shared().scheduleDebouncedSync(context, target);
        };
    if (!s.syncNow)
        s.syncNow
            = [](ModelContext& context, const SyncTarget& target) { SyncClient::shared().syncNow(context, target); };
    if (!s.track)
        s.track = [](const AnalyticEvent& event) { AnalyticsService::shared().track(event); };
    if (!s.openMeetingLink)
        s.openMeetingLink = [](const QString& link) { MeetingLinkOpener::shared().openOrFallback(link); };
    if (!s.moveNote) {
        // Outside the library: file as the folder store does.
        ModelContext* context = s.context;
        // Taken after the clock's default was set above, so it is not null. The function keeps
        // plain pointers, so the context and clock must outlive it.
        Clock* clock = s.clock;
        s.moveNote = [context, clock](const std::shared_ptr<Note>& note, const std::shared_ptr<NoteFolder>& folder) {
            note->setFolderId(folder ? std::optional<QUuid>(folder->id()) : std::nullopt);
            note->markModified(*clock);
            try {
                // A failed save does not stop the move: the note keeps its new folder in memory,
                // `onSync` still runs and the result is true.
                context->save();
            } catch (const std::exception& error) {
                qCWarning(lcNoteOrganisation) << "Saving a folder change failed:" << error.what();
            }
            if (FolderStore::shared().onSync)
                FolderStore::shared().onSync(*context);
            return true;
        };
    }
    return s;
}

void NoteOrganisationServices::scheduleNoteSync(const Note& note) const
{
    // On a set that was not resolved this may do nothing, as `scheduleSync` can still be empty.
    if (!scheduleSync || !context)
        return;
    if (note.workspaceId() && note.isWorkspaceNote())
        scheduleSync(*context, SyncTarget::workspace(*note.workspaceId()));
    else
        scheduleSync(*context, SyncTarget::personal());
}

// Needs a context. `operation` only names the step in the log, and the caller is not told of a
// failure.
void NoteOrganisationServices::saveDroppingFailure(const char* operation) const
{
    try {
        context->save();
    } catch (const std::exception& error) {
        qCWarning(lcNoteOrganisation) << "Saving after" << operation << "failed:" << error.what();
    }
}

} // namespace corvane
