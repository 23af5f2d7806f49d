/*
 * Turns the live query's results into plain rows and works out from them which notes, folders and
 * workspaces the list shows. readRows replaces the row vector; displayedNotes filters, searches
 * and sorts it into a cached list of pointers into that vector; note loads the full model behind a
 * row when one is asked for. Because the cached list points into the rows, it must be dropped
 * after each readRows and before anything reads it. The scope rules combine the teams flag, the
 * selected folder and the workspace store into one ScopeMembership, which the filters then ask.
 */
#include "app/ui/library/NotesListView.h"
#include "app/ui/library/NotesListViewLog.h"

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

#include <QCollator>
#include <algorithm>
#include <array>

namespace corvane {

// --- Queries and scope rules ---

const std::vector<NoteListRow>& NotesListView::rows() const { return m_rows; }

void NotesListView::readRows()
{
    const auto& results = m_noteRows->results();
    std::vector<NoteListRow> rows;
    rows.reserve(results.size());
    for (const auto& result : results) {
        // In the order of Note::listRowAttributes.
        NoteListRow row;
        row.key = result.key;
        // A missing id, title or date becomes a default value, while the workspace and folder ids
        // stay optional: the filters tell "no workspace" from a workspace with an id.
        row.id = result.value<QUuid>(0).value_or(QUuid());
        row.title = result.value<QString>(1).value_or(QString());
        row.createdAt = result.value<QDateTime>(2).value_or(QDateTime());
        row.updatedAt = result.value<QDateTime>(3).value_or(QDateTime());
        row.workspaceId = result.value<QUuid>(4);
        row.folderId = result.value<QUuid>(5);
        // Needs row.workspaceId, so that column has to be read first.
        row.isWorkspaceNote = Note::isWorkspaceNote(result.value<QString>(6), row.workspaceId);
        row.isFavorite = result.value<bool>(7).value_or(false);
        rows.push_back(std::move(row));
    }
    // Frees the old rows. Pointers in m_displayed dangle from here until the caller invalidates,
    // so displayedNotes must not be called in between.
    m_rows = std::move(rows);
    // Stamps this set of rows. m_filtered keeps positions into m_rows and is rebuilt when its
    // stamp differs from this count.
    ++m_rowsRead;
    // Sort keys are stored by row position, so after a new read they would belong to other titles.
    m_titleKeys.clear();
    // Notes no longer live are let go.
    if (!m_held.empty()) {
        QSet<QUuid> live;
        live.reserve(qsizetype(m_rows.size()));
        for (const auto& row : m_rows)
            live.insert(row.id);
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (live.contains((*it)->id())) {
                ++it;
                continue;
            }
            // The look-up entry goes first: it needs the id of the note about to be released, and
            // left behind it would hold an iterator to an erased node.
            m_heldById.remove((*it)->id());
            it = m_held.erase(it);
        }
    }
}

// Keeps recently used notes loaded. m_held is ordered from the latest used to the oldest, and
// m_heldById maps an id to its place in that list. A miss tries the row's key in the context, then
// a fetch by id, and gives null when both fail, so callers have to check the result.
NotesListView::NotePtr NotesListView::note(const NoteListRow& row) const
{
    if (const auto it = m_heldById.constFind(row.id); it != m_heldById.constEnd()) {
        // Splicing relinks the node without copying it, so the iterator stored in m_heldById stays
        // valid.
        m_held.splice(m_held.begin(), m_held, *it);
        return m_held.front();
    }
    NotePtr loaded;
    // A key of 0 skips the look-up by key. A throw, or a model that is not a Note, leaves loaded
    // null as well, and the fetch by id takes over.
    if (row.key != 0) {
        try {
            loaded = std::dynamic_pointer_cast<Note>(
                m_deps.context->model(PersistentIdentifier { Note::entityDescription().name(), row.key }));
        } catch (const std::exception&) {
        }
    }
    if (!loaded)
        loaded = fetchNote(row.id);
    if (!loaded)
        return nullptr;
    m_held.push_front(loaded);
    // Entries are added under row.id but removed under the model's own id, so the two must be
    // equal or the look-up would keep an iterator to a removed node.
    m_heldById.insert(row.id, m_held.begin());
    // Drops the notes unused for longest, from the back. Only this list's reference goes: a note
    // also held elsewhere, such as in m_selectedNote, stays alive.
    while (m_held.size() > heldNoteLimit) {
        m_heldById.remove(m_held.back()->id());
        m_held.pop_back();
    }
    return loaded;
}

