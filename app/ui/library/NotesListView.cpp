/*
 * Keeps the library's state (the live notes and folders, view mode, sort order, scope and
 * selection) in step with the store and the workspaces, and reports changes by signals. The
 * constructor fills in dependencies first, then restores the saved view, starts the live queries
 * and connects the signals, and last gives missing services their process-wide defaults. Handlers
 * invalidate before they signal or look at the selection, so that nothing is judged by an old
 * result. After that, keys arrive through handleKeyPress, and appear runs the launch check and
 * reads the saved view again.
 */
#include "app/ui/library/NotesListView.h"
#include "app/ui/library/NotesListViewLog.h"

#include "app/models/NavigationCoordinator.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/IndexedLibrarySearch.h"
#include "core/store/NoteSearchIndex.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"

#include <algorithm>

namespace corvane {

Q_LOGGING_CATEGORY(lcNotes, "corvane.notes")

namespace {

// One flag for the whole process, so the launch check runs once however many library views are
// made.
bool launchChecked = false;

} // namespace

// The raw enum values are stored under these keys; renaming a key would drop the user's saved
// choice.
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
    // The context is the one dependency without a fallback, so the caller must give it.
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
    // m_deps.watcher is a plain pointer; m_ownWatcher keeps the object alive when this view had to
    // make it. Both live queries below need it.
    if (!m_deps.watcher) {
        m_ownWatcher = std::make_unique<StoreChangeWatcher>(*m_deps.context);
        m_deps.watcher = m_ownWatcher.get();
    }
    // Deleted notes stay in the store with deletedAt set, so the query leaves them out; the rest
    // come newest change first.
    FetchDescriptor<Note> notes;
    notes.predicate = Where(QStringLiteral("deletedAt")).isNull();
    notes.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    m_noteRows = std::make_unique<LivePropertyQuery<Note>>(
        *m_deps.watcher, notes, Note::listRowAttributes(), this, [this] { storeChanged(); },
        // An index answers it; mapped, its scattered pages would keep a
        // large part of the file resident.
        ModelContext::PageReads::copied);
    // Reads the rows at once, so the view has them before the first store change calls back.
    readRows();
    FetchDescriptor<NoteFolder> folders;
    folders.predicate = Where(QStringLiteral("deletedAt")).isNull();
    folders.sortBy = { { QStringLiteral("sortOrder"), SortOrder::Forward } };
    m_folders = std::make_unique<LiveQuery<NoteFolder>>(*m_deps.watcher, folders, this, [this] {
        invalidate();
        Q_EMIT foldersChanged();
    });

    // Turning teams on or off, a changed workspace list and a newly selected workspace can each
    // alter which notes are in scope, so all three handlers invalidate first and then deal with a
    // selection that may have dropped out.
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
        // Only a workspace scope with a known id schedules a sync; in the personal scope the
        // switch costs no request. scheduleSync may still be empty at this point of the
        // constructor, but the handler runs on a later signal, when it has been filled in.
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
        // Outside capture mode the request is ignored, so it cannot alter a user's panel.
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
    // The default services capture this pointer by value and not the view itself.
    SyncClient* sync = m_deps.sync;
    auto& s = m_deps.services;
    if (!s.scheduleSync)
        s.scheduleSync
            = [sync](ModelContext& context, const SyncTarget& target) { sync->scheduleDebouncedSync(context, target); };
    // The count performSync returns is dropped and its standard exceptions are swallowed, so
    // whoever awaits this learns that the sync ended but not whether it worked.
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
        // Syncing with no earlier timestamp means the first pull is still under way. The signal is
        // connected only along with this default; a caller who supplies isRestoring gets no
        // restoringChanged from here.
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
    // Awaits the store and drops the workspace it returns. Unlike syncPersonal it lets exceptions
    // through, so the caller can report a failure.
    if (!s.createWorkspace)
        s.createWorkspace = [store = m_deps.workspaces](QString name) -> QCoro::Task<> {
            QCoro::Task<APIWorkspaceResponseDto> creating = store->createWorkspace(std::move(name));
            co_await creating;
        };
}

NotesListView::~NotesListView()
{
    // The clock belongs to someone else and can outlive this view, so a pending search timer must
    // not fire into a destroyed object.
    if (m_hasSearchTimer)
        m_deps.clock->cancel(m_searchTimer);
}

