/*
 * Holds the list's view state (scope, search text, sort order, view mode, selected note) and moves
 * the selection through the shown notes. A change that affects which notes show updates its field
 * and calls invalidate, which drops the cached list and signals; the next displayedNotes call
 * builds it again. selectionLeftView looks the selected note up in that new list, so it has to run
 * after invalidate. A setter given the value already held emits nothing.
 */
#include "app/ui/library/NotesListView.h"

#include "app/models/NavigationCoordinator.h"
#include "app/models/NoteTemplate.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/store/IndexedLibrarySearch.h"
#include "core/store/NoteSearchIndex.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"

#include <algorithm>

namespace corvane {

// --- State ---

void NotesListView::setNotesScope(NotesScopeMode scope)
{
    if (scope == m_notesScope)
        return;
    // Set before invalidate, as a slot of its signal may ask for the list at once and must see the
    // new scope.
    m_notesScope = scope;
    invalidate();
    Q_EMIT notesScopeChanged(scope);
    selectionLeftView();
    // Asks for the effective scope, not the argument: while a personal folder is selected the
    // effective scope stays personal, and no sync is scheduled.
    if (effectiveScope() == NotesScopeMode::workspace)
        if (const auto id = activeWorkspaceId())
            m_deps.services.scheduleSync(*m_deps.context, SyncTarget::workspace(*id));
}

void NotesListView::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // The first search reads the library's text: start while the debounce runs.
    if (!text.isEmpty() && !m_searchIndex) {
        m_searchIndex = std::make_unique<NoteSearchIndex>(*m_deps.context, NoteSearchIndex::OwnText::library);
        m_searchIndex->prepare();
    }
    // Each change restarts the delay. Typing "a", "ab", "abc", each within searchDebounceMs of the
    // last, runs one search, for "abc". m_searchTimer is meaningful only while m_hasSearchTimer is
    // true.
    if (m_hasSearchTimer)
        m_deps.clock->cancel(m_searchTimer);
    m_hasSearchTimer = true;
    m_searchTimer = m_deps.clock->schedule(searchDebounceMs, this, [this] {
        m_hasSearchTimer = false;
        // Text changed and put back within the delay matches the last search, so the list is kept.
        if (m_debouncedSearchText == m_searchText)
            return;
        m_debouncedSearchText = m_searchText;
        invalidate();
        Q_EMIT viewStateChanged();
    });
    // Nothing shown follows the typed text before the search runs: the
    // screen rebuilt itself and repainted every card at each keystroke.
}

void NotesListView::clearSearch()
{
    if (m_hasSearchTimer) {
        m_deps.clock->cancel(m_searchTimer);
        m_hasSearchTimer = false;
    }
    // Taken before the texts are cleared. Both count: after the last letter is deleted the typed
    // text is empty while the old search still shows, until the delay ends.
    const bool changed = !m_searchText.isEmpty() || !m_debouncedSearchText.isEmpty();
    m_searchText.clear();
    m_debouncedSearchText.clear();
    if (changed) {
        invalidate();
        Q_EMIT viewStateChanged();
    }
}

void NotesListView::setSortOrder(NotesSortOrder order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = order;
    m_deps.defaults->setString(sortOrderKey, toRaw(order));
    invalidate();
    Q_EMIT viewStateChanged();
}

void NotesListView::setViewMode(NotesViewMode mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    m_deps.defaults->setString(viewModeKey, toRaw(mode));
    if (mode == NotesViewMode::detail)
        m_showingDetail = false;
    Q_EMIT viewStateChanged();
}

void NotesListView::setShowingDetail(bool showing)
{
    if (showing == m_showingDetail)
        return;
    m_showingDetail = showing;
    Q_EMIT viewStateChanged();
}

bool NotesListView::isNoteOpenOverCollection() const
{
    return m_viewMode != NotesViewMode::detail && m_selectedNote && m_showingDetail;
}

void NotesListView::setShowChatPanel(bool show)
{
    if (show == m_showChatPanel)
        return;
    m_showChatPanel = show;
    Q_EMIT viewStateChanged();
}

void NotesListView::setShowTemplatePicker(bool show)
{
    if (show == m_showTemplatePicker)
        return;
    m_showTemplatePicker = show;
    Q_EMIT viewStateChanged();
}

void NotesListView::setSelectedNote(NotePtr note)
{
    // A missing note counts as the null id, so clearing an empty selection is silent. A new object
    // for the same note still replaces the old one, but without a signal.
    const QUuid before = m_selectedNote ? m_selectedNote->id() : QUuid();
    m_selectedNote = std::move(note);
    if ((m_selectedNote ? m_selectedNote->id() : QUuid()) != before)
        Q_EMIT selectedNoteChanged();
}

