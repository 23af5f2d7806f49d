/*
 * Builds the JSON object that stands for one note in a list: six fields are always written, while
 * the snippet and the folder id are added only when the note has them, so a reader meets an absent
 * key, not a null.
 */
#include "mcp/NoteSummaryObject.h"

#include "core/model/Note.h"
#include "core/util/Graphemes.h"
#include "mcp/MCPTool.h"
#include "mcp/MCPToolSupport.h"

namespace corvane {

namespace {

constexpr qsizetype kSnippetLength = 200;

std::optional<QString> snippet(const Note& note)
{
    // Markdown that is present but empty still wins over the plain notes here, and the snippet
    // then comes from previewText.
    const QString body = note.userNotesMarkdown().value_or(note.userNotes());
    if (!body.isEmpty())
        return graphemePrefix(body, kSnippetLength);
    return note.previewText();
}

} // namespace

JSONObject noteSummaryObject(const Note& note)
{
    JSONObject object {
        { QStringLiteral("id"), mcptool::uuidText(note.id()) },
        { QStringLiteral("title"), note.title() },
        { QStringLiteral("updated_at"), iso8601Formatter().string(note.updatedAt()) },
        { QStringLiteral("is_favorite"), note.isFavorite() },
        { QStringLiteral("tags"), mcptool::stringArray(note.tags()) },
        { QStringLiteral("recordings_count"), qint64(note.recordingCount()) },
    };
    if (const auto text = snippet(note))
        object.emplace(QStringLiteral("snippet"), *text);
    if (const auto folderId = note.folderId())
        object.emplace(QStringLiteral("folder_id"), mcptool::uuidText(*folderId));
    return object;
}

} // namespace corvane
