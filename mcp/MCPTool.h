#pragma once

#include "core/json/JSONValue.h"
#include "mcp/MCPStoreError.h"
#include "mcp/MCPToolTypes.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class MCPToolInputError;
class ModelContext;
class Note;
class NoteFolder;
class NoteSearchIndex;
class StoreTextSearch;

// What a tool runs against: the store's one model context, the clock that
// stamps changes, and the blocking wait between save attempts.
struct MCPToolContext {
    ModelContext& store;
    const Clock& clock;
    // Blocks the calling thread for the given milliseconds.
    std::function<void(qint64)> sleep;
    // The text searches run over; none: each search reads the notes.
    NoteSearchIndex* searchIndex = nullptr;
    // The store file's own text index, tried first; none: not used.
    StoreTextSearch* textSearch = nullptr;
};

// One tool: its name and description as listed, its input schema, and what
// it does. Tools keep no state between calls and never throw: every failure,
// a failing store included, comes back as an outcome.
class MCPTool {
public:
    MCPTool(QString name, QString description)
        : m_name(std::move(name))
        , m_description(std::move(description))
    {
    }
    virtual ~MCPTool() = default;

    const QString& name() const { return m_name; }
    const QString& description() const { return m_description; }
    // Built afresh on every call.
    virtual JSONValue inputSchema() const = 0;
    virtual MCPToolOutcome execute(const JSONObject& arguments, MCPToolContext& context) const = 0;

private:
    QString m_name;
    QString m_description;
};

// Shared rules of every tool.
namespace mcptool {

// Argument readers: a value counts only when present with the expected JSON
// case (null is present with the wrong case).
const JSONValue* argument(const JSONObject& arguments, const QString& key);
std::optional<QString> stringArgument(const JSONObject& arguments, const QString& key);
// A string in the canonical 36-character UUID form, letters in either case.
std::optional<QUuid> parseUUID(const QString& text);
std::optional<QUuid> uuidArgument(const JSONObject& arguments, const QString& key);
// The string elements of an array argument, in order; absent when the
// argument is not an array.
std::optional<QStringList> stringElements(const JSONObject& arguments, const QString& key);

// Canonical upper-case UUID text.
QString uuidText(const QUuid& id);
JSONValue stringArray(const QStringList& strings);

// Outcomes.
MCPToolOutcome success(const JSONValue& result);
MCPToolOutcome successText(const QString& text);
MCPToolOutcome refusal(const QString& text, MCPToolFailureReason reason);
// A refused argument reported by an argument reader.
MCPToolOutcome inputFailure(const MCPToolInputError& error);
MCPToolOutcome storeFailure(const QString& prefix, const MCPStoreError& error, MCPToolFailureReason reason);

// Live look-ups: the first record with this id whose `deletedAt` is absent,
// or null. Throw what the store throws.
std::shared_ptr<Note> findLiveNote(ModelContext& store, const QUuid& id);
std::shared_ptr<NoteFolder> findLiveFolder(ModelContext& store, const QUuid& id);

// A tool's live note, or the outcome refusing the call: a failing read as
// `failurePrefix` and the store's text (storageReadFailed), no such note as
// "Note not found".
struct LiveNoteLookup {
    std::shared_ptr<Note> note;
    std::optional<MCPToolOutcome> refusal;
};
LiveNoteLookup lookUpLiveNote(ModelContext& store, const QUuid& id, const QString& failurePrefix);

// Runs `change` on the note and saves it with the busy retry. When either
// throws, `undo` puts back what `change` set, the note gets its old
// `updatedAt` and sync status again, the store rolls back, and the failure
// comes back as `failurePrefix` and the store's text (storageWriteFailed).
// None: saved.
std::optional<MCPToolOutcome> saveNoteChange(Note& note, MCPToolContext& context, const QString& failurePrefix,
    const std::function<void()>& change, const std::function<void()>& undo);

} // namespace mcptool

} // namespace corvane