// --- Keys ---

bool NotesListView::handleKeyPress(QKeyCombination key, const QString& text)
{
    Q_UNUSED(text);
    // Qt sets the keypad modifier for arrow keys on macOS and for the number pad, which would
    // defeat the exact comparisons below. ControlModifier is the Command key on macOS.
    const Qt::KeyboardModifiers mods = key.keyboardModifiers() & ~Qt::KeypadModifier;
    const int k = key.key();
    // Arrows are taken with any modifiers, and count as handled even when the selection cannot
    // move.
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
    // Compared for equality, so that Shift tells favorite from duplicate on the same key.
    if (k == Qt::Key_D && mods == Qt::ControlModifier) {
        toggleFavorite();
        return true;
    }
    if (k == Qt::Key_D && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Without a selection the shortcut does nothing but is still consumed, so it does not
        // travel on to a parent widget.
        if (m_selectedNote)
            duplicateNote(m_selectedNote);
        return true;
    }
    // Tests only that Control is among the modifiers, so Control+Shift+Backspace deletes as well.
    if ((k == Qt::Key_Backspace || k == Qt::Key_Delete) && (mods & Qt::ControlModifier)) {
        if (m_selectedNote)
            deleteNote(m_selectedNote);
        return true;
    }
    if (k == Qt::Key_J && mods == Qt::ControlModifier && m_selectedNote) {
        if (m_viewMode != NotesViewMode::detail) {
            setViewMode(NotesViewMode::detail);
            // The panel opens from a scheduled call, after the switch to detail mode, and not in
            // the same step.
            m_deps.clock->schedule(150, this, [this] { setShowChatPanel(true); });
        } else {
            toggleChatPanel();
        }
        return true;
    }
    if (k == Qt::Key_S && mods == (Qt::ControlModifier | Qt::ShiftModifier) && m_selectedNote) {
        if (m_viewMode != NotesViewMode::detail)
            setViewMode(NotesViewMode::detail);
        // The id is copied now, so the summary is for the note selected at the key press even if
        // the selection moves during the delay.
        const QUuid id = m_selectedNote->id();
        m_deps.clock->schedule(200, this, [this, id] { m_deps.services.requestSummary(id); });
        return true;
    }
    return false;
}

// --- Launch ---

StoreVisibilitySnapshot NotesListView::visibilitySnapshot() const
{
    // The two counts separate an empty store from a hidden one: 12 live and 0 visible means the
    // scope, folder or other filters hide the notes, while 0 live means there are none to show.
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
    // The watermark goes first. A sync scheduled with it still in place would ask only for changes
    // since then and leave the store empty.
    m_deps.services.resetPersonalWatermark();
    m_deps.services.scheduleSync(*m_deps.context, SyncTarget::personal());
}

void NotesListView::resetLaunchCheckForTesting() { launchChecked = false; }

void NotesListView::finishReadingSearchTextForTesting() const
{
    if (!m_searchIndex)
        return;
    // A failed refresh is logged and the index emptied, not thrown to the caller.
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
    // The constructor has done this once; doing it again picks up a choice saved between
    // construction and the first show. Unchanged values emit nothing.
    restoreSavedView();
    loadWorkspacesIfNeeded();
}

void NotesListView::restoreSavedView()
{
    // A missing or unknown saved string leaves the current mode as it is.
    if (const auto saved = m_deps.defaults->string(viewModeKey))
        if (const auto mode = fromRaw<NotesViewMode>(*saved); mode && *mode != m_viewMode) {
            m_viewMode = *mode;
            Q_EMIT viewStateChanged();
        }
    if (const auto saved = m_deps.defaults->string(sortOrderKey))
        if (const auto order = fromRaw<NotesSortOrder>(*saved); order && *order != m_sortOrder) {
            m_sortOrder = *order;
            // A new order changes the sequence of the notes, so earlier results are dropped before
            // the signal; a new view mode shows the same notes and needs no such step.
            invalidate();
            Q_EMIT viewStateChanged();
        }
}

NotesListView::NotePtr NotesListView::fetchNote(ModelContext& context, const QUuid& id)
{
    // The predicate does not look at deletedAt, so a deleted note is found too and the caller has
    // to check. Null stands both for no such note and for a fetch that failed.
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
