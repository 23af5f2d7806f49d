#pragma once

#include "core/sync/SyncTarget.h"

#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class AnalyticEvent;
class CalendarStore;
class Clock;
class ErrorAlertState;
class ModelContext;
class Note;
class NoteFolder;
class StoreChangeWatcher;
class UserDefaults;

// What the note header and the organisation tools use of the application.
// Empty entries fall back to the process-wide services in `resolved`.
struct NoteOrganisationServices {
    ModelContext* context = nullptr; // required
    // Follows the store for live folder lists; one of the context's own when null.
    StoreChangeWatcher* watcher = nullptr;
    Clock* clock = nullptr;
    UserDefaults* defaults = nullptr;
    CalendarStore* calendar = nullptr;
    ErrorAlertState* alerts = nullptr;
    std::function<void(ModelContext&, const SyncTarget&)> scheduleSync; // debounced
    std::function<void(ModelContext&, const SyncTarget&)> syncNow;
    std::function<void(const AnalyticEvent&)> track;
    // Files a note into a folder, or out of any with none; false when the
    // move was refused. Saves and schedules the note's sync itself.
    std::function<bool(const std::shared_ptr<Note>&, const std::shared_ptr<NoteFolder>&)> moveNote;
    std::function<void(const QString& link)> openMeetingLink;

    // Every entry set: the given ones, else the shared services.
    NoteOrganisationServices resolved() const;

    // A note's debounced sync: its workspace's for a workspace note, else
    // the personal space's.
    void scheduleNoteSync(const Note& note) const;
    // Saves the context; a failure is logged and the change stays in memory.
    void saveDroppingFailure(const char* operation) const;
};

} // namespace corvane
