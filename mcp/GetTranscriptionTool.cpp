/*
 * Gathers the completed transcriptions of one live note into a single transcript. The text is
 * joined from the transcriptions one by one, while segments and speakers come from the note's own
 * merge, so the two are built separately. A note without a completed transcription gets a refusal
 * with its own reason, distinct from a note that isn't found. Word count and audio duration are
 * worked out here from the gathered pieces.
 */
#include "mcp/GetTranscriptionTool.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"
#include "platform/persistence/ModelContext.h"

namespace corvane {

using namespace mcptool;

namespace {

// Counts the starts of words: a character that isn't white space counts when the one before it
// was, or when it is the first. "one  two\nthree" gives 3 however long the gaps are; empty or
// blank text gives 0. Text written without spaces counts as one word.
qint64 wordCount(const QString& text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

JSONValue segmentObject(const StoredSegment& segment)
{
    JSONObject object {
        { QStringLiteral("start"), segment.start },
        { QStringLiteral("end"), segment.end },
        { QStringLiteral("text"), segment.text },
    };
    // Left out when the segment has no speaker, so an unknown speaker isn't mistaken for an empty
    // name.
    if (segment.speaker)
        object.emplace(QStringLiteral("speaker"), *segment.speaker);
    return object;
}

} // namespace

JSONValue GetTranscriptionTool::inputSchema() const
{
    return objectSchema({ { QStringLiteral("note_id"), stringSchema(QStringLiteral("Note UUID")) } },
        { QStringLiteral("note_id") });
}

MCPToolOutcome GetTranscriptionTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto noteId = uuidArgument(arguments, QStringLiteral("note_id"));
    if (!noteId) {
        return refusal(QStringLiteral("Invalid or missing parameter: note_id (must be a valid UUID)"),
            MCPToolFailureReason::invalidArguments);
    }
    try {
        const auto note = findLiveNote(context.store, *noteId);
        if (!note)
            return refusal(QStringLiteral("Note not found"), MCPToolFailureReason::notFound);

        const auto transcriptions = note->completedTranscriptions();
        // Checked before anything is joined, so the code below has at least one transcription.
        if (transcriptions.empty()) {
            return refusal(QStringLiteral("No completed transcription found for this note"),
                MCPToolFailureReason::noTranscription);
        }
        QStringList pieces;
        double audioDuration = 0;
        for (const auto& transcription : transcriptions) {
            // The cleaned text is preferred; the raw text stands in when no cleaned one is stored.
            pieces.append(transcription->cleanedText().value_or(transcription->text()));
            // Transcriptions without a duration add nothing: 12.5, none and 30 give 42.5, so the
            // sum can be shorter than the real audio.
            if (const auto duration = transcription->audioDuration())
                audioDuration += *duration;
        }
        // The blank line keeps the last word of one piece apart from the first of the next, which
        // also keeps the word count right.
        const QString text = pieces.join(QStringLiteral("\n\n"));
        const Note::MergedSegments merged = note->mergedSegments();

        JSONArray segments;
        segments.reserve(size_t(merged.segments.size()));
        for (const StoredSegment& segment : merged.segments)
            segments.push_back(segmentObject(segment));
        JSONObject result {
            { QStringLiteral("note_id"), uuidText(note->id()) },
            { QStringLiteral("text"), text },
            { QStringLiteral("segments"), std::move(segments) },
            { QStringLiteral("speakers"), stringArray(merged.speakers) },
            { QStringLiteral("word_count"), wordCount(text) },
        };
        // A sum of 0 means no duration was known, so the key is left out instead of reporting zero
        // seconds.
        if (audioDuration > 0)
            result.emplace(QStringLiteral("audio_duration_seconds"), audioDuration);
        return success(result);
    } catch (...) {
        return storeFailure(QStringLiteral("Failed to fetch transcription: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }
}

} // namespace corvane
