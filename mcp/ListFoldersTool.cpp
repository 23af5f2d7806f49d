/*
 * Answers a tool call with the folders not marked deleted, in ascending sort order, each with the
 * number of its undeleted notes. Execution fetches the folders, then the notes that sit in a
 * folder, tallies those notes by folder id in memory, and joins the tally to the folders while
 * building the reply array. Both fetches share one failure path, so the reply is either the whole
 * list or an error.
 */
#include "mcp/ListFoldersTool.h"

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "mcp/MCPToolSchema.h"
#include "platform/persistence/ModelContext.h"

#include <QHash>

namespace corvane {

using namespace mcptool;

JSONValue ListFoldersTool::inputSchema() const { return objectSchema({}, {}); }

JSONObject ListFoldersTool::folderObject(const NoteFolder& folder, std::optional<qint64> noteCount)
{
    JSONObject object {
        { QStringLiteral("id"), uuidText(folder.id()) },
        { QStringLiteral("name"), folder.name() },
        { QStringLiteral("icon"), folder.icon() },
        { QStringLiteral("color_hex"), folder.colorHex() },
        { QStringLiteral("sort_order"), folder.sortOrder() },
    };
    // A count of zero is still written; an absent one leaves the key out.
    if (noteCount)
        object.emplace(QStringLiteral("note_count"), *noteCount);
    return object;
}

MCPToolOutcome ListFoldersTool::execute(const JSONObject&, MCPToolContext& context) const
{
    std::vector<std::shared_ptr<NoteFolder>> folders;
    std::vector<std::shared_ptr<Note>> notes;
    try {
        FetchDescriptor<NoteFolder> folderFetch;
        folderFetch.predicate = Where(QStringLiteral("deletedAt")).isNull();
        folderFetch.sortBy = { SortDescriptor { QStringLiteral("sortOrder"), SortOrder::Forward } };
        folders = context.store.fetch(folderFetch);

        FetchDescriptor<Note> noteFetch;
        noteFetch.predicate
            = Where(QStringLiteral("deletedAt")).isNull() && Where(QStringLiteral("folderId")).isNotNull();
        notes = context.store.fetch(noteFetch);
    } catch (...) {
        return storeFailure(QStringLiteral("Failed to list folders: "), MCPStoreError::fromCurrentException(),
            MCPToolFailureReason::storageReadFailed);
    }

    // Notes with folder ids A, A and B give A = 2 and B = 1. A note whose folder is deleted is
    // tallied too, but its entry is never looked up below.
    QHash<QUuid, qint64> counts;
    for (const auto& note : notes) {
        if (const auto folderId = note->folderId())
            ++counts[*folderId];
    }
    JSONArray list;
    list.reserve(folders.size());
    // A folder without notes has no entry in the tally and gets the default 0.
    for (const auto& folder : folders)
        list.emplace_back(folderObject(*folder, counts.value(folder->id(), 0)));
    return success(list);
}

} // namespace corvane
