/*
 * Looks up one live note by id and turns it into a JSON object with its text, dates, totals and
 * recordings. Each recording is converted by recordingObject, in order of recording time. Members
 * with a fixed place in the answer are built in one go, and optional ones are added afterwards if
 * the note has them. Nothing is written to the store.
 */
#include "mcp/GetNoteTool.h"

#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "mcp/MCPToolSchema.h"
#include "mcp/MCPToolSupport.h"
#include "platform/persistence/ModelContext.h"

#include <algorithm>

namespace corvane {

using namespace mcptool;

JSONValue GetNoteTool::inputSchema() const
{
    return objectSchema({ { QStringLiteral("id"), stringSchema(QStringLiteral("Note UUID")) } }, { QStringLiteral("id") });
}

// Takes a recording alone and reads no other state, so it can be called without a tool instance.
// The language member is left out when the recording has none, so readers must allow for its
// absence.
JSONValue GetNoteTool::recordingObject(const NoteRecording& recording)
{
    JSONObject object {
        { QStringLiteral("id"), uuidText(recording.id()) },
        { QStringLiteral("duration_seconds"), recording.duration() },
        { QStringLiteral("duration_formatted"), recording.durationText() },
        { QStringLiteral("recorded_at"), iso8601Formatter().string(recording.recordedAt()) },
        { QStringLiteral("is_transcribed"), recording.hasUsableTranscription() },
    };
    if (const auto language = recording.language())
        object.emplace(QStringLiteral("language"), *language);
    return object;
}

MCPToolOutcome GetNoteTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto noteId = uuidArgument(arguments, QStringLiteral("id"));
    if (!noteId) {
        return refusal(QStringLiteral("Invalid or missing parameter: id (must be a valid UUID)"),
            MCPToolFailureReason::invalidArguments);
    }
    // The try covers reading the note's members and recordings as well as the lookup, so an
    // exception from any of them becomes a storageReadFailed answer instead of leaving the tool.
    try {
        const auto note = findLiveNote(context.store, *noteId);
        if (!note)
            return refusal(QStringLiteral("Note not found"), MCPToolFailureReason::notFound);

        // A local copy, so sorting it leaves the note's own list as it was.
        auto recordings = note->recordings();
        // Oldest first. The stable sort keeps recordings with equal times in the order the note
        // gave them.
        std::stable_sort(recordings.begin(), recordings.end(),
            [](const auto& a, const auto& b) { return a->recordedAt() < b->recordedAt(); });
        JSONArray recordingList;
        recordingList.reserve(recordings.size());
        for (const auto& recording : recordings)
            recordingList.push_back(recordingObject(*recording));

        // The content falls back to the plain user notes when there is no Markdown value at all; a
        // Markdown value that is present but empty is used as it is.
        JSONObject object {
            { QStringLiteral("id"), uuidText(note->id()) },
            { QStringLiteral("title"), note->title() },
            { QStringLiteral("content"), note->userNotesMarkdown().value_or(note->userNotes()) },
            { QStringLiteral("transcription_text"), note->mergedText() },
            { QStringLiteral("tags"), stringArray(note->tags()) },
            { QStringLiteral("is_favorite"), note->isFavorite() },
            { QStringLiteral("created_at"), iso8601Formatter().string(note->createdAt()) },
            { QStringLiteral("updated_at"), iso8601Formatter().string(note->updatedAt()) },
            { QStringLiteral("recordings_count"), qint64(note->recordingCount()) },
            { QStringLiteral("total_duration_seconds"), note->totalDuration() },
            { QStringLiteral("has_transcription"), note->hasTranscription() },
            { QStringLiteral("recordings"), std::move(recordingList) },
        };
        // An empty summary is treated like a missing one, so a reader that finds the key can count
        // on some text.
        if (const auto summary = note->summary(); summary && !summary->isEmpty())
            object.emplace(QStringLiteral("summary"), *summary);
        if (const auto folderId = note->folderId())
            object.emplace(QStringLiteral("folder_id"), uuidText(*folderId));
        if (const auto videoId = note->youtubeVideoId())
            object.emplace(QStringLiteral("youtube_video_id"), *videoId);
        return success(object);
    } catch (...) {
        return storeFailure(QStringLiteral("Failed to fetch note: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
}

} // namespace corvane
