/*
 * Gives the tools one way to read arguments, find live records, save changes and phrase outcomes.
 * Argument readers answer with an empty value on a missing or wrongly typed argument, leaving it
 * to the tool to refuse. Store exceptions are caught in lookUpLiveNote and saveNoteChange and
 * become outcomes there, while the plain look-ups let them through. An outcome carries its text,
 * its failure reason and the telemetry fields together.
 */
#include "mcp/MCPTool.h"

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/UuidString.h"
#include "mcp/MCPStoreSave.h"
#include "mcp/MCPToolSupport.h"
#include "platform/persistence/ModelContext.h"

namespace corvane::mcptool {

// The pointer refers into `arguments` and is good only while that object lives unchanged. An
// explicit JSON null gives a non-null pointer, so callers can tell it from an absent key.
const JSONValue* argument(const JSONObject& arguments, const QString& key)
{
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &it->second;
}

std::optional<QString> stringArgument(const JSONObject& arguments, const QString& key)
{
    const JSONValue* value = argument(arguments, key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

std::optional<QUuid> parseUUID(const QString& text)
{
    // QUuid also reads braced and other forms; only the plain 8-4-4-4-12 text counts.
    if (text.size() != 36)
        return std::nullopt;
    // Dashes must stand at 8, 13, 18 and 23, which closes the groups of 8, 4, 4 and 4 digits; a
    // dash anywhere else fails the hex test.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                       || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(text);
    // QUuid reports unreadable text as the null id, which is also the proper value of the all-zero
    // text, so only that text may yield it.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QUuid> uuidArgument(const JSONObject& arguments, const QString& key)
{
    const auto text = stringArgument(arguments, key);
    return text ? parseUUID(*text) : std::nullopt;
}

// Elements of other types are skipped, not refused: ["a", 1, "b"] gives "a" and "b". An array
// without strings gives an empty list, which differs from the empty optional for a non-array.
std::optional<QStringList> stringElements(const JSONObject& arguments, const QString& key)
{
    const JSONValue* value = argument(arguments, key);
    if (!value || !value->isArray())
        return std::nullopt;
    QStringList strings;
    for (const JSONValue& element : value->toArray()) {
        if (element.isString())
            strings.append(element.toString());
    }
    return strings;
}

QString uuidText(const QUuid& id) { return uuidString(id); }

JSONValue stringArray(const QStringList& strings)
{
    JSONArray array;
    array.reserve(size_t(strings.size()));
    for (const QString& s : strings)
        array.emplace_back(s);
    return array;
}

MCPToolOutcome success(const JSONValue& result) { return successText(jsonText(result)); }

MCPToolOutcome successText(const QString& text)
{
    return MCPToolOutcome { { MCPContent::textContent(text) }, false, std::nullopt, {} };
}

MCPToolOutcome refusal(const QString& text, MCPToolFailureReason reason)
{
    return MCPToolOutcome { { MCPContent::textContent(text) }, true, reason, {} };
}

// The MCPStoreError is a temporary that only lends its errorFields, hence its empty description;
// the text comes from the input error itself.
MCPToolOutcome inputFailure(const MCPToolInputError& error)
{
    return MCPToolOutcome { { MCPContent::textContent(error.localizedDescription()) }, true,
        MCPToolFailureReason::invalidArguments, MCPStoreError(MCPToolInputError::domain, error.code(), {}).errorFields() };
}

MCPToolOutcome storeFailure(const QString& prefix, const MCPStoreError& error, MCPToolFailureReason reason)
{
    return MCPToolOutcome { { MCPContent::textContent(prefix + error.localizedDescription()) }, true, reason,
        error.errorFields() };
}

namespace {

template <class T> std::shared_ptr<T> findLive(ModelContext& store, const QUuid& id)
{
    FetchDescriptor<T> descriptor;
    // Both conditions belong to the query, so a record marked as deleted looks the same to callers
    // as one that never existed.
    descriptor.predicate = Where(QStringLiteral("id")) == id && Where(QStringLiteral("deletedAt")).isNull();
    const auto found = store.fetch(descriptor);
    return found.empty() ? nullptr : found.front();
}

} // namespace

std::shared_ptr<Note> findLiveNote(ModelContext& store, const QUuid& id) { return findLive<Note>(store, id); }

std::shared_ptr<NoteFolder> findLiveFolder(ModelContext& store, const QUuid& id)
{
    return findLive<NoteFolder>(store, id);
}

// Exactly one member of the result is set: a caller that finds `refusal` empty may use `note`
// without a null test.
LiveNoteLookup lookUpLiveNote(ModelContext& store, const QUuid& id, const QString& failurePrefix)
{
    std::shared_ptr<Note> note;
    try {
        note = findLiveNote(store, id);
    } catch (...) {
        return { nullptr,
            storeFailure(
                failurePrefix, MCPStoreError::fromCurrentException(), MCPToolFailureReason::storageReadFailed) };
    }
    if (!note)
        return { nullptr, refusal(QStringLiteral("Note not found"), MCPToolFailureReason::notFound) };
    return { std::move(note), std::nullopt };
}

// `undo` also runs when `change` itself threw, so it must cope with a change that was applied only
// in part. It is called outside any try here, so an exception from it would reach the caller.
std::optional<MCPToolOutcome> saveNoteChange(Note& note, MCPToolContext& context, const QString& failurePrefix,
    const std::function<void()>& change, const std::function<void()>& undo)
{
    // Read before `change` runs, since that may overwrite both values.
    const QDateTime oldUpdatedAt = note.updatedAt();
    const QString oldSyncStatus = note.syncStatusRaw();
    try {
        change();
        saveWithBusyRetry(context);
    } catch (...) {
        // Captured first, so that the report describes the original failure and not anything the
        // clean-up does.
        const MCPStoreError error = MCPStoreError::fromCurrentException();
        undo();
        note.setUpdatedAt(oldUpdatedAt);
        note.setSyncStatusRaw(oldSyncStatus);
        // A failed save has already rolled back, but an exception from `change` arrives here
        // without that. Coming last, it also covers what the setters above leave pending.
        context.store.rollback();
        return storeFailure(failurePrefix, error, MCPToolFailureReason::storageWriteFailed);
    }
    return std::nullopt;
}

} // namespace corvane::mcptool
