/*
 * Adds tags to an existing note and answers with the note's id and its resulting tag list.
 * Arguments are checked before the store is touched, then the live note is looked up and the edit
 * goes through saveNoteChange, which receives both the change and its undo as callbacks. The
 * change itself is mergeTags, which needs no store and also marks the note modified.
 */
#include "mcp/AddTagsTool.h"

#include "core/model/Note.h"
#include "mcp/MCPToolSchema.h"

#include <QHash>

#include <algorithm>

namespace corvane {

using namespace mcptool;

JSONValue AddTagsTool::inputSchema() const
{
    return objectSchema(
        {
            { QStringLiteral("note_id"), stringSchema(QStringLiteral("Note UUID")) },
            { QStringLiteral("tags"),
                arraySchema(JSONObject { { QStringLiteral("type"), QStringLiteral("string") } },
                    QStringLiteral("Tags to add")) },
        },
        { QStringLiteral("note_id"), QStringLiteral("tags") });
}

void AddTagsTool::mergeTags(Note& note, const QStringList& tags, const Clock& clock)
{
    // Tags that differ only in how their accents are encoded are one tag; the
    // first spelling met is kept.
    QHash<QString, QString> byKey;
    // The note's own tags come first, so their spelling wins over an incoming one with the same
    // key. Repeats within either list collapse too.
    for (const QStringList& list : { note.tags(), tags }) {
        for (const QString& tag : list) {
            // NFC makes "e" followed by U+0301 and the single U+00E9 the same key. Case is left
            // alone, so "Work" and "work" stay two tags.
            const QString key = tag.normalized(QString::NormalizationForm_C);
            if (!byKey.contains(key))
                byKey.insert(key, tag);
        }
    }
    std::vector<std::pair<QString, QString>> merged;
    merged.reserve(size_t(byKey.size()));
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        merged.emplace_back(it.key(), it.value());
    // QHash iterates in no fixed order, so without this sort the same tags could be stored in
    // varying order. Keys are unique here, so no ties arise.
    std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return JSONKeyLess {}(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(qsizetype(merged.size()));
    for (const auto& [key, tag] : merged)
        sorted.append(tag);
    note.setTags(sorted);
    note.markModified(clock);
}

MCPToolOutcome AddTagsTool::execute(const JSONObject& arguments, MCPToolContext& context) const
{
    const auto noteId = uuidArgument(arguments, QStringLiteral("note_id"));
    if (!noteId)
        return refusal(QStringLiteral("Invalid or missing parameter: note_id"), MCPToolFailureReason::invalidArguments);
    const auto tags = stringElements(arguments, QStringLiteral("tags"));
    if (!tags)
        return refusal(QStringLiteral("Missing required parameter: tags"), MCPToolFailureReason::invalidArguments);

    const QString failurePrefix = QStringLiteral("Failed to add tags: ");
    const LiveNoteLookup found = lookUpLiveNote(context.store, *noteId, failurePrefix);
    if (!found.note)
        return *found.refusal;
    const std::shared_ptr<Note> note = found.note;

    // Copied before the merge, because the undo callback needs the list as it was.
    const QStringList oldTags = note->tags();
    if (auto failure = saveNoteChange(
            *note, context, failurePrefix, [&] { mergeTags(*note, *tags, context.clock); },
            [&] { note->setTags(oldTags); }))
        return *failure;
    return success(JSONObject {
        { QStringLiteral("note_id"), uuidText(note->id()) },
        { QStringLiteral("tags"), stringArray(note->tags()) },
    });
}

} // namespace corvane
