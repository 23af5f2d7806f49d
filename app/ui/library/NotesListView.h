#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/ui/library/NotesLibraryValues.h"
#include "core/store/NoteKeySet.h"
#include "core/store/StoreVisibilitySnapshot.h"
#include "core/sync/SyncTarget.h"

#include <QKeyCombination>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <QCollatorSortKey>
#include <QDateTime>
#include <QHash>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AnalyticEvent;
class Clock;
class ModelContext;
class Note;
class NoteFolder;
class IndexedLibrarySearch;
class NoteSearchIndex;
class StoreChangeWatcher;
class SyncClient;
class TeamsFeatureFlag;
class UserDefaults;
class WorkspaceStore;
class WebViewPool;
struct NoteScreenServices;
struct APIWorkspaceResponseDto;
enum class NoteTemplate;
template <class T> class LiveQuery;
template <class T> class LivePropertyQuery;

// What the library keeps of every live note without loading it: its store
// key and the columns that scope, filter and sort it.
struct NoteListRow {
    qint64 key = 0; // the stored row; 0 while unsaved
    QUuid id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QUuid> workspaceId;
    std::optional<QUuid> folderId;
    bool isWorkspaceNote = false;
    bool isFavorite = false;
};

// What the notes library asks of the rest of the application. Each empty
// entry falls back to the process-wide service, or does nothing where the
// service does not exist here.
struct NotesLibraryServices {
    // A debounced sync of one target (the sync client's).
    std::function<void(ModelContext&, const SyncTarget&)> scheduleSync;
    // One personal sync pass, awaited.
    std::function<QCoro::Task<>(ModelContext&)> syncPersonal;
    std::function<std::optional<QDateTime>()> personalWatermark;
    std::function<void()> resetPersonalWatermark;
    // The first full pull runs: syncing while no personal sync has finished.
    std::function<bool()> isRestoring;
    // The sync client's default personal workspace, when it knows one.
    std::function<std::optional<QUuid>()> personalDefaultWorkspaceId;
    std::function<void(const AnalyticEvent&)> track;
    RemoteLogSink log;
    // Stops the transcription with this id and its server submission.
    std::function<void(const QUuid& transcriptionId)> cancelTranscription;
    // Starts a meeting recording (the recording coordinator's start sequence).
    std::function<QCoro::Task<>()> startRecording;
    // Asks for a team workspace name; nothing when the user cancels.
    std::function<std::optional<QString>()> askTeamWorkspaceName;
    // Creates a team workspace; throws with a readable message.
    std::function<QCoro::Task<>(QString name)> createWorkspace;
    // Share links: create (token and page address) and revoke; both throw.
    struct ShareLink {
        QString shareToken;
        QString shareURL;
    };
    std::function<QCoro::Task<ShareLink>(QUuid noteId)> createShareLink;
    std::function<QCoro::Task<>(QUuid noteId)> revokeShareLink;
    // Puts plain text on the clipboard.
    std::function<void(const QString&)> copyText;
    // Sends the summary request for a note.
    std::function<void(const QUuid&)> requestSummary;
    // The note screen's web editor views; the plain-text editor without.
    WebViewPool* editorPool = nullptr;
    // Adds the recording's services to a note screen's.
    std::function<void(NoteScreenServices&)> fillNoteScreen;
};

// The notes library's state and rules: which notes of which scope it shows
// and in what order, the selection with its back history, the note actions
// and keys, templates, moves between folders and workspaces, share links and
// the one visibility check per process. The screen draws it; everything here
// runs on the main thread.
class NotesListView : public QObject {
    Q_OBJECT
public:
    using NotePtr = std::shared_ptr<Note>;
    using FolderPtr = std::shared_ptr<NoteFolder>;
    using NoteList = std::vector<NotePtr>;
    using FolderList = std::vector<FolderPtr>;
    using RowList = std::vector<const NoteListRow*>;

    static const QString viewModeKey; // "notesViewMode"
    static const QString sortOrderKey; // "notesSortOrder"
    static constexpr qint64 searchDebounceMs = 300;
    // Notes kept loaded for the rows last shown; older ones are let go.
    static constexpr size_t heldNoteLimit = 300;