NotesListView::NotePtr NotesListView::noteAt(size_t displayedIndex) const
{
    // This call must come first, as it fills m_displayed when the cache is empty; the next line
    // dereferences it.
    const auto& shown = displayedNotes();
    return displayedIndex < shown.size() ? note(*shown[displayedIndex]) : nullptr;
}

std::optional<size_t> NotesListView::displayedIndexOf(const QUuid& id) const
{
    const auto& shown = displayedNotes();
    auto& index = m_displayed->index;
    // Built at the first look-up and dropped together with the list it describes. Walking from the
    // end lets a lower position overwrite a higher one: for the ids A, B, A the inserts are A=2,
    // B=1, A=0, so A is found at 0.
    if (!index) {
        index.emplace();
        index->reserve(qsizetype(shown.size()));
        // The first of a repeated id, as a walk from the top finds it.
        for (size_t i = shown.size(); i-- > 0;)
            index->insert(shown[i]->id, i);
    }
    if (const auto it = index->constFind(id); it != index->constEnd())
        return *it;
    return std::nullopt;
}
const NotesListView::FolderList& NotesListView::folders() const { return m_folders->results(); }

bool NotesListView::teamsEnabled() const { return m_deps.teams->isEnabled(); }

QList<APIWorkspaceResponseDto> NotesListView::teamWorkspaces() const
{
    QList<APIWorkspaceResponseDto> out;
    if (!teamsEnabled())
        return out;
    // The default workspace is left out even when its type is team.
    for (const auto& w : m_deps.workspaces->workspaces())
        if (w.type == APIWorkspaceResponseDto::Type::team && !w.isDefault)
            out.append(w);
    return out;
}

NotesListView::TeamSelector NotesListView::teamSelector() const
{
    // Loading wins even when team workspaces are already present, so the menu gives way while the
    // store loads.
    if (m_deps.workspaces->isLoading())
        return TeamSelector::loading;
    return teamWorkspaces().isEmpty() ? TeamSelector::none : TeamSelector::menu;
}

std::optional<QString> NotesListView::teamSelectorError() const
{
    if (m_workspaceActionError)
        return m_workspaceActionError;
    // A failed load matters only while there is nothing to pick.
    if (teamWorkspaces().isEmpty())
        return m_deps.workspaces->errorMessage();
    return std::nullopt;
}

void NotesListView::selectTeamWorkspace(const QUuid& id) { m_deps.workspaces->selectWorkspace(id); }

// Prefers the store's selected workspace if it is a team, else takes the first of teamWorkspaces.
// The selected one is accepted even if it is the default, which teamWorkspaces leaves out.
std::optional<APIWorkspaceResponseDto> NotesListView::activeTeamWorkspace() const
{
    if (!teamsEnabled())
        return std::nullopt;
    if (auto selected = m_deps.workspaces->selectedWorkspace();
        selected && selected->type == APIWorkspaceResponseDto::Type::team)
        return selected;
    const auto teams = teamWorkspaces();
    if (!teams.isEmpty())
        return teams.first();
    return std::nullopt;
}

// Empty while teams are off, so no workspace id counts as a team's and scopedFolders then keeps
// every folder.
QSet<QUuid> NotesListView::teamWorkspaceIds() const
{
    return teamsEnabled() ? AppFeatureAccess::teamWorkspaceIDs(m_deps.workspaces->workspaces()) : QSet<QUuid> {};
}

// Null means either that no folder filter is set or that its id matches no folder in the query's
// results. In both cases effectiveScope falls back to the chosen scope.
NotesListView::FolderPtr NotesListView::selectedFolder() const
{
    if (!m_filterFolderId)
        return nullptr;
    for (const auto& f : folders())
        if (f->id() == *m_filterFolderId)
            return f;
    return nullptr;
}

// A selected folder overrides m_notesScope. With the scope set to workspace and a personal folder
// selected, the answer is personal; with teams off it is personal in every case.
NotesScopeMode NotesListView::effectiveScope() const
{
    if (const auto folder = selectedFolder())
        return teamsEnabled() && folder->isWorkspaceFolder() ? NotesScopeMode::workspace : NotesScopeMode::personal;
    return teamsEnabled() ? m_notesScope : NotesScopeMode::personal;
}

std::optional<QUuid> NotesListView::activeWorkspaceId() const
{
    if (!teamsEnabled())
        return std::nullopt;
    // The folder's own workspace comes before the store's selection, so a folder of one workspace
    // is not matched against another that happens to be selected.
    if (const auto folder = selectedFolder(); folder && folder->isWorkspaceFolder())
        return folder->workspaceId();
    if (effectiveScope() == NotesScopeMode::workspace)
        if (const auto active = activeTeamWorkspace())
            return active->id;
    return std::nullopt;
}

