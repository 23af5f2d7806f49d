/*
 * Decides whether team features are on and which notes and folder moves that allows. The switches
 * come from the user defaults; the other functions work on their arguments alone, with the set
 * from teamWorkspaceIDs telling them which workspaces count as team ones.
 */
#include "app/server/AppFeatureAccess.h"

#include "core/model/Note.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane {

const QString AppFeatureAccess::participatesInBetaKey = QStringLiteral("settings.updates.participatesInBeta");
const QString AppFeatureAccess::teamsUserEnabledKey = QStringLiteral("settings.teams.userEnabled");

bool AppFeatureAccess::isTeamsEnabledByUser(const UserDefaults& defaults)
{
    // An absent value means on; only a stored one can turn teams off.
    const QVariant stored = defaults.value(teamsUserEnabledKey);
    return stored.isValid() ? stored.toBool() : true;
}

bool AppFeatureAccess::isTeamsFeatureEnabled(const UserDefaults& defaults)
{
    // The teams switch is not read unless the user is in the beta.
    const bool beta = defaults.value(participatesInBetaKey).toBool();
    // With nothing stored, beta reads false, so the feature is off although the teams switch alone
    // would read true.
    return beta && isTeamsEnabledByUser(defaults);
}

QSet<QUuid> AppFeatureAccess::teamWorkspaceIDs(const QList<APIWorkspaceResponseDto>& workspaces)
{
    QSet<QUuid> ids;
    for (const APIWorkspaceResponseDto& workspace : workspaces) {
        // A default workspace stays out of the set even when its type is team, so its notes remain
        // visible with teams off.
        if (workspace.type == APIWorkspaceResponseDto::Type::team && !workspace.isDefault)
            ids.insert(workspace.id);
    }
    return ids;
}

bool AppFeatureAccess::isNoteVisible(const Note& note, bool teamsEnabled, const QSet<QUuid>& teamWorkspaceIds)
{
    if (teamsEnabled)
        return true;
    const std::optional<QUuid> workspaceId = note.workspaceId();
    return !workspaceId || !teamWorkspaceIds.contains(*workspaceId);
}

std::vector<std::shared_ptr<Note>> AppFeatureAccess::visibleNotes(
    const std::vector<std::shared_ptr<Note>>& notes, bool teamsEnabled, const QSet<QUuid>& teamWorkspaceIds)
{
    if (teamsEnabled)
        return notes;
    std::vector<std::shared_ptr<Note>> visible;
    visible.reserve(notes.size());
    for (const std::shared_ptr<Note>& note : notes) {
        // Keeps the order of the input and shares its notes. Entries must not be null, as each is
        // dereferenced here.
        if (isNoteVisible(*note, teamsEnabled, teamWorkspaceIds))
            visible.push_back(note);
    }
    return visible;
}

bool AppFeatureAccess::isNoteInWorkspace(
    const std::optional<QUuid>& noteWorkspaceId, bool isWorkspaceNote, const std::optional<QUuid>& workspaceId)
{
    // Without this check, two absent ids would compare equal and match.
    if (!workspaceId || !isWorkspaceNote)
        return false;
    return noteWorkspaceId == workspaceId;
}

AppFeatureAccess::FolderMoveReconcile AppFeatureAccess::reconcileFolderMove(const std::optional<QUuid>& noteWorkspaceId,
    const std::optional<QUuid>& folderWorkspaceId, const QSet<QUuid>& teamWorkspaceIds)
{
    if (noteWorkspaceId && teamWorkspaceIds.contains(*noteWorkspaceId))
        return FolderMoveReconcile::blockCrossWorkspace();
    if (folderWorkspaceId && teamWorkspaceIds.contains(*folderWorkspaceId))
        return FolderMoveReconcile::blockCrossWorkspace();
    // The note's workspace wins: note in A and folder in B, neither a team one, adopts A. With
    // neither set, the move is blocked.
    const std::optional<QUuid> shared = noteWorkspaceId ? noteWorkspaceId : folderWorkspaceId;
    if (!shared)
        return FolderMoveReconcile::blockCrossWorkspace();
    return FolderMoveReconcile::adopt(*shared);
}

} // namespace corvane
