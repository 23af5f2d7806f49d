/*
 * Answers with totals for notes, recordings, folders, transcriptions and favorites, each from its
 * own count query through one shared template. Notes, folders and favorites are limited to objects
 * not marked deleted; recordings and transcriptions carry no such condition. There are no
 * arguments to check, so the store is the one source of failure.
 */
#include "mcp/GetNoteStatsTool.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "mcp/MCPToolSchema.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

namespace {

// A count query; no object is loaded.
template <class T> qint64 count(ModelContext& store, Predicate predicate)
{
    FetchDescriptor<T> descriptor;
    descriptor.predicate = std::move(predicate);
    return store.fetchCount(descriptor);
}

} // namespace

JSONValue GetNoteStatsTool::inputSchema() const { return objectSchema({}, {}); }

MCPToolOutcome GetNoteStatsTool::execute(const JSONObject&, MCPToolContext& context) const
{
    const Predicate live = Where(QStringLiteral("deletedAt")).isNull();
    // One try spans the five queries: if the last one throws, the four earlier counts are dropped
    // too and the caller gets a storage error, not partial totals.
    try {
        const qint64 notes = count<Note>(context.store, live);
        const qint64 recordings = count<NoteRecording>(context.store, Predicate());
        const qint64 folders = count<NoteFolder>(context.store, live);
        const qint64 transcriptions = count<LocalTranscription>(context.store, Predicate());
        // Keeps the live condition, so a deleted favorite counts neither here nor in total_notes.
        const qint64 favorites = count<Note>(context.store, live && Where(QStringLiteral("isFavorite")) == true);
        return success(JSONObject {
            { QStringLiteral("total_notes"), notes },
            { QStringLiteral("total_recordings"), recordings },
            { QStringLiteral("total_folders"), folders },
            { QStringLiteral("total_transcriptions"), transcriptions },
            { QStringLiteral("total_favorites"), favorites },
        });
    } catch (...) {
        return storeFailure(QStringLiteral("Failed to get stats: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
}

} // namespace corvane