    struct Dependencies {
        ModelContext* context = nullptr; // required
        StoreChangeWatcher* watcher = nullptr; // one of the context's own when null
        WorkspaceStore* workspaces = nullptr; // shared when null
        TeamsFeatureFlag* teams = nullptr; // shared when null
        UserDefaults* defaults = nullptr; // standard when null
        Clock* clock = nullptr; // system when null
        SyncClient* sync = nullptr; // shared when null; serves the services not given
        NotesLibraryServices services;
        bool screenshotMode = false;
        bool captureMode = false;
    };

    NotesListView(Dependencies dependencies, bool filterFavorites, std::optional<QUuid> filterFolderId,
        NotesScopeMode scope = NotesScopeMode::personal, QObject* parent = nullptr);
    ~NotesListView() override;

    // Inputs fixed by the main window.
    bool filterFavorites() const { return m_filterFavorites; }
    const std::optional<QUuid>& filterFolderId() const { return m_filterFolderId; }

    // The scope the main window holds; both sides write it.
    NotesScopeMode notesScope() const { return m_notesScope; }
    void setNotesScope(NotesScopeMode scope);

    // Store queries: live notes' rows, newest change first; live folders by
    // sort order.
    const std::vector<NoteListRow>& rows() const;
    const FolderList& folders() const;

    // Scope rules.
    bool teamsEnabled() const;
    QList<APIWorkspaceResponseDto> teamWorkspaces() const;
    std::optional<APIWorkspaceResponseDto> activeTeamWorkspace() const;
    QSet<QUuid> teamWorkspaceIds() const;
    FolderPtr selectedFolder() const;
    NotesScopeMode effectiveScope() const;
    std::optional<QUuid> activeWorkspaceId() const;
    bool isInPersonalScope(const std::optional<QUuid>& workspaceId) const;
    bool isNoteInWorkspaceScope(const Note& note) const;
    bool isInScope(const Note& note) const;
    bool isInScope(const NoteListRow& row) const;
    ScopeMembership membership() const;
    static bool isFolderInWorkspace(const NoteFolder& folder, const QUuid& workspaceId);
    FolderList scopedFolders() const;
    // Whether the current scope holds any note at all, filters aside.
    bool scopeHasNotes() const;
    // The rows shown, in order; pointers valid until `displayedNotesChanged`.
    const RowList& displayedNotes() const;
    // The note of a row, loaded by its key; the last `heldNoteLimit` loaded
    // stay held. Null when it is gone from the store.
    NotePtr note(const NoteListRow& row) const;
    NotePtr noteAt(size_t displayedIndex) const;
    // Where a note shows; none when it does not.
    std::optional<size_t> displayedIndexOf(const QUuid& id) const;
    size_t heldNoteCount() const { return m_held.size(); }
    QString listTitle() const;
    // The folder of the filter, else "notes.folder".
    QString folderName() const;
    // The folder a note is filed in, when it is live.
    FolderPtr folderOf(const Note& note) const;
    static bool noteInActiveWorkspace(const Note& note, bool teamsEnabled, const QSet<QUuid>& ids);

    // Which empty state the collection shows, first rule that holds.
    enum class EmptyState { none, welcome, workspace, favorites, folder, search };
    EmptyState collectionEmptyState() const;
    enum class CompactEmptyState { none, favorites, folder, search, noNotes, restore };
    // `restoring`: the sync client is syncing and no personal sync finished yet.
    CompactEmptyState compactEmptyState(bool restoring) const;
    CompactEmptyState compactEmptyState() const { return compactEmptyState(m_deps.services.isRestoring()); }

    // Search, sort and view.
    const QString& searchText() const { return m_searchText; }
    const QString& debouncedSearchText() const { return m_debouncedSearchText; }
    void setSearchText(const QString& text);
    void clearSearch();
    NotesSortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(NotesSortOrder order);
    NotesViewMode viewMode() const { return m_viewMode; }
    void setViewMode(NotesViewMode mode);

