/*
 * Works out the scope a workspace opens in, and gives sort orders and view modes their localized
 * titles.
 */
#include "app/ui/library/NotesLibraryValues.h"

#include "app/server/WorkspaceService.h"
#include "core/util/Localized.h"

namespace corvane::NotesLibraryValues {

NotesScopeMode initialScope(const std::optional<APIWorkspaceResponseDto>& workspace)
{
    // The optional is tested first, so its fields are read only when there is a workspace.
    if (workspace && workspace->type == APIWorkspaceResponseDto::Type::team
        && workspace->defaultNoteScope == APIWorkspaceResponseDto::DefaultNoteScope::workspace)
        return NotesScopeMode::workspace;
    return NotesScopeMode::personal;
}

QString sortTitle(NotesSortOrder order)
{
    switch (order) {
    case NotesSortOrder::updatedAt:
        return localized("notes.menu_date_modified", "Date Modified");
    case NotesSortOrder::createdAt:
        return localized("notes.menu_date_created", "Date Created");
    case NotesSortOrder::titleAZ:
        return localized("notes.menu_title_az", "Title (A-Z)");
    case NotesSortOrder::titleZA:
        return localized("notes.menu_title_za", "Title (Z-A)");
    }
    // Reached only by a value outside the enum. With no default case, the compiler can warn when a
    // new order has no title.
    return {};
}

// The raw value doubles as the localization key, so changing "Grid" in the traits changes both the
// title looked up and the form saved in the defaults.
QString viewModeTitle(NotesViewMode mode) { return localized(toRaw(mode).toUtf8().constData()); }

} // namespace corvane::NotesLibraryValues