bool NotesListView::isInPersonalScope(const std::optional<QUuid>& workspaceId) const
{
    // Built by hand with the workspace flag off, so it asks the personal rule whatever scope is in
    // effect now.
    return ScopeMembership { false, std::nullopt, teamWorkspaceIds() }.contains(workspaceId, false);
}

bool NotesListView::isNoteInWorkspaceScope(const Note& note) const
{
    return AppFeatureAccess::isNoteInWorkspace(note.workspaceId(), note.isWorkspaceNote(), activeWorkspaceId());
}

// Works out the whole membership at each call, walking folders and workspaces. Loops over many
// notes should take membership() once, as scopeHasNotes and displayedNotes do.
bool NotesListView::isInScope(const Note& note) const
{
    return membership().contains(note.workspaceId(), note.isWorkspaceNote());
}

bool NotesListView::isInScope(const NoteListRow& row) const
{
    return membership().contains(row.workspaceId, row.isWorkspaceNote);
}

bool NotesListView::isFolderInWorkspace(const NoteFolder& folder, const QUuid& workspaceId)
{
    // The id alone is not enough: a folder that carries the workspace's id but is not a workspace
    // folder is refused.
    return folder.workspaceId() == workspaceId && folder.isWorkspaceFolder();
}

NotesListView::FolderList NotesListView::scopedFolders() const
{
    FolderList out;
    if (effectiveScope() == NotesScopeMode::workspace) {
        const auto id = activeWorkspaceId();
        // Workspace scope without an active workspace gives an empty list; it does not fall back
        // to personal folders.
        if (!id)
            return out;
        for (const auto& f : folders())
            if (isFolderInWorkspace(*f, *id))
                out.push_back(f);
        return out;
    }
    const QSet<QUuid> teams = teamWorkspaceIds();
    for (const auto& f : folders())
        if (!f->workspaceId() || !teams.contains(*f->workspaceId()))
            out.push_back(f);
    return out;
}

ScopeMembership NotesListView::membership() const
{
    return { effectiveScope() == NotesScopeMode::workspace, activeWorkspaceId(), teamWorkspaceIds() };
}

bool NotesListView::scopeHasNotes() const
{
    const ScopeMembership scope = membership();
    return std::any_of(m_rows.begin(), m_rows.end(),
        [&](const NoteListRow& n) { return scope.contains(n.workspaceId, n.isWorkspaceNote); });
}

// The query must already be in lower case, as only the note's side is lowered here. The merged
// text is asked for last, once title, own notes and preview have failed to match.
bool NotesListView::matchesSearch(const Note& note, const QString& query) const
{
    if (note.title().toLower().contains(query) || note.userNotes().toLower().contains(query))
        return true;
    if (const auto preview = note.previewText(); preview && preview->toLower().contains(query))
        return true;
    return note.mergedTextLowercased().contains(query);
}

// Returns the keys of matching notes. No value means that the indexes cannot answer and each note
// must be read; an empty set means that nothing matches. Callers must keep the two apart.
std::optional<NoteKeySet> NotesListView::searchIndexMatches(const QString& query) const
{
    if (!NoteSearchIndex::canSearch(query))
        return std::nullopt;
    if (!m_searchIndex)
        m_searchIndex = std::make_unique<NoteSearchIndex>(*m_deps.context, NoteSearchIndex::OwnText::library);
    // Until the library's text is read, the store's text index names the
    // few notes worth reading.
    if (!m_searchIndex->hasRead()) {
        if (!m_indexedSearch)
            m_indexedSearch = std::make_unique<IndexedLibrarySearch>(*m_deps.context);
        try {
            // The library's text is read meanwhile: it waits for this answer.
            const NoteSearchIndex::PreparingPause pause(*m_searchIndex);
            // An answer without a value falls through to the library index below. The pause ends
            // with this try block, so it is over before refresh runs.
            if (auto found = m_indexedSearch->matches(query))
                return found;
        } catch (const std::exception& error) {
            qCWarning(lcNotes) << "Store text index unavailable, reading the library's text:" << error.what();
        }
    }
    try {
        m_searchIndex->refresh();
        // Later searches, too, check only the notes the store's text index
        // names, where it can narrow the query.
        if (auto narrowed = m_searchIndex->narrowedCandidateKeys(query))
            return narrowed;
        return m_searchIndex->candidateKeys(query);
    } catch (const std::exception& error) {
        qCWarning(lcNotes) << "Search index unavailable, checking each note:" << error.what();
        // A failed index is cleared and the caller told to read the notes themselves, so the
        // search still gives an answer, only more slowly.
        m_searchIndex->clear();
        return std::nullopt;
    }
}

