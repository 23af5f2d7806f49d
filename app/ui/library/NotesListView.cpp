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

#include <QCollator>
#include <QLoggingCategory>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcNotes, "corvane.notes")

bool launchChecked = false;

QString uuidOrNil(const std::optional<QUuid>& id) { return id ? uuidString(*id) : QStringLiteral("nil"); }
QString uuidText(const QUuid& id) { return uuidString(id); }

} // namespace

const QString NotesListView::viewModeKey = QStringLiteral("notesViewMode");
const QString NotesListView::sortOrderKey = QStringLiteral("notesSortOrder");

NotesListView::NotesListView(Dependencies dependencies, bool filterFavorites, std::optional<QUuid> filterFolderId,
    NotesScopeMode scope, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_filterFavorites(filterFavorites)
    , m_filterFolderId(filterFolderId)
    , m_notesScope(scope)
{
    Q_ASSERT(m_deps.context);
    if (!m_deps.workspaces)
        m_deps.workspaces = &WorkspaceStore::shared();
    if (!m_deps.teams)
        m_deps.teams = &TeamsFeatureFlag::shared();
    if (!m_deps.defaults)
        m_deps.defaults = &UserDefaults::standard();
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
    // The saved view before anything asks for a note: a note requested
    // before the screen first shows must open in the mode it will show in.
    restoreSavedView();
    if (!m_deps.watcher) {
        m_ownWatcher = std::make_unique<StoreChangeWatcher>(*m_deps.context);
        m_deps.watcher = m_ownWatcher.get();
    }
    FetchDescriptor<Note> notes;
    notes.predicate = Where(QStringLiteral("deletedAt")).isNull();
    notes.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    m_noteRows = std::make_unique<LivePropertyQuery<Note>>(
        *m_deps.watcher, notes, Note::listRowAttributes(), this, [this] { storeChanged(); },
        // An index answers it; mapped, its scattered pages would keep a
        // large part of the file resident.
        ModelContext::PageReads::copied);
    readRows();
    FetchDescriptor<NoteFolder> folders;
    folders.predicate = Where(QStringLiteral("deletedAt")).isNull();
    folders.sortBy = { { QStringLiteral("sortOrder"), SortOrder::Forward } };
    m_folders = std::make_unique<LiveQuery<NoteFolder>>(*m_deps.watcher, folders, this, [this] {
        invalidate();
        Q_EMIT foldersChanged();
    });

    connect(m_deps.teams, &TeamsFeatureFlag::isEnabledChanged, this, [this] {
        invalidate();
        selectionLeftView();
    });
    connect(m_deps.workspaces, &WorkspaceStore::workspacesChanged, this, [this] {
        invalidate();
        selectionLeftView();
    });
    // The team selector shows the store's loading and its error.
    connect(m_deps.workspaces, &WorkspaceStore::isLoadingChanged, this, &NotesListView::viewStateChanged);
    connect(m_deps.workspaces, &WorkspaceStore::errorMessageChanged, this, &NotesListView::viewStateChanged);
    connect(m_deps.workspaces, &WorkspaceStore::selectedWorkspaceIdChanged, this, [this] {
        invalidate();
        selectionLeftView();
        if (effectiveScope() == NotesScopeMode::workspace)
            if (const auto id = activeWorkspaceId())
                m_deps.services.scheduleSync(*m_deps.context, SyncTarget::workspace(*id));
    });

    auto& nav = NavigationCoordinator::shared();
    connect(&nav, &NavigationCoordinator::newNoteRequested, this, &NotesListView::createNewNote);
    connect(&nav, &NavigationCoordinator::localDataCleared, this, [this] {
        setSelectedNote(nullptr);
        setShowingDetail(false);
    });
    connect(&nav, &NavigationCoordinator::screenshotChatPanelRequested, this, [this](bool show) {
        if (m_deps.captureMode)
            setShowChatPanel(show);
    });
    connect(&nav, &NavigationCoordinator::screenshotDeselectNoteRequested, this, [this] {
        if (!m_deps.captureMode)
            return;
        setSelectedNote(nullptr);
        setShowingDetail(false);
    });

    // Services not given fall back to the process-wide ones.
    if (!m_deps.sync)
        m_deps.sync = &SyncClient::shared();
    SyncClient* sync = m_deps.sync;
    auto& s = m_deps.services;
    if (!s.scheduleSync)
        s.scheduleSync
            = [sync](ModelContext& context, const SyncTarget& target) { sync->scheduleDebouncedSync(context, target); };
    if (!s.syncPersonal)
        s.syncPersonal = [sync](ModelContext& context) -> QCoro::Task<> {
            try {
                QCoro::Task<int> syncing = sync->performSync(context, SyncTarget::personal());
                co_await syncing;
            } catch (const std::exception&) {
            }
        };
    if (!s.personalWatermark)
        s.personalWatermark = [sync] { return sync->lastSyncTimestamp(); };
    if (!s.resetPersonalWatermark)
        s.resetPersonalWatermark = [sync] { sync->resetLastSyncTimestamp(); };
    if (!s.isRestoring) {
        s.isRestoring = [sync] { return sync->isSyncing() && !sync->lastSyncTimestamp(); };
        connect(sync, &SyncClient::isSyncingChanged, this, &NotesListView::restoringChanged);
    }
    if (!s.personalDefaultWorkspaceId)
        s.personalDefaultWorkspaceId = [sync] { return sync->personalDefaultWorkspaceId(); };
    if (!s.track)
        s.track = [](const AnalyticEvent& event) { AnalyticsService::shared().track(event); };
    if (!s.log.log)
        s.log = RemoteLogSink::shared();
    if (!s.requestSummary)
        s.requestSummary
            = [](const QUuid& id) { Q_EMIT NavigationCoordinator::shared().summaryGenerationRequested(id); };
    if (!s.createWorkspace)
        s.createWorkspace = [store = m_deps.workspaces](QString name) -> QCoro::Task<> {
            QCoro::Task<APIWorkspaceResponseDto> creating = store->createWorkspace(std::move(name));
            co_await creating;
        };
}

NotesListView::~NotesListView()
{
    if (m_hasSearchTimer)
        m_deps.clock->cancel(m_searchTimer);
}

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
        row.id = result.value<QUuid>(0).value_or(QUuid());
        row.title = result.value<QString>(1).value_or(QString());
        row.createdAt = result.value<QDateTime>(2).value_or(QDateTime());
        row.updatedAt = result.value<QDateTime>(3).value_or(QDateTime());
        row.workspaceId = result.value<QUuid>(4);
        row.folderId = result.value<QUuid>(5);
        row.isWorkspaceNote = Note::isWorkspaceNote(result.value<QString>(6), row.workspaceId);
        row.isFavorite = result.value<bool>(7).value_or(false);
        rows.push_back(std::move(row));
    }
    m_rows = std::move(rows);
    ++m_rowsRead;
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
            m_heldById.remove((*it)->id());
            it = m_held.erase(it);
        }
    }
}