void NotesListView::invalidate()
{
    // Reset before the signal, so a slot that reads the list gets a new one.
    m_displayed.reset();
    Q_EMIT displayedNotesChanged();
}

void NotesListView::refreshRows()
{
    // The order matters: readRows copies what the query holds, and invalidate then drops the list
    // that points into the freed rows.
    m_noteRows->refetch();
    readRows();
    invalidate();
}

void NotesListView::storeChanged()
{
    readRows();
    invalidate();
    // A selected note deleted elsewhere no longer shows.
    if (m_selectedNote && (m_selectedNote->isDeleted() || m_selectedNote->deletedAt()))
        selectionLeftView();
}

// Clears the selection and closes the detail when the selected note is not in the shown list,
// whether a filter, the scope or a deletion took it out.
void NotesListView::selectionLeftView()
{
    if (!m_selectedNote)
        return;
    if (!displayedIndexOf(m_selectedNote->id())) {
        setSelectedNote(nullptr);
        setShowingDetail(false);
    }
}

// --- Selection and history ---

void NotesListView::selectNote(const NotePtr& note)
{
    if (!note)
        return;
    // Only a move to a different note is recorded: selecting A, B, B, C leaves A and B in the
    // history.
    if (m_selectedNote && m_selectedNote->id() != note->id())
        m_history.push_back(m_selectedNote);
    setSelectedNote(note);
    setShowingDetail(true);
}

// Adds nothing to the history, so navigateBack does not return to the note shown before.
void NotesListView::selectAndOpenNote(const NotePtr& note)
{
    setSelectedNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setShowingDetail(true);
}

void NotesListView::selectNoteById(const QUuid& id)
{
    if (const auto index = displayedIndexOf(id))
        selectNote(noteAt(*index));
}

void NotesListView::selectInCompactList(const QUuid& id)
{
    const auto index = displayedIndexOf(id);
    if (!index)
        return;
    auto n = noteAt(*index);
    // Checked before the history is touched, so a note that fails to load changes nothing.
    if (!n)
        return;
    if (m_selectedNote && m_selectedNote->id() != id)
        m_history.push_back(m_selectedNote);
    setSelectedNote(std::move(n));
}

void NotesListView::clearSelection() { setSelectedNote(nullptr); }

void NotesListView::navigateBack()
{
    // Entries deleted or moved out of view since are passed over, so back
    // never reopens a note the list no longer shows.
    while (!m_history.empty()) {
        // Copied before the pop, which destroys the entry. Entries passed over are gone for good.
        NotePtr previous = m_history.back();
        m_history.pop_back();
        if (displayedIndexOf(previous->id())) {
            setSelectedNote(previous);
            return;
        }
    }
    setShowingDetail(false);
    setSelectedNote(nullptr);
}

// Steps up without wrapping and without recording history. With nothing selected it starts at the
// last note; a selected note that is not shown stays as it is.
void NotesListView::selectPreviousNote()
{
    const size_t count = displayedNotes().size();
    if (count == 0)
        return;
    if (!m_selectedNote) {
        if (auto last = noteAt(count - 1))
            setSelectedNote(std::move(last));
        return;
    }
    const auto index = displayedIndexOf(m_selectedNote->id());
    // The index is unsigned, so 0 must stop here: 0 - 1 would wrap to a huge position.
    if (!index || *index == 0)
        return;
    if (auto previous = noteAt(*index - 1))
        setSelectedNote(std::move(previous));
}

void NotesListView::selectNextNote()
{
    const size_t count = displayedNotes().size();
    if (count == 0)
        return;
    if (!m_selectedNote) {
        if (auto first = noteAt(0))
            setSelectedNote(std::move(first));
        return;
    }
    const auto index = displayedIndexOf(m_selectedNote->id());
    // With three notes the last index is 2, and 2 + 1 >= 3 stops the step past the end.
    if (!index || *index + 1 >= count)
        return;
    if (auto next = noteAt(*index + 1))
        setSelectedNote(std::move(next));
}

void NotesListView::alignScopeWithNote(const Note& note)
{
    if (teamsEnabled() && note.workspaceId() && teamWorkspaceIds().contains(*note.workspaceId())) {
        // The workspace is selected first, because setNotesScope schedules a sync for the active
        // workspace, which may come from this selection.
        m_deps.workspaces->selectWorkspace(note.workspaceId());
        setNotesScope(NotesScopeMode::workspace);
    } else {
        setNotesScope(NotesScopeMode::personal);
    }
}

void NotesListView::openRequestedNote(const NotePtr& note)
{
    if (!note)
        return;
    // Has to come before the selection: changing the scope can clear a selected note that the list
    // does not show. Selecting afterwards keeps the requested note even if a filter hides it.
    alignScopeWithNote(*note);
    setSelectedNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setShowingDetail(true);
}

} // namespace corvane