// Builds the shown list on the first call after invalidate and returns the cached one until the
// next. Its elements point into m_rows, so neither the list nor a pointer from it may be kept
// across readRows.
const NotesListView::RowList& NotesListView::displayedNotes() const
{
    if (m_displayed)
        return m_displayed->rows;
    // Work out the scope once, not per note.
    const ScopeMembership scope = membership();
    // Lowered once here, as matchesSearch compares it with lowered text.
    const QString query = m_debouncedSearchText.toLower();
    std::optional<NoteKeySet> found;
    // Unsaved edits are in the context only, where the index cannot see them.
    QHash<QUuid, NotePtr> pending;
    if (!query.isEmpty()) {
        found = searchIndexMatches(query);
        for (const auto& model : m_deps.context->pendingModels())
            if (auto n = std::dynamic_pointer_cast<Note>(model))
                pending.insert(n->id(), std::move(n));
    }
    // Rows share a few workspaces: their answers are kept, as a look-up for
    // each row cost a search of a large library much of its time.
    std::array<std::pair<QUuid, bool>, 4> workspaces;
    // At most four workspaces are remembered; rows of a fifth are asked for each time, which costs
    // time but gives the same result.
    size_t knownWorkspaces = 0;
    const auto passesFilters = [&](const NoteListRow& n) {
        // A row without a folder differs from a set filter id, so it fails here too.
        if (m_filterFolderId && n.folderId != m_filterFolderId)
            return false;
        if (m_filterFavorites && !n.isFavorite)
            return false;
        // The remembered answers are keyed by workspace id alone. They fit the personal rule,
        // where isWorkspaceNote must not matter, so workspace scope and rows without a workspace
        // are asked directly.
        if (scope.workspaceScope || !n.workspaceId)
            return scope.contains(n.workspaceId, n.isWorkspaceNote);
        for (size_t i = 0; i < knownWorkspaces; ++i)
            if (workspaces[i].first == *n.workspaceId)
                return workspaces[i].second;
        const bool in = scope.contains(n.workspaceId, n.isWorkspaceNote);
        if (knownWorkspaces < workspaces.size())
            workspaces[knownWorkspaces++] = { *n.workspaceId, in };
        return in;
    };
    RowList out;
    out.reserve(m_rows.size());
    if (query.isEmpty()) {
        // Leaving the search drops its kept rows; the next search filters afresh.
        m_filtered.reset();
        for (const auto& n : m_rows)
            if (passesFilters(n))
                out.push_back(&n);
    } else {
        // While a search is shown, the rows the filters let through are
        // kept with their keys: each later search then reads no row it
        // does not show, where the walk of every row was most of its time.
        if (!m_filtered || m_filtered->rowsRead != m_rowsRead || m_filtered->scope != scope
            || m_filtered->folderId != m_filterFolderId || m_filtered->favorites != m_filterFavorites) {
            // The test above compares everything passesFilters depends on: scope, folder,
            // favorites and the stamp of the rows. A new filter must be added there and here, or a
            // search would go on showing rows chosen without it. The query is not part of it, so
            // going from "pla" to "plan" reuses the same rows.
            Filtered filtered { scope, m_filterFolderId, m_filterFavorites, m_rowsRead, {}, {} };
            for (size_t i = 0; i < m_rows.size(); ++i) {
                if (passesFilters(m_rows[i])) {
                    // The two vectors run in parallel: keys[i] is the key of the row at position
                    // rows[i].
                    filtered.rows.push_back(quint32(i));
                    filtered.keys.push_back(m_rows[i].key);
                }
            }
            m_filtered = std::move(filtered);
        }
        const NoteListRow* rows = m_rows.data();
        const quint32* filtered = m_filtered->rows.data();
        const qint64* keys = m_filtered->keys.data();
        const size_t count = m_filtered->rows.size();
        const bool noEdits = pending.isEmpty();
        for (size_t i = 0; i < count; ++i) {
            const NoteListRow& n = rows[filtered[i]];
            // Three sources in order: an unsaved edit is judged by its text in memory, even if the
            // index still lists the stored text; then the index decides by key; then, with no
            // index answer or a key of 0, the note is fetched and read. A note that cannot be
            // fetched does not match.
            bool match = false;
            if (const auto edited = noEdits ? pending.constEnd() : pending.constFind(n.id);
                edited != pending.constEnd())
                match = matchesSearch(**edited, query);
            else if (found && keys[i] != 0)
                match = found->contains(keys[i]);
            else if (const auto loaded = fetchNote(n.id))
                match = matchesSearch(*loaded, query);
            if (match)
                out.push_back(&n);
        }
    }
    switch (m_sortOrder) {
    case NotesSortOrder::updatedAt:
        // Nothing is sorted: out was filled by walking the rows from first to last, so it shows
        // the order the live query delivered.
        break;
    case NotesSortOrder::createdAt:
        // Stable, so notes created at the same moment keep the query's order.
        std::stable_sort(out.begin(), out.end(),
            [](const NoteListRow* a, const NoteListRow* b) { return a->createdAt > b->createdAt; });
        break;
    case NotesSortOrder::titleAZ:
    case NotesSortOrder::titleZA: {
        // Sort keys compare as the collator does, at the cost of a byte
        // comparison; they last until the rows are read again.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // One slot per row. readRows empties the vector, so between reads the size stays the same
        // and keys already made are reused.
        m_titleKeys.resize(m_rows.size());
        const auto keyOf = [&](const NoteListRow* row) -> const QCollatorSortKey& {
            // The slot is the row's offset in m_rows, which holds only because the pointers in out
            // point into that vector.
            auto& key = m_titleKeys[size_t(row - m_rows.data())];
            if (!key)
                key = collator.sortKey(row->title);
            return *key;
        };
        // Makes the keys ahead of the sort, so the comparisons only read them.
        for (const NoteListRow* row : out)
            keyOf(row);
        const bool ascending = m_sortOrder == NotesSortOrder::titleAZ;
        std::stable_sort(out.begin(), out.end(), [&](const NoteListRow* a, const NoteListRow* b) {
            const int c = keyOf(a).compare(keyOf(b));
            // Descending tests c > 0 and does not negate the ascending test: two titles that
            // compare as 0 must give false both ways, or the comparison would not be a valid
            // ordering for the sort.
            return ascending ? c < 0 : c > 0;
        });
        break;
    }
    }
    // The position index starts empty, and displayedIndexOf fills it when first asked.
    m_displayed = Displayed { std::move(out), std::nullopt };
    return m_displayed->rows;
}