NotesListView::NotePtr NotesListView::note(const NoteListRow& row) const
{
    if (const auto it = m_heldById.constFind(row.id); it != m_heldById.constEnd()) {
        m_held.splice(m_held.begin(), m_held, *it);
        return m_held.front();
    }
    NotePtr loaded;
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
    m_heldById.insert(row.id, m_held.begin());
    while (m_held.size() > heldNoteLimit) {
        m_heldById.remove(m_held.back()->id());
        m_held.pop_back();
    }
    return loaded;
}

NotesListView::NotePtr NotesListView::noteAt(size_t displayedIndex) const
{
    const auto& shown = displayedNotes();
    return displayedIndex < shown.size() ? note(*shown[displayedIndex]) : nullptr;
}

std::optional<size_t> NotesListView::displayedIndexOf(const QUuid& id) const
{
    const auto& shown = displayedNotes();
    auto& index = m_displayed->index;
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
    for (const auto& w : m_deps.workspaces->workspaces())
        if (w.type == APIWorkspaceResponseDto::Type::team && !w.isDefault)
            out.append(w);
    return out;
}

NotesListView::TeamSelector NotesListView::teamSelector() const
{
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

QSet<QUuid> NotesListView::teamWorkspaceIds() const
{
    return teamsEnabled() ? AppFeatureAccess::teamWorkspaceIDs(m_deps.workspaces->workspaces()) : QSet<QUuid> {};
}

NotesListView::FolderPtr NotesListView::selectedFolder() const
{
    if (!m_filterFolderId)
        return nullptr;
    for (const auto& f : folders())
        if (f->id() == *m_filterFolderId)
            return f;
    return nullptr;
}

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
    if (const auto folder = selectedFolder(); folder && folder->isWorkspaceFolder())
        return folder->workspaceId();
    if (effectiveScope() == NotesScopeMode::workspace)
        if (const auto active = activeTeamWorkspace())
            return active->id;
    return std::nullopt;
}

