/*
 * Carries out folder edits against a context supplied by the caller. An edit changes the model
 * object first, then saves, and a sync is requested only if that save succeeded. A failed save is
 * logged rather than reported, and the edit stays in the context. The `onSync` hook is the store's
 * one piece of state.
 */
#include "core/model/FolderStore.h"

#include "core/model/NoteFolder.h"
#include "core/telemetry/Log.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

#include <limits>

namespace corvane {

namespace {

const QLoggingCategory& logger() { return Log::makeLogger(QStringLiteral("FolderStore")); }

// The largest stored sort order plus one, over every folder row.
qint64 nextSortOrder(ModelContext& context)
{
    // No filter is set, so soft-deleted folders count too. Descending order with a limit of one
    // fetches just the top row: a largest order of 4 gives 5, and an empty table gives 0.
    FetchDescriptor<NoteFolder> descriptor;
    descriptor.sortBy = { { QStringLiteral("sortOrder"), SortOrder::Reverse } };
    descriptor.fetchLimit = 1;
    try {
        const auto last = context.fetch(descriptor);
        if (last.empty())
            return 0;
        // Adding one to the largest `qint64` would be signed overflow, which is undefined
        // behaviour in C++.
        const qint64 largest = last.front()->sortOrder();
        // Sort orders need not be unique: at the very top, share the place.
        return largest == std::numeric_limits<qint64>::max() ? largest : largest + 1;
    } catch (const PersistenceError& error) {
        // A failed read does not stop the creation; the new folder takes 0, which may equal an
        // existing order.
        qCWarning(logger()) << "reading folder sort orders failed:" << error.reason();
        return 0;
    }
}

} // namespace

FolderStore& FolderStore::shared()
{
    static FolderStore store; // thread-safe first use
    return store;
}

std::shared_ptr<NoteFolder> FolderStore::createFolder(const QString& name, const QString& icon,
    const QString& colorHex, ModelContext& context, const std::optional<QUuid>& workspaceId,
    const std::optional<QUuid>& createdByUserId, NoteScope scope, bool triggerSync, const Clock& clock)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    // `nextSortOrder` runs before the insert below, so the new folder does not count itself.
    auto folder = std::make_shared<NoteFolder>(
        trimmed, icon, colorHex, nextSortOrder(context), workspaceId, createdByUserId, scope, clock);
    context.insert(folder);
    // The save stands first in the condition so that it runs whatever `triggerSync` says. The
    // folder is returned even when the save fails, so a non-null result does not prove it is
    // stored.
    if (save(context, "create") && triggerSync)
        requestSync(context);
    return folder;
}

void FolderStore::renameFolder(NoteFolder& folder, const QString& newName, ModelContext& context, const Clock& clock)
{
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        return;
    // The old name is not compared, so renaming to the same name still marks the folder modified,
    // saves and syncs.
    folder.setName(trimmed);
    folder.markModified(clock);
    saveAndSync(context, "rename");
}

QUuid FolderStore::deleteFolder(NoteFolder& folder, ModelContext& context, const Clock& clock)
{
    // The id comes back whether or not the save succeeded, so it is no proof that the deletion is
    // stored.
    const QUuid id = folder.id();
    folder.softDelete(clock);
    saveAndSync(context, "delete");
    return id;
}

// Public, so a caller that created folders with `triggerSync` off can ask for one sync afterwards.
// It does not save; that must come first.
void FolderStore::requestSync(ModelContext& context)
{
    if (onSync)
        onSync(context);
}

// Only `PersistenceError` is absorbed; other exceptions reach the caller. `operation` merely
// completes the log message.
bool FolderStore::save(ModelContext& context, const char* operation)
{
    try {
        context.save();
        return true;
    } catch (const PersistenceError& error) {
        qCWarning(logger()) << "saving after folder" << operation << "failed; the change waits for the next save:"
                            << error.reason();
        return false;
    }
}

void FolderStore::saveAndSync(ModelContext& context, const char* operation)
{
    if (save(context, operation))
        requestSync(context);
}

} // namespace corvane