QString NotesListView::listTitle() const { return m_filterFavorites ? localized("Favorites") : localized("Notes"); }

// Falls back to the general label when no folder is filtered or when the id matches no folder.
QString NotesListView::folderName() const
{
    if (m_filterFolderId)
        for (const auto& f : folders())
            if (f->id() == *m_filterFolderId)
                return f->name();
    return localized("notes.folder", "Folder");
}

NotesListView::FolderPtr NotesListView::folderOf(const Note& note) const
{
    const auto id = note.folderId();
    if (!id)
        return nullptr;
    for (const auto& f : folders())
        if (f->id() == *id)
            return f;
    return nullptr;
}

// Takes the flag and the ids from the caller, who can work them out once for a run of notes.
bool NotesListView::noteInActiveWorkspace(const Note& note, bool teamsEnabled, const QSet<QUuid>& ids)
{
    return teamsEnabled && note.workspaceId() && ids.contains(*note.workspaceId());
}

// An empty scope is reported before any filter. After that favorites win over folder and folder
// over search: with favorites and a search both on and nothing shown, the answer is favorites.
NotesListView::EmptyState NotesListView::collectionEmptyState() const
{
    if (!scopeHasNotes())
        return effectiveScope() == NotesScopeMode::workspace ? EmptyState::workspace : EmptyState::welcome;
    if (!displayedNotes().empty())
        return EmptyState::none;
    if (m_filterFavorites)
        return EmptyState::favorites;
    if (m_filterFolderId)
        return EmptyState::folder;
    if (!m_debouncedSearchText.isEmpty())
        return EmptyState::search;
    return EmptyState::none;
}

// Unlike collectionEmptyState, this does not ask first whether the scope has notes, so a search in
// an empty scope reads as a search without results. restoring counts only in personal scope with
// no filter or search.
NotesListView::CompactEmptyState NotesListView::compactEmptyState(bool restoring) const
{
    if (!displayedNotes().empty())
        return CompactEmptyState::none;
    if (m_filterFavorites)
        return CompactEmptyState::favorites;
    if (m_filterFolderId)
        return CompactEmptyState::folder;
    if (!m_debouncedSearchText.isEmpty())
        return CompactEmptyState::search;
    if (effectiveScope() == NotesScopeMode::workspace)
        return CompactEmptyState::noNotes;
    return restoring ? CompactEmptyState::restore : CompactEmptyState::noNotes;
}

} // namespace corvane
