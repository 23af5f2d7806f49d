#pragma once

#include "core/async/Clock.h"
#include "core/model/NoteEnums.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ModelContext;
class NoteFolder;

// Creates, renames and deletes folders for the main window: each operation
// saves the context it is given and then asks for a sync through `onSync`.
// Main thread only; the store never touches notes (callers unfile them).
class FolderStore {
public:
    // Created on first use, with no hook.
    static FolderStore& shared();

    // Set by the application's launch task to schedule a debounced sync with
    // the context. Called only after a save that succeeded.
    std::function<void(ModelContext&)> onSync;

    // A new folder after every other (soft-deleted and other scopes count),
    // inserted and saved. Nothing when the trimmed name is empty. The hook is
    // called only when `triggerSync` is set.
    std::shared_ptr<NoteFolder> createFolder(const QString& name, const QString& icon, const QString& colorHex,
        ModelContext& context, const std::optional<QUuid>& workspaceId, const std::optional<QUuid>& createdByUserId,
        NoteScope scope, bool triggerSync, const Clock& clock = Clock::system());
    // Nothing happens for a name that is empty after trimming.
    void renameFolder(NoteFolder& folder, const QString& newName, ModelContext& context,
        const Clock& clock = Clock::system());
    // Soft-deletes the folder and returns its id; the row stays until sync
    // removes it.
    QUuid deleteFolder(NoteFolder& folder, ModelContext& context, const Clock& clock = Clock::system());
    // Calls the hook when there is one.
    void requestSync(ModelContext& context);

private:
    // Saves; a failure is logged and keeps the changes in the context for the
    // next save. True when saved.
    bool save(ModelContext& context, const char* operation);
    void saveAndSync(ModelContext& context, const char* operation);
};

} // namespace corvane
