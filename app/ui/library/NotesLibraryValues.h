#pragma once

#include "core/util/RawEnum.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

struct APIWorkspaceResponseDto;

// Whose notes the library shows. The raw values are the stored forms.
enum class NotesScopeMode { personal, workspace };
enum class NotesSortOrder { updatedAt, createdAt, titleAZ, titleZA };
enum class NotesViewMode { grid, list, detail };

template <> struct RawEnumTraits<NotesScopeMode> {
    static constexpr std::array values {
        RawCase { NotesScopeMode::personal, "personal" },
        RawCase { NotesScopeMode::workspace, "workspace" },
    };
};

template <> struct RawEnumTraits<NotesSortOrder> {
    static constexpr std::array values {
        RawCase { NotesSortOrder::updatedAt, "updatedAt" },
        RawCase { NotesSortOrder::createdAt, "createdAt" },
        RawCase { NotesSortOrder::titleAZ, "titleAZ" },
        RawCase { NotesSortOrder::titleZA, "titleZA" },
    };
};

// Capitalised, unlike the other two.
template <> struct RawEnumTraits<NotesViewMode> {
    static constexpr std::array values {
        RawCase { NotesViewMode::grid, "Grid" },
        RawCase { NotesViewMode::list, "List" },
        RawCase { NotesViewMode::detail, "Detail" },
    };
};

// Whether a note or folder belongs to the scope shown: in a workspace scope
// the active workspace's own items (none without one), otherwise everything
// outside the team workspaces.
struct ScopeMembership {
    bool workspaceScope = false;
    std::optional<QUuid> activeWorkspaceId;
    QSet<QUuid> teamWorkspaceIds;

    bool contains(const std::optional<QUuid>& workspaceId, bool ownedByWorkspace) const
    {
        if (workspaceScope)
            return activeWorkspaceId && workspaceId == activeWorkspaceId && ownedByWorkspace;
        return !workspaceId || !teamWorkspaceIds.contains(*workspaceId);
    }
    friend bool operator==(const ScopeMembership&, const ScopeMembership&) = default;
};

namespace NotesLibraryValues {

// The scope a workspace starts in: a team workspace whose notes default to
// the workspace shows the workspace, anything else (or none) personal notes.
NotesScopeMode initialScope(const std::optional<APIWorkspaceResponseDto>& workspace);
// The sort menu's localized title.
QString sortTitle(NotesSortOrder order);
QString viewModeTitle(NotesViewMode mode);

} // namespace NotesLibraryValues

} // namespace corvane
