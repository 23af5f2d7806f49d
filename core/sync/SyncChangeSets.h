#pragma once

#include "core/sync/SyncRequest.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class LocalTranscription;
class ModelContext;
class Note;
class NoteFolder;
class NoteRecording;

// Whether a row with this workspace id belongs to the target being pushed.
// Notes and folders share the rule; the sync client supplies it per target.
using TargetMembership = std::function<bool(const std::optional<QUuid>& workspaceId)>;

// What a push carries: the pending notes and folders of one target as
// request records, and when a note's recordings travel with it.
namespace SyncChangeSets {

// Notes waiting to be pushed that belong to the target, as requests in the
// store's order. `deletedRecordingIds` are the recordings deleted on this
// device whose deletion is still to be sent. A failed fetch gives none.
QList<SyncNoteChangeRequest> pendingNoteChangeRequests(
    ModelContext& context, const TargetMembership& belongs, const QSet<QUuid>& deletedRecordingIds);

// A note waiting to be pushed as the round lists it: enough to find it
// again, and the modification date it was listed with.
struct PendingNote {
    QUuid id;
    qint64 key = 0; // its stored row; 0 for one inserted and not saved yet
    QDateTime updatedAt;
};
// The notes waiting to be pushed that belong to the target, in the store's
// order, with the target's live folders. Only their rows are listed, read
// without mapping the store: a large push loads each note when it goes out
// and never holds the change sets of all of them.
struct PendingNotes {
    std::vector<PendingNote> notes;
    QSet<QUuid> liveFolderIds;
};
PendingNotes pendingNotes(ModelContext& context, const TargetMembership& belongs);
// The objects of listed notes, in order; a note no longer in the context
// (deleted since it was listed) is left out.
std::vector<std::shared_ptr<Note>> pendingNoteObjects(ModelContext& context, const std::vector<PendingNote>& notes);
// The requests of `notes`, in order.
QList<SyncNoteChangeRequest> makeNoteChangeRequests(const std::vector<std::shared_ptr<Note>>& notes,
    const QSet<QUuid>& liveFolderIds, const QSet<QUuid>& deletedRecordingIds);
// Folders waiting to be pushed that belong to the target.
QList<SyncFolderChangeRequest> pendingFolderChangeRequests(ModelContext& context, const TargetMembership& belongs);

// Ids of the target's folders that are not soft-deleted; empty when the
// fetch fails.
QSet<QUuid> liveFolderIds(ModelContext& context, const TargetMembership& belongs);

SyncNoteChangeRequest makeNoteChangeRequest(
    const Note& note, const QSet<QUuid>& liveFolderIds, const QSet<QUuid>& deletedRecordingIds);
SyncFolderChangeRequest makeFolderChangeRequest(const NoteFolder& folder);

// Positive finite duration, and no audio file that exists but is empty or
// unreadable (a file missing on this device still counts).
bool isSyncable(const NoteRecording& recording);
// Whether the note's recordings and transcriptions travel with this push.
// `syncableCount` counts the note's syncable recordings. Reports a note whose
// recordings are only partly syncable.
bool recordingsPayloadDue(const Note& note, qsizetype syncableCount, const QSet<QUuid>& deletedRecordingIds);

SyncRecordingRequest makeRecordingRequest(const NoteRecording& recording);
std::optional<SyncTranscriptionRequest> makeTranscriptionRequest(const NoteRecording& recording);
// The four statuses the server knows: "uploading", "transcribing",
// "completed", "failed". Unknown text counts as still uploading.
QString pushedTranscriptionStatus(const QString& statusRaw);

// Bytes of the recording's audio file; never below 1 (also when there is no
// file or its size cannot be read).
qint64 recordingFileSize(const NoteRecording& recording);
// Logs and records that the note's recordings are left out of the push.
void reportWithheldRecordings(const Note& note, qsizetype syncableCount);

} // namespace SyncChangeSets

} // namespace corvane
