#pragma once

#include "core/async/Clock.h"
#include "core/sync/SyncResponse.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ModelContext;
class Note;

// The server's note changes applied to the local notes: merged field by
// field into unsent local edits, or taken over where the device has nothing
// newer to protect. Nothing here saves; the sync round saves once.
namespace SyncNoteMerge {

struct MergeResult {
    bool diverged = false;
    // "title(local)", "tags(merged)", ... in the order deletion, title, tags,
    // favourite, folder, body, transcription.
    QStringList labels;
    bool keepLocalDeletion = false;
    // This device's own body gave way to the server's later one.
    bool localBodyGaveWay = false;

    // Whether the note holds values the server does not have: a kept
    // deletion, a field that stayed local, or united tags.
    bool keptLocalValues() const;
};

// Called with a note whose body the server's is about to replace, before
// anything of the note changes.
using BodyKeeper = std::function<void(const Note& note)>;

// For a note with unsent edits (local, conflict).
MergeResult mergeServerNoteChange(Note& note, const SyncNoteChange& change, const BodyKeeper& keep = {});
// For a note with unsent edits whose server copy another device changed
// since this one last synced, merged before the note is pushed: the later of
// the two edits wins the title, favourite, folder and body, as the server
// keeps the later copy of two pushes; the tags unite. A local body that gives
// way stays in the note's history through `keep`, and the push carries the
// server's text, never this device's older copy over the later edit.
MergeResult mergeEditOnChangedCopy(Note& note, const SyncNoteChange& change, const BodyKeeper& keep = {});
// For a note being pushed, synced or failed: the server copy wins unless the
// local one is newer and still being pushed, failed, or deleted on purpose.
void applyServerNoteChange(Note& note, const SyncNoteChange& change, const BodyKeeper& keep = {});
// Copies into the note only what it lacks.
void fillMissingNoteFieldsFromServer(Note& note, const SyncNoteChange& change);
void reportKeptNewerLocalNote(const Note& note, const SyncNoteChange& change);
// Workspace, creator, scope and visibility from the change; reports a note
// with recordings that the server moved elsewhere.
void applyServerNoteScope(Note& note, const SyncNoteChange& change);

// Everything applying an answer's note changes needs from the sync client.
struct ApplyOptions {
    // Recordings deleted on this device: never brought back.
    QSet<QUuid> deletedRecordingIds;
    // Notes brought back from a damaged store that it held as synced: one
    // whose server copy has the same server id and body is synced again
    // instead of going out as a local note.
    QSet<QUuid> recoveredNoteIds;
    // Told (applied, total) before each change.
    std::function<void(int applied, int total)> applying;
    const Clock* clock = nullptr; // default: the system clock
    // The caller's own object of a note, when it holds one already: found
    // there, the note is not looked up in the store again.
    std::function<std::shared_ptr<Note>(const QUuid& id)> knownNote;
    // Notes with unsent edits among the skipped ones that the pull before
    // their push merges (`mergeEditOnChangedCopy`) instead of skipping; they
    // stay pending and go out as merged.
    QSet<QUuid> mergedBeforePush;
    // Told of each note whose own body gave way to another device's.
    std::function<void(const Note& note)> localBodyGaveWay;
    // Asked before the server's body replaces a synced note's other body:
    // whether that was this device's pushed version, lost to an edit on
    // another device that never saw it. Then `localBodyGaveWay` is told too.
    std::function<bool(const Note& note, const QString& serverBody)> pushedBodyLost;
};

// Applies an answer's note changes in order, a slice at a time, so that a
// large pull can be saved between slices: what a later slice needs of an
// earlier one (a note it made or removed) is found in the store once saved.
class NoteChangeApplier {
public:
    // `total`: how many changes all slices hold, for `options.applying`.
    NoteChangeApplier(const QSet<QUuid>& skip, ModelContext& context, ApplyOptions options, int total);
    ~NoteChangeApplier();
    NoteChangeApplier(const NoteChangeApplier&) = delete;
    NoteChangeApplier& operator=(const NoteChangeApplier&) = delete;

    // The next changes, each emptied once applied unless the list is shared.
    void apply(QList<SyncNoteChange>&& changes);
    // Lets go of the notes it holds between slices; after a save the store
    // has them.
    void letGo();
    // How many changes it applied so far.
    int applied() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The answer's note changes in order; changes whose id is in `skip` only
// update the recordings their note already has. Returns how many changes
// were applied.
int applyServerNoteChanges(const QList<SyncNoteChange>& changes, const QSet<QUuid>& skip, ModelContext& context,
    const ApplyOptions& options = {});
// The same, letting go of each change once it is applied.
int applyServerNoteChanges(
    QList<SyncNoteChange>&& changes, const QSet<QUuid>& skip, ModelContext& context, const ApplyOptions& options = {});

// Decodes a sync answer (SyncClient::SyncDecodeError is thrown before
// anything is applied), then applies its note and folder changes with
// nothing skipped. Returns the applied note changes plus the created folders.
int applyDecodedResponse(const QByteArray& body, ModelContext& context, const ApplyOptions& options = {});

// Canonical equivalence: composed and decomposed accents are equal.
bool sameText(const QString& a, const QString& b);
// The distinct tags of both lists, compared and sorted by code point after
// canonical normalization.
QStringList tagUnion(const QStringList& a, const QStringList& b);
// Standard Base64 with padding; anything else is no data.
std::optional<QByteArray> decodeRTF(const std::optional<QString>& base64);

} // namespace SyncNoteMerge

} // namespace corvane
