#pragma once

#include "core/async/Clock.h"
#include "core/model/NoteEnums.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContext;
class Note;
class NoteRevision;

// A note's short history: versions taken just before its title or body
// changes, at most 20 per note, without empty versions or neighbours that
// differ only in white space. Every operation works in the caller's context
// and none saves it.
class NoteHistoryStore {
public:
    NoteHistoryStore() = delete;

    static constexpr qsizetype maxRevisionsPerNote = 20;

    // Inserts the note's present state unless it has no text or equals the
    // newest kept version, then prunes. Call it before changing the note.
    static void captureRevision(
        const Note& note, NoteRevisionReason reason, ModelContext& context, const Clock& clock = Clock::system());
    // Newest first, collapsed, at most `limit` (none: all).
    static std::vector<std::shared_ptr<NoteRevision>> revisions(
        const QUuid& noteId, ModelContext& context, std::optional<qsizetype> limit = std::nullopt);
    // Writes the revision's title and bodies into the note after capturing
    // the note as it was. False when the note already matched it.
    static bool restore(
        const NoteRevision& revision, Note& note, ModelContext& context, const Clock& clock = Clock::system());
    // Deletes every revision of the note; call it before removing the note
    // for good. False when the revisions could not be read: then nothing was
    // deleted and removing the note would leave them behind.
    static bool deleteRevisions(const QUuid& noteId, ModelContext& context);
    // Deletes the note's revisions outside the kept set.
    static void pruneRevisions(const QUuid& noteId, ModelContext& context);
    // Drops versions without content and versions equivalent to their kept
    // newer neighbour; keeps the order.
    static std::vector<std::shared_ptr<NoteRevision>> collapseRevisions(
        const std::vector<std::shared_ptr<NoteRevision>>& newestFirst);
};

} // namespace corvane
