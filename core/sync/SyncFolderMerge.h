#pragma once

#include "core/sync/SyncResponse.h"

#include <QSet>
#include <QUuid>

namespace corvane {

class ModelContext;
class NoteFolder;

// The server's folder changes applied to the local folders.
namespace SyncFolderMerge {

// Creates, updates and deletes (for good) local folders as the server
// reports them; a folder whose id is in `skip` is left as it is, even for a
// deletion. Returns how many folders were created. Nothing is saved.
int applyServerFolderChanges(const QList<SyncFolderChange>& changes, const QSet<QUuid>& skip, ModelContext& context);

// The workspace, creator and scope of `change` onto `folder`.
void applyFolderScope(NoteFolder& folder, const SyncFolderChange& change);

} // namespace SyncFolderMerge

} // namespace corvane