    // Selection and history.
    const NotePtr& selectedNote() const { return m_selectedNote; }
    bool showingDetail() const { return m_showingDetail; }
    void setShowingDetail(bool showing);
    bool isNoteOpenOverCollection() const;
    const NoteList& navigationHistory() const { return m_history; }
    void selectNote(const NotePtr& note);
    void selectAndOpenNote(const NotePtr& note);
    // Selects a displayed note by id; an unknown id changes nothing.
    void selectNoteById(const QUuid& id);
    // The compact column's selection: like selectNoteById, but never opens
    // the note over a collection.
    void selectInCompactList(const QUuid& id);
    void clearSelection();
    void navigateBack();
    void selectPreviousNote();
    void selectNextNote();
    // The main window asks for a note: scope aligned, selected, opened.
    void openRequestedNote(const NotePtr& note);
    void alignScopeWithNote(const Note& note);
    bool showChatPanel() const { return m_showChatPanel; }
    void setShowChatPanel(bool show);
    void toggleChatPanel() { setShowChatPanel(!m_showChatPanel); }
    // The template picker over the screen; a choice creates the note.
    bool showTemplatePicker() const { return m_showTemplatePicker; }
    void setShowTemplatePicker(bool show);

    // Note operations; each saves (a failure is logged) and schedules a sync.
    // False when the move was refused (between two workspaces).
    bool moveNote(NotePtr note, FolderPtr folder);
    void removeFromFolder(NotePtr note);
    void scheduleSync(const Note& note);
    void createNewNote();
    NotePtr createNoteFromTemplate(NoteTemplate noteTemplate);
    // A new note from a template, in a workspace when one is given; not yet
    // in a context.
    static NotePtr makeNoteFromTemplate(
        NoteTemplate noteTemplate, const std::optional<QUuid>& workspaceId, const Clock& clock);
    void toggleFavorite();
    void toggleFavorite(NotePtr note);
    // The note in the detail view, then its chat panel or its summary request.
    void askAIAboutNote(NotePtr note);
    void generateSummaryForNote(NotePtr note);
    Clock& clock() const { return *m_deps.clock; }
    static void toggleFavorite(Note& note, ModelContext& context, const NotesLibraryServices& services);
    NotePtr duplicateNote(NotePtr note);
    void deleteNote(NotePtr note);
    QCoro::Task<> startRecording();
    void promptCreateTeamWorkspace();
    QCoro::Task<> createTeamWorkspace(QString name);
    const std::optional<QString>& workspaceActionError() const { return m_workspaceActionError; }
    // The scope header's team selector: a loading row, the menu of team
    // workspaces, or the "No team workspace yet" prompt; and its error line.
    enum class TeamSelector { loading, menu, none };
    TeamSelector teamSelector() const;
    std::optional<QString> teamSelectorError() const;
    void selectTeamWorkspace(const QUuid& id);
    void loadWorkspacesIfNeeded();

    // Share links of the selected note.
    bool isShareLoading() const { return m_isShareLoading; }
    bool canShare(const Note& note) const;
    QCoro::Task<> createShareLink();
    void copyShareLink();
    QCoro::Task<> revokeShareLink();

    // The toolbar's items as shown now.
    struct ToolbarItems {
        bool sortMenu = false;
        bool viewSwitch = false;
        bool share = false;
        bool actions = false;
        bool back = false;
        friend bool operator==(const ToolbarItems&, const ToolbarItems&) = default;
    };
    ToolbarItems toolbarItems() const;

    // Keys: true when handled. Ctrl stands for the command key.
    bool handleKeyPress(QKeyCombination key, const QString& text = {});

    // Once per process: logs why the list shows what it shows, and heals a
    // store emptied behind a surviving watermark.
    void checkVisibilityAtLaunch();
    static void resetLaunchCheckForTesting();
    // Waits for the read of the library's text that a search starts in the
    // background, after which searches answer from memory.
    void finishReadingSearchTextForTesting() const;
    StoreVisibilitySnapshot visibilitySnapshot() const;

    // The screen came up: launch check, saved view and sort, workspaces.
    void appear();

