#pragma once

#include "core/async/Clock.h"
#include "core/sync/SyncResponse.h"

#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace corvane {

class ModelContext;
class Note;
class NoteRecording;

// How recordings and transcriptions meet the server: server ids given before
// a push, and the server's recordings and transcriptions applied after one.
// Nothing here saves; the sync round saves once it has applied an answer.
namespace SyncRecordings {

// At the start of a sync round: notes the server knows, or is about to,
// take their own id as server id, and synced notes' recordings likewise.
// A failed fetch changes nothing.
void backfillServerIds(ModelContext& context);

// The server's recordings of `note`. A recording deleted on this device
// (`deletedRecordingIds`) is never brought back; a locally trimmed one is
// left alone; a known one learns its server id, order and transcriptions.
// With `updateOnly` nothing is created.
void applyServerRecordings(const std::shared_ptr<Note>& note, const std::optional<QList<SyncRecording>>& recordings,
    ModelContext& context, bool updateOnly, const QSet<QUuid>& deletedRecordingIds,
    const Clock& clock = Clock::system());

// The transcription of a recording new to this device, from the server's
// list. Only the one that ends up linked is stored.
void createTranscriptionsFromServer(const std::shared_ptr<NoteRecording>& recording,
    const std::optional<QList<SyncTranscription>>& transcriptions, ModelContext& context);

// Merges the server's transcriptions into the recording's own, keeping local
// content the server has not acknowledged yet.
void applyServerTranscriptions(const std::shared_ptr<NoteRecording>& recording,
    const std::optional<QList<SyncTranscription>>& transcriptions, const std::shared_ptr<Note>& note,
    ModelContext& context, const Clock& clock = Clock::system());

// Rebuilds the note's transcript from its recordings, unless the user has
// edited it; otherwise marks the note modified so the new text is pushed.
void refreshNoteTranscriptionText(Note& note, const Clock& clock = Clock::system());

// Revives a soft-deleted note: drops `deletedAt` and `deleteRequestedAt`.
// A note that is not soft-deleted keeps both as they are.
void clearSoftDeletion(Note& note);

} // namespace SyncRecordings

} // namespace corvane
