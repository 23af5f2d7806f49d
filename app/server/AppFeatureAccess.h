#pragma once

#include "app/server/generated/APIWorkspaces.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Note;
class UserDefaults;

// The rules of the team-workspaces feature: whether the user has it on, which
// workspaces are team ones, which notes show, and how a note's and a folder's
// workspaces meet when the note moves into the folder. Stateless; any thread.
class AppFeatureAccess {
public:
    AppFeatureAccess() = delete;

    static const QString participatesInBetaKey; // "settings.updates.participatesInBeta"
    static const QString teamsUserEnabledKey; // "settings.teams.userEnabled"

    class FolderMoveReconcile {
    public:
        enum class Kind { adopt, blockCrossWorkspace };

        // The note and the folder are to share `workspaceId`.
        static FolderMoveReconcile adopt(const QUuid& workspaceId) { return { Kind::adopt, workspaceId }; }
        // The move would cross workspaces.
        static FolderMoveReconcile blockCrossWorkspace() { return { Kind::blockCrossWorkspace, {} }; }

        Kind kind() const { return m_kind; }
        // Meaningful for adopt only.
        const QUuid& workspaceId() const { return m_workspaceId; }

        friend bool operator==(const FolderMoveReconcile& a, const FolderMoveReconcile& b)
        {
            return a.m_kind == b.m_kind && (a.m_kind != Kind::adopt || a.m_workspaceId == b.m_workspaceId);
        }

    private:
        FolderMoveReconcile(Kind kind, QUuid workspaceId)
            : m_kind(kind)
            , m_workspaceId(workspaceId)
        {
        }

        Kind m_kind;
        QUuid m_workspaceId;
    };

    // True unless the user switched teams off; a stored value of another
    // type is read as a boolean.
    static bool isTeamsEnabledByUser(const UserDefaults& defaults);
    // Beta participation and the user's own switch together.
    static bool isTeamsFeatureEnabled(const UserDefaults& defaults);
    // Team workspaces other than the default one.
    static QSet<QUuid> teamWorkspaceIDs(const QList<APIWorkspaceResponseDto>& workspaces);
    // With teams off, notes of team workspaces are hidden.
    static bool isNoteVisible(const Note& note, bool teamsEnabled, const QSet<QUuid>& teamWorkspaceIds);
    static std::vector<std::shared_ptr<Note>> visibleNotes(
        const std::vector<std::shared_ptr<Note>>& notes, bool teamsEnabled, const QSet<QUuid>& teamWorkspaceIds);
    // Whether a workspace note belongs to the workspace a list shows.
    static bool isNoteInWorkspace(
        const std::optional<QUuid>& noteWorkspaceId, bool isWorkspaceNote, const std::optional<QUuid>& workspaceId);
    // Team workspaces never take part; otherwise the note's workspace wins.
    static FolderMoveReconcile reconcileFolderMove(const std::optional<QUuid>& noteWorkspaceId,
        const std::optional<QUuid>& folderWorkspaceId, const QSet<QUuid>& teamWorkspaceIds);
};

} // namespace corvane