    // Look-ups and services for the screen.
    NotePtr fetchNote(const QUuid& id) const { return fetchNote(*m_deps.context, id); }
    // The stored note with this id, deleted or not; null when none or on a failed fetch.
    static NotePtr fetchNote(ModelContext& context, const QUuid& id);
    ModelContext& context() const { return *m_deps.context; }
    bool screenshotMode() const { return m_deps.screenshotMode; }
    bool captureMode() const { return m_deps.captureMode; }
    const NotesLibraryServices& services() const { return m_deps.services; }
    // The sync client the library reports to and reads its restore state from.
    SyncClient& syncClient() const { return *m_deps.sync; }

Q_SIGNALS:
    void displayedNotesChanged();
    void selectedNoteChanged();
    void notesScopeChanged(NotesScopeMode scope);
    // View mode, detail, chat, template picker, sort, search, share or workspace error.
    void viewStateChanged();
    void foldersChanged();
    // The sync client started or stopped: the restore placeholder may change.
    void restoringChanged();

private:
    // The saved view mode and sort order, when they differ from the shown ones.
    void restoreSavedView();
    void storeChanged();
    void invalidate();
    void readRows();
    // Reads the rows again now, after this list's own save.
    void refreshRows();
    bool matchesSearch(const Note& note, const QString& query) const;
    // Keys of the saved notes the search finds; none when the index cannot
    // answer, and every row is then checked on its note.
    std::optional<NoteKeySet> searchIndexMatches(const QString& query) const;
    void setSelectedNote(NotePtr note);
    void save(const char* operation);
    void selectionLeftView();
    void log(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& metadata = {}) const;
    void track(const AnalyticEvent& event) const;

    Dependencies m_deps;
    std::unique_ptr<StoreChangeWatcher> m_ownWatcher;
    std::unique_ptr<LivePropertyQuery<Note>> m_noteRows;
    std::vector<NoteListRow> m_rows;
    mutable std::unique_ptr<NoteSearchIndex> m_searchIndex;
    mutable std::unique_ptr<IndexedLibrarySearch> m_indexedSearch;
    // Title sort keys by row, made at the first title sort after a read.
    mutable std::vector<std::optional<QCollatorSortKey>> m_titleKeys;
    // Loaded notes by key (id for unsaved ones), most recently used first.
    mutable std::list<NotePtr> m_held;
    mutable QHash<QUuid, std::list<NotePtr>::iterator> m_heldById;
    std::unique_ptr<LiveQuery<NoteFolder>> m_folders;
    bool m_filterFavorites;
    std::optional<QUuid> m_filterFolderId;
    NotesScopeMode m_notesScope;
    QString m_searchText;
    QString m_debouncedSearchText;
    quint64 m_searchTimer = 0;
    bool m_hasSearchTimer = false;
    NotesSortOrder m_sortOrder = NotesSortOrder::updatedAt;
    NotesViewMode m_viewMode = NotesViewMode::detail;
    NotePtr m_selectedNote;
    bool m_showingDetail = false;
    bool m_showChatPanel = false;
    bool m_showTemplatePicker = false;
    bool m_isShareLoading = false;
    NoteList m_history;
    std::optional<QString> m_workspaceActionError;
    // The displayed notes, and where each of them is: the index is made on
    // the first look-up, since the three views each look for the selection
    // when it changes and a walk of a large library's rows took
    // milliseconds each time. Both go when the notes are worked out again.
    struct Displayed {
        RowList rows;
        std::optional<QHash<QUuid, size_t>> index;
    };
    mutable std::optional<Displayed> m_displayed;
    // While a search is shown: the rows (indexes into `m_rows`) that the
    // scope and filters it was made for let through, and their keys.
    struct Filtered {
        ScopeMembership scope;
        std::optional<QUuid> folderId;
        bool favorites = false;
        quint64 rowsRead = 0;
        std::vector<quint32> rows;
        std::vector<qint64> keys;
    };
    mutable std::optional<Filtered> m_filtered;
    // Raised each time the rows are read.
    quint64 m_rowsRead = 0;
};

} // namespace corvane