bool NotesListView::isInPersonalScope(const std::optional<QUuid>& workspaceId) const
{
    return ScopeMembership { false, std::nullopt, teamWorkspaceIds() }.contains(workspaceId, false);
}

bool NotesListView::isNoteInWorkspaceScope(const Note& note) const
{
    return AppFeatureAccess::isNoteInWorkspace(note.workspaceId(), note.isWorkspaceNote(), activeWorkspaceId());
}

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
    return folder.workspaceId() == workspaceId && folder.isWorkspaceFolder();
}

NotesListView::FolderList NotesListView::scopedFolders() const
{
    FolderList out;
    if (effectiveScope() == NotesScopeMode::workspace) {
        const auto id = activeWorkspaceId();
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

bool NotesListView::matchesSearch(const Note& note, const QString& query) const
{
    if (note.title().toLower().contains(query) || note.userNotes().toLower().contains(query))
        return true;
    if (const auto preview = note.previewText(); preview && preview->toLower().contains(query))
        return true;
    return note.mergedTextLowercased().contains(query);
}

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
        m_searchIndex->clear();
        return std::nullopt;
    }
}

const NotesListView::RowList& NotesListView::displayedNotes() const
{
    if (m_displayed)
        return m_displayed->rows;
    // Work out the scope once, not per note.
    const ScopeMembership scope = membership();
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
    size_t knownWorkspaces = 0;
    const auto passesFilters = [&](const NoteListRow& n) {
        if (m_filterFolderId && n.folderId != m_filterFolderId)
            return false;
        if (m_filterFavorites && !n.isFavorite)
            return false;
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
            Filtered filtered { scope, m_filterFolderId, m_filterFavorites, m_rowsRead, {}, {} };
            for (size_t i = 0; i < m_rows.size(); ++i) {
                if (passesFilters(m_rows[i])) {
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
        break;
    case NotesSortOrder::createdAt:
        std::stable_sort(out.begin(), out.end(),
            [](const NoteListRow* a, const NoteListRow* b) { return a->createdAt > b->createdAt; });
        break;
    case NotesSortOrder::titleAZ:
    case NotesSortOrder::titleZA: {
        // Sort keys compare as the collator does, at the cost of a byte
        // comparison; they last until the rows are read again.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        m_titleKeys.resize(m_rows.size());
        const auto keyOf = [&](const NoteListRow* row) -> const QCollatorSortKey& {
            auto& key = m_titleKeys[size_t(row - m_rows.data())];
            if (!key)
                key = collator.sortKey(row->title);
            return *key;
        };
        for (const NoteListRow* row : out)
            keyOf(row);
        const bool ascending = m_sortOrder == NotesSortOrder::titleAZ;
        std::stable_sort(out.begin(), out.end(), [&](const NoteListRow* a, const NoteListRow* b) {
            const int c = keyOf(a).compare(keyOf(b));
            return ascending ? c < 0 : c > 0;
        });
        break;
    }
    }
    m_displayed = Displayed { std::move(out), std::nullopt };
    return m_displayed->rows;
}

QString NotesListView::listTitle() const { return m_filterFavorites ? localized("Favorites") : localized("Notes"); }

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

bool NotesListView::noteInActiveWorkspace(const Note& note, bool teamsEnabled, const QSet<QUuid>& ids)
{
    return teamsEnabled && note.workspaceId() && ids.contains(*note.workspaceId());
}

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

// --- State ---

void NotesListView::setNotesScope(NotesScopeMode scope)
{
    if (scope == m_notesScope)
        return;
    m_notesScope = scope;
    invalidate();
    Q_EMIT notesScopeChanged(scope);
    selectionLeftView();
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
    if (m_hasSearchTimer)
        m_deps.clock->cancel(m_searchTimer);
    m_hasSearchTimer = true;
    m_searchTimer = m_deps.clock->schedule(searchDebounceMs, this, [this] {
        m_hasSearchTimer = false;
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
    const QUuid before = m_selectedNote ? m_selectedNote->id() : QUuid();
    m_selectedNote = std::move(note);
    if ((m_selectedNote ? m_selectedNote->id() : QUuid()) != before)
        Q_EMIT selectedNoteChanged();
}

void NotesListView::invalidate()
{
    m_displayed.reset();
    Q_EMIT displayedNotesChanged();
}

void NotesListView::refreshRows()
{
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
    if (m_selectedNote && m_selectedNote->id() != note->id())
        m_history.push_back(m_selectedNote);
    setSelectedNote(note);
    setShowingDetail(true);
}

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
    if (!index || *index + 1 >= count)
        return;
    if (auto next = noteAt(*index + 1))
        setSelectedNote(std::move(next));
}

void NotesListView::alignScopeWithNote(const Note& note)
{
    if (teamsEnabled() && note.workspaceId() && teamWorkspaceIds().contains(*note.workspaceId())) {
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
    alignScopeWithNote(*note);
    setSelectedNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setShowingDetail(true);
}

// --- Note operations ---

void NotesListView::save(const char* operation)
{
    try {
        m_deps.context->save();
    } catch (const std::exception& error) {
        // The change stays in the context and the scheduled sync still runs.
        qCWarning(lcNotes) << "Saving after" << operation << "failed:" << error.what();
    }
}

void NotesListView::log(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
    const RemoteLogger::Metadata& metadata) const
{
    m_deps.services.log.write(message, level, category, metadata);
}

void NotesListView::track(const AnalyticEvent& event) const { m_deps.services.track(event); }

void NotesListView::scheduleSync(const Note& note)
{
    if (note.workspaceId() && note.isWorkspaceNote())
        m_deps.services.scheduleSync(*m_deps.context, SyncTarget::workspace(*note.workspaceId()));
    else
        m_deps.services.scheduleSync(*m_deps.context, SyncTarget::personal());
}

bool NotesListView::moveNote(NotePtr note, FolderPtr folder)
{
    if (!note)
        return false;
    if (!folder) {
        note->setFolderId(std::nullopt);
    } else {
        const auto nw = note->workspaceId();
        const auto fw = folder->workspaceId();
        if (nw != fw) {
            const QSet<QUuid> teams = teamWorkspaceIds();
            bool block = (nw && teams.contains(*nw)) || (fw && teams.contains(*fw));
            const QUuid target = nw ? *nw : *fw;
            // With teams off no workspace counts as a team's, so any mismatch
            // would heal: only the user's own personal workspaces may be adopted.
            if (!block && !teamsEnabled()) {
                const auto& listed = m_deps.workspaces->workspaces();
                const bool personalListed = std::any_of(listed.begin(), listed.end(),
                    [&](const auto& w) { return w.id == target && w.type == APIWorkspaceResponseDto::Type::personal; });
                const auto defaultId = m_deps.services.personalDefaultWorkspaceId();
                block = !(personalListed || defaultId == target);
            }
            if (block) {
                log(QStringLiteral("moveNote blocked: cross-workspace mismatch"), RemoteLogger::Level::warning,
                    RemoteLogger::Category::sync,
                    { { QStringLiteral("note_ws"), uuidOrNil(nw) }, { QStringLiteral("folder_ws"), uuidOrNil(fw) } });
                return false;
            }
            if (fw != target)
                folder->assignWorkspaceScope(target, std::nullopt, *m_deps.clock);
            if (nw != target)
                note->assignScope(target, std::nullopt, *m_deps.clock);
            log(QStringLiteral("moveNote healed personal workspace mismatch"), RemoteLogger::Level::warning,
                RemoteLogger::Category::sync,
                { { QStringLiteral("note_id"), uuidText(note->id()) },
                    { QStringLiteral("folder_id"), uuidText(folder->id()) },
                    { QStringLiteral("target_ws"), uuidText(target) } });
        }
        note->setFolderId(folder->id());
    }
    note->markModified(*m_deps.clock);
    save("moveNote");
    scheduleSync(*note);
    return true;
}

void NotesListView::removeFromFolder(NotePtr note) { moveNote(note, nullptr); }

void NotesListView::createNewNote()
{
    if (effectiveScope() == NotesScopeMode::workspace && !activeWorkspaceId()) {
        promptCreateTeamWorkspace();
        return;
    }
    createNoteFromTemplate(NoteTemplate::blank);
}

NotesListView::NotePtr NotesListView::makeNoteFromTemplate(
    NoteTemplate noteTemplate, const std::optional<QUuid>& workspaceId, const Clock& clock)
{
    const QString templateTitle = NoteTemplates::defaultTitle(noteTemplate, clock.now().toLocalTime().date());
    const QString title = templateTitle.isEmpty() ? localized("notes.untitled_note", "Untitled Note") : templateTitle;
    auto note = std::make_shared<Note>(title, NoteTemplates::body(noteTemplate), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    if (workspaceId)
        note->assignScope(*workspaceId, std::nullopt, clock);
    return note;
}

NotesListView::NotePtr NotesListView::createNoteFromTemplate(NoteTemplate noteTemplate)
{
    auto note = makeNoteFromTemplate(noteTemplate, activeWorkspaceId(), *m_deps.clock);
    m_deps.context->insert(note);
    const QString templateTitle = NoteTemplates::defaultTitle(noteTemplate, m_deps.clock->now().toLocalTime().date());
    track(NoteEvents::Create(activeWorkspaceId() ? QStringLiteral("workspace") : QStringLiteral("sidebar"),
        !note->userNotes().isEmpty(), templateTitle.isEmpty() ? std::nullopt : std::optional<QString>(templateTitle)));
    selectAndOpenNote(note);
    save("createNoteFromTemplate");
    scheduleSync(*note);
    refreshRows();
    return note;
}

void NotesListView::toggleFavorite(Note& note, ModelContext& context, const NotesLibraryServices& services)
{
    note.setIsFavorite(!note.isFavorite());
    note.markModified();
    try {
        context.save();
    } catch (const std::exception& error) {
        qCWarning(lcNotes) << "Saving a favourite failed:" << error.what();
    }
    if (services.scheduleSync) {
        if (note.workspaceId() && note.isWorkspaceNote())
            services.scheduleSync(context, SyncTarget::workspace(*note.workspaceId()));
        else
            services.scheduleSync(context, SyncTarget::personal());
    }
}

void NotesListView::toggleFavorite()
{
    if (m_selectedNote)
        toggleFavorite(m_selectedNote);
}

void NotesListView::askAIAboutNote(NotePtr note)
{
    if (!note)
        return;
    selectNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setViewMode(NotesViewMode::detail);
    m_deps.clock->schedule(150, this, [this] { setShowChatPanel(true); });
}

void NotesListView::generateSummaryForNote(NotePtr note)
{
    if (!note)
        return;
    selectNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setViewMode(NotesViewMode::detail);
    const QUuid id = note->id();
    m_deps.clock->schedule(200, this, [this, id] { m_deps.services.requestSummary(id); });
}

void NotesListView::toggleFavorite(NotePtr note)
{
    if (!note)
        return;
    note->setIsFavorite(!note->isFavorite());
    note->markModified(*m_deps.clock);
    save("toggleFavorite");
    scheduleSync(*note);
    track(NoteEvents::Favorite(
        uuidText(note->id()), note->isFavorite() ? QStringLiteral("enable") : QStringLiteral("disable")));
}

NotesListView::NotePtr NotesListView::duplicateNote(NotePtr source)
{
    if (!source)
        return nullptr;
    auto copy = std::make_shared<Note>(source->title() + QStringLiteral(" (Copy)"), source->userNotes(), std::nullopt,
        QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_,
        *m_deps.clock);
    if (source->workspaceId() && source->isWorkspaceNote())
        copy->assignScope(*source->workspaceId(), source->createdByUserId(), *m_deps.clock);
    m_deps.context->insert(copy);
    selectAndOpenNote(copy);
    save("duplicateNote");
    scheduleSync(*copy);
    refreshRows();
    return copy;
}

void NotesListView::deleteNote(NotePtr note)
{
    if (!note)
        return;
    if (m_selectedNote && m_selectedNote->id() == note->id())
        clearSelection();
    const auto recordings = note->recordings();
    for (const auto& recording : recordings)
        if (const auto transcription = recording->transcription(); transcription && m_deps.services.cancelTranscription)
            m_deps.services.cancelTranscription(transcription->id());
    track(NoteEvents::Delete(uuidText(note->id()), !recordings.empty(), qint64(recordings.size())));
    note->softDelete(*m_deps.clock);
    save("deleteNote");
    scheduleSync(*note);
    refreshRows();
}

QCoro::Task<> NotesListView::startRecording()
{
    if (m_deps.services.startRecording) {
        QCoro::Task<> starting = m_deps.services.startRecording();
        co_await starting;
    }
}

void NotesListView::promptCreateTeamWorkspace()
{
    if (!m_deps.services.askTeamWorkspaceName)
        return;
    const std::optional<QString> answer = m_deps.services.askTeamWorkspaceName();
    if (!answer)
        return;
    const QString name = answer->trimmed();
    if (name.isEmpty())
        return;
    // Runs on; the creation guards itself against the list going away.
    createTeamWorkspace(name);
}

QCoro::Task<> NotesListView::createTeamWorkspace(QString name)
{
    QPointer<NotesListView> self(this);
    m_workspaceActionError.reset();
    Q_EMIT viewStateChanged();
    std::optional<QString> failure;
    try {
        QCoro::Task<> creating = m_deps.services.createWorkspace(std::move(name));
        co_await creating;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        m_workspaceActionError = failure;
        Q_EMIT viewStateChanged();
        co_return;
    }
    setNotesScope(NotesScopeMode::workspace);
}

void NotesListView::loadWorkspacesIfNeeded()
{
    auto& store = *m_deps.workspaces;
    if (!teamsEnabled() || store.isLoading() || !store.workspaces().isEmpty() || m_deps.screenshotMode)
        return;
    [](WorkspaceStore* store) -> QCoro::Task<> {
        try {
            QCoro::Task<> loading = store->loadWorkspaces();
            co_await loading;
        } catch (const std::exception&) {
        }
    }(&store);
}

// --- Share links ---

bool NotesListView::canShare(const Note& note) const
{
    return !(teamsEnabled() && note.workspaceId() && teamWorkspaceIds().contains(*note.workspaceId()));
}

QCoro::Task<> NotesListView::createShareLink()
{
    const NotePtr note = m_selectedNote;
    if (!note || !note->isPersonalNote() || m_isShareLoading || !m_deps.services.createShareLink)
        co_return;
    QPointer<NotesListView> self(this);
    // Set before any wait, so a second click sends nothing.
    m_isShareLoading = true;
    Q_EMIT viewStateChanged();
    if (note->syncStatus() == SyncStatus::local) {
        // The server must know the note before it can share it: push it now
        // rather than hoping the debounced sync has run.
        QCoro::Task<> syncing = m_deps.services.syncPersonal(*m_deps.context);
        co_await syncing;
        if (!self)
            co_return;
    }
    const QUuid noteId = note->id();
    std::optional<NotesLibraryServices::ShareLink> link;
    QString failure;
    try {
        QCoro::Task<NotesLibraryServices::ShareLink> creating = m_deps.services.createShareLink(noteId);
        link = co_await creating;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (link) {
        note->setShareToken(link->shareToken);
        save("createShareLink");
        if (m_deps.services.copyText)
            m_deps.services.copyText(link->shareURL);
        track(NoteEvents::ShareCreate(uuidText(noteId)));
        qCInfo(lcNotes).noquote() << "Share link created for note:" << uuidText(noteId);
    } else {
        qCWarning(lcNotes).noquote() << "Failed to create share link:" << failure;
        log(QStringLiteral("Share link creation failed"), RemoteLogger::Level::error, RemoteLogger::Category::api,
            { { QStringLiteral("note_id"), uuidText(noteId) }, { QStringLiteral("error"), failure } });
    }
    m_isShareLoading = false;
    Q_EMIT viewStateChanged();
}

void NotesListView::copyShareLink()
{
    if (!m_selectedNote)
        return;
    const auto url = m_selectedNote->shareURL();
    if (!url)
        return;
    if (m_deps.services.copyText)
        m_deps.services.copyText(url->toString(QUrl::FullyEncoded));
    track(NoteEvents::ShareCopy(uuidText(m_selectedNote->id())));
}

QCoro::Task<> NotesListView::revokeShareLink()
{
    const NotePtr note = m_selectedNote;
    if (!note || !note->isPersonalNote() || !m_deps.services.revokeShareLink)
        co_return;
    QPointer<NotesListView> self(this);
    const QUuid noteId = note->id();
    QString failure;
    bool ok = true;
    try {
        QCoro::Task<> revoking = m_deps.services.revokeShareLink(noteId);
        co_await revoking;
    } catch (const std::exception& error) {
        ok = false;
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!ok) {
        qCWarning(lcNotes).noquote() << "Failed to revoke share link:" << failure;
        log(QStringLiteral("Share link revoke failed"), RemoteLogger::Level::error, RemoteLogger::Category::api,
            { { QStringLiteral("note_id"), uuidText(noteId) }, { QStringLiteral("error"), failure } });
        co_return;
    }
    note->setShareToken(std::nullopt);
    save("revokeShareLink");
    scheduleSync(*note);
    track(NoteEvents::ShareRevoke(uuidText(noteId)));
    qCInfo(lcNotes).noquote() << "Share link revoked for note:" << uuidText(noteId);
    Q_EMIT viewStateChanged();
}

NotesListView::ToolbarItems NotesListView::toolbarItems() const
{
    ToolbarItems items;
    const bool open = isNoteOpenOverCollection();
    items.sortMenu = !open;
    items.viewSwitch = !open;
    items.share = m_selectedNote && canShare(*m_selectedNote);
    items.actions = m_selectedNote != nullptr;
    items.back = open;
    return items;
}

// --- Keys ---

bool NotesListView::handleKeyPress(QKeyCombination key, const QString& text)
{
    Q_UNUSED(text);
    const Qt::KeyboardModifiers mods = key.keyboardModifiers() & ~Qt::KeypadModifier;
    const int k = key.key();
    if (k == Qt::Key_Up) {
        selectPreviousNote();
        return true;
    }
    if (k == Qt::Key_Down) {
        selectNextNote();
        return true;
    }
    if ((k == Qt::Key_Return || k == Qt::Key_Enter) && m_selectedNote && m_viewMode != NotesViewMode::detail) {
        setShowingDetail(true);
        return true;
    }
    if (k == Qt::Key_D && mods == Qt::ControlModifier) {
        toggleFavorite();
        return true;
    }
    if (k == Qt::Key_D && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (m_selectedNote)
            duplicateNote(m_selectedNote);
        return true;
    }
    if ((k == Qt::Key_Backspace || k == Qt::Key_Delete) && (mods & Qt::ControlModifier)) {
        if (m_selectedNote)
            deleteNote(m_selectedNote);
        return true;
    }
    if (k == Qt::Key_J && mods == Qt::ControlModifier && m_selectedNote) {
        if (m_viewMode != NotesViewMode::detail) {
            setViewMode(NotesViewMode::detail);
            m_deps.clock->schedule(150, this, [this] { setShowChatPanel(true); });
        } else {
            toggleChatPanel();
        }
        return true;
    }
    if (k == Qt::Key_S && mods == (Qt::ControlModifier | Qt::ShiftModifier) && m_selectedNote) {
        if (m_viewMode != NotesViewMode::detail)
            setViewMode(NotesViewMode::detail);
        const QUuid id = m_selectedNote->id();
        m_deps.clock->schedule(200, this, [this, id] { m_deps.services.requestSummary(id); });
        return true;
    }
    return false;
}

// --- Launch ---

StoreVisibilitySnapshot NotesListView::visibilitySnapshot() const
{
    StoreVisibilitySnapshot snapshot;
    snapshot.liveRowCount = int(m_rows.size());
    snapshot.visibleRowCount = int(displayedNotes().size());
    snapshot.scope = toRaw(effectiveScope());
    snapshot.hasActiveWorkspace = activeWorkspaceId().has_value();
    snapshot.hasFolderFilter = m_filterFolderId.has_value();
    snapshot.hasSyncWatermark = m_deps.services.personalWatermark().has_value();
    return snapshot;
}

void NotesListView::checkVisibilityAtLaunch()
{
    if (launchChecked)
        return;
    launchChecked = true;
    const StoreVisibilitySnapshot snapshot = visibilitySnapshot();
    const EmptyListDiagnosis diagnosis = snapshot.diagnosis();
    log(QStringLiteral("Note list visibility at launch"),
        diagnosis == EmptyListDiagnosis::notEmpty ? RemoteLogger::Level::info : RemoteLogger::Level::warning,
        RemoteLogger::Category::storage, snapshot.logMetadata());
    if (snapshot.recovery() != StoreVisibilityRecovery::resetWatermarkAndPullEverything)
        return;
    qCCritical(lcNotes) << "Store is empty while a sync watermark survives — forcing a corrective full pull";
    m_deps.services.resetPersonalWatermark();
    m_deps.services.scheduleSync(*m_deps.context, SyncTarget::personal());
}

void NotesListView::resetLaunchCheckForTesting() { launchChecked = false; }

void NotesListView::finishReadingSearchTextForTesting() const
{
    if (!m_searchIndex)
        return;
    try {
        m_searchIndex->refresh();
    } catch (const std::exception& error) {
        qCWarning(lcNotes) << "Search index unavailable:" << error.what();
        m_searchIndex->clear();
    }
}

void NotesListView::appear()
{
    checkVisibilityAtLaunch();
    restoreSavedView();
    loadWorkspacesIfNeeded();
}

void NotesListView::restoreSavedView()
{
    if (const auto saved = m_deps.defaults->string(viewModeKey))
        if (const auto mode = fromRaw<NotesViewMode>(*saved); mode && *mode != m_viewMode) {
            m_viewMode = *mode;
            Q_EMIT viewStateChanged();
        }
    if (const auto saved = m_deps.defaults->string(sortOrderKey))
        if (const auto order = fromRaw<NotesSortOrder>(*saved); order && *order != m_sortOrder) {
            m_sortOrder = *order;
            invalidate();
            Q_EMIT viewStateChanged();
        }
}

NotesListView::NotePtr NotesListView::fetchNote(ModelContext& context, const QUuid& id)
{
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("id")) == id;
    descriptor.fetchLimit = 1;
    try {
        const auto found = context.fetch(descriptor);
        if (!found.empty())
            return found.front();
    } catch (const std::exception&) {
    }
    return nullptr;
}

} // namespace corvane
