#pragma once

#include "app/ai/ChatViewModel.h"
#include "app/editor/EditorSession.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/NoteContentMode.h"
#include "app/ui/note/NoteOrganisationServices.h"
#include "app/ui/note/NoteRecordingSection.h"
#include "app/ui/note/RecordingChipView.h"
#include "app/ui/note/RecordingWidgetView.h"
#include "app/ui/note/SummaryTabModel.h"
#include "app/ui/note/TrimRecordingSheet.h"
#include "core/ai/AIRecords.h"
#include "core/ai/AIStreamEvent.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class EditorPersistenceOwner;
class NoteRecording;
class RealtimePresentation;
class TranscriptionSettings;
class WebViewPool;

// What the note screen reaches of the live web editor. The editor host
// fills it in while a page is loaded; without one the screen works on its
// stored text.
class NoteEditorHandle {
public:
    virtual ~NoteEditorHandle() = default;
    // The page's latest document state.
    virtual std::optional<EditorSnapshot> latestSnapshot() const = 0;
    virtual void search(const QString& query, bool backwards) = 0;
    // The page's own answer of what it holds, later.
    virtual void fetchAuthoritativeSnapshot(
        const QString& context, std::function<void(std::optional<EditorSnapshot>)> answer)
        = 0;
    // A body written by the screen, as the page's session will hold it.
    virtual std::optional<EditorSnapshot> recordParentSnapshot(const QString& markdown) = 0;
};

enum class ReadAloudState { idle, extracting, synthesizing, playing };

// What the note screen uses of the rest of the application; empty entries
// fall back to the process-wide services where they exist.
struct NoteScreenServices {
    NoteOrganisationServices organisation;
    // Recording.
    std::function<bool()> isRecording;
    std::function<std::optional<QUuid>()> recordingNoteId;
    // The live transcript of the recording coordinator; without it no live
    // panel shows.
    RealtimePresentation* realtimePresentation = nullptr;
    // Whether the live transcript is shown; the presentation's isActive
    // when empty.
    std::function<bool()> isLivePresentationVisible;
    std::function<void()> stopRecording;
    std::function<bool()> showRecordingOverlay; // the setting
    std::function<void(std::function<void()> stop)> showFloatingWidget;
    std::function<void()> hideFloatingWidget;
    std::function<QCoro::Task<>(std::shared_ptr<NoteRecording>)> restoreOriginal;
    // The recording section: its strip, record bar, chips and trim sheet.
    NoteRecordingSectionServices recordingSection;
    RecordingWidgetSource recordingSource;
    TranscriptionSettings* transcriptionSettings = nullptr; // the shared settings' when null
    std::function<RecordingChipServices()> chipServices;
    TrimRecordingSheetServices trimSheet;
    // Read aloud.
    std::function<ReadAloudState()> readAloudState;
    std::function<void(const QString&)> readText;
    std::function<void()> stopReading;
    std::function<void()> beep;
    std::function<void(const QString&)> copyText;
    // AI.
    std::function<bool()> isAuthenticated;
    std::function<QCoro::Task<bool>(std::shared_ptr<Note>, ModelContext&, double timeoutSeconds, double pollSeconds)>
        syncForAI;
    std::function<QCoro::Task<AIChatResponse>(QUuid, QString draft, std::optional<QString> transcript)> rewriteNote;
    std::function<AIEventStream(QUuid, QString conversationId, QString messageId)> streamChatReply;
    std::function<std::optional<QString>(const QUuid&)> visibleSummaryText;
    // The Summary tab; its sync falls back to `syncForAI`.
    SummaryTabServices summaryTab;
    bool captureMode = false;
    // The web editor's views. Without a pool, or where its pages cannot
    // start, the plain-text editor stands in.
    WebViewPool* editorPool = nullptr;
    // The chat surfaces' services; the screen's sync and clock fill the
    // empty ones. The library's way to its chat side panel, empty elsewhere.
    ChatServices chat;
    std::function<void()> openChatSidePanel;

    NoteScreenServices resolved() const;
};

// The note screen's state and rules: which tabs it offers and shows, the
// notes text (loading, the live text, flushes, restore), the toolbar (copy,
// read aloud, search, history), the AI rewrite of the notes, the floating
// recording widget while the application is in the background, and the
// "Note - Open" event. The widget draws it. Main thread.
class NoteDetailView : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 copiedConfirmationMs = 1500;
    static constexpr double aiSyncTimeoutSeconds = 30;
    static constexpr double aiSyncPollSeconds = 0.5;

    NoteDetailView(NoteScreenServices services, std::shared_ptr<Note> note, QObject* parent = nullptr);
    ~NoteDetailView() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    const NoteScreenServices& services() const { return m_services; }
    EditorPersistenceOwner& persistenceOwner() const { return *m_owner; }

    // Lifecycle: shown (load, attach, tab, "Note - Open") and removed (flush).
    void appear();
    void disappear();

    // Tabs.
    std::vector<NoteContentMode> availableContentModes() const;
    NoteContentMode defaultContentMode() const;
    NoteContentMode contentMode() const { return m_contentMode; }
    void switchContentMode(NoteContentMode mode);
    bool shouldShowAISuggestion() const;
    void dismissAISuggestion();
    static QString title(NoteContentMode mode);
    static QString symbol(NoteContentMode mode);
    static WorkspaceIconTone tone(NoteContentMode mode);
    static QString accessibilityIdentifier(NoteContentMode mode);
    // What the Transcription tab shows.
    enum class TranscriptionContent { live, recordingPlaceholder, youTube, youTubePlain, list };
    TranscriptionContent transcriptionContent() const;
    bool isBeingRecorded() const;
    bool isRecordingNote() const;
    bool showsLivePanelBelow() const;

    // The notes text.
    const QString& markdownContent() const { return m_markdown; }
    void setMarkdownContent(const QString& markdown);
    void loadNotesContent();
    // The note's body as the editor shows it: Markdown, else the rich text
    // converted, else the plain text.
    QString storedNotesText() const;
    QString currentNotesText() const;
    void flushEditorContent();
    // The title of the notice a note whose saves keep failing shows.
    static QString saveFailingTitle();
    void handleRevisionRestored();
    bool hasNotesTextForEnhancement() const { return m_hasNotesText; }

    // The live editor and its events.
    void setEditor(NoteEditorHandle* editor) { m_editor = editor; }
    NoteEditorHandle* editor() const { return m_editor; }
    void editorSessionActivated(const QUuid& session);
    void editorSessionRetiring(const QUuid& session);
    void editorUserChange(const EditorSnapshot& snapshot);
    void editorFinalSnapshot(const QUuid& session, const std::optional<EditorSnapshot>& snapshot);
    // `editorFinalSnapshot` for an editor that may outlive this view: the
    // snapshot still reaches the body's owner.
    std::function<void(const QUuid&, const std::optional<EditorSnapshot>&)> finalSnapshotReceiver();

    // Toolbar.
    struct ToolbarButton {
        QString id; // "enhance", "history", "copy", "readAloud", "search"
        QString symbol;
        QString label; // accessibility
        QString help;
        std::optional<QColor> color; // secondary without one
        bool enabled = true;
        bool busy = false; // the enhance progress indicator
        bool pulses = false;
    };
    std::vector<ToolbarButton> toolbar(ColorScheme scheme) const;
    QString shownText() const;
    void copyShownContent();
    bool showCopied() const { return m_copies > 0; }
    void toggleReadAloud();
    void openHistory();
    bool isHistoryPresented() const { return m_historyPresented; }
    void setHistoryPresented(bool presented);

    // Search.
    bool isSearching() const { return m_searching; }
    const QString& searchText() const { return m_searchText; }
    void openSearch();
    void setSearchText(const QString& text);
    void finishSearch();
    void searchInNote(const QString& query);

    // AI rewrite of the notes.
    bool isEnhancingNotes() const { return m_enhancing; }
    std::optional<QString> enhancementTranscriptContext() const;
    void enhanceNotes();
    // As enhanceNotes, finishing when that run ends; the alert's retry.
    QCoro::Task<> enhanceNotesAwaited();
    // Finishes when the run started by the last `enhanceNotes` ends.
    QCoro::Task<> runNoteEnhancement(QString draft, std::optional<QString> transcript);
    void applyEnhancedMarkdown(const QString& markdown);

    // Application activity and the floating recording widget.
    bool isAppActive() const { return m_appActive; }
    void setAppActive(bool active);
    void recordingStateChanged();
    bool isFloatingWidgetShown() const { return m_floatingShown; }

    // Chat and overlays.
    bool isChatExpanded() const { return m_chatExpanded; }
    void setChatExpanded(bool expanded);
    bool isDraggingAudio() const { return m_draggingAudio; }
    void setDraggingAudio(bool dragging);

    // The floating chat shows for a note the server knows, while neither the
    // full-screen chat nor the library's side panel does; the content keeps
    // a strip clear under it.
    bool showsFloatingChatBar() const;
    bool isSidePanelChatShown() const { return m_sidePanelChat; }
    void setSidePanelChatShown(bool shown);
    int floatingChatClearance() const { return showsFloatingChatBar() ? 112 : 0; }
    bool isFullScreenChat() const { return m_fullScreenChat; }
    void setFullScreenChat(bool on);
    void exitFullScreenChat() { setFullScreenChat(false); }

    // The recording section's sheets: trim, and the restore confirmation.
    const std::shared_ptr<NoteRecording>& trimSheetRecording() const { return m_trimSheetRecording; }
    void setTrimSheetRecording(std::shared_ptr<NoteRecording> recording);
    const std::shared_ptr<NoteRecording>& restoreConfirmRecording() const { return m_restoreConfirmRecording; }
    void setRestoreConfirmRecording(std::shared_ptr<NoteRecording> recording);

    // Restoring a recording's original audio; a failure goes to the alert.
    void restoreOriginalRecording(std::shared_ptr<NoteRecording> recording);

Q_SIGNALS:
    void contentModeChanged();
    void markdownContentChanged();
    void toolbarChanged();
    void searchChanged();
    void historyPresentedChanged();
    void chatChanged();
    void noteChanged();
    void recordingSheetsChanged();

private:
    void showSaveFailing(bool failing);
    void showFloatingWidget();
    void hideFloatingWidget();
    void adoptCheckpointSnapshot(const std::optional<EditorSnapshot>& snapshot);
    // Another writer changed the note's body: the open editor follows it
    // unless it holds unsaved edits.
    void queueStoredBodyCheck();
    void checkStoredBody();
    void ensureNoteSyncedForAIAndThrow();
    QCoro::Task<> ensureNoteSyncedForAI();
    void failEnhancement(const std::exception& error);

    NoteScreenServices m_services;
    std::shared_ptr<Note> m_note;
    std::shared_ptr<EditorPersistenceOwner> m_owner;
    bool m_saveFailingShown = false;
    NoteEditorHandle* m_editor = nullptr;
    NoteContentMode m_contentMode = NoteContentMode::notes;
    QString m_markdown;
    bool m_hasNotesText = false;
    bool m_searching = false;
    QString m_searchText;
    int m_copies = 0;
    bool m_historyPresented = false;
    bool m_enhancing = false;
    bool m_aiSuggestionDismissed = false;
    bool m_appActive = true;
    bool m_floatingShown = false;
    bool m_chatExpanded = false;
    bool m_draggingAudio = false;
    bool m_fullScreenChat = false;
    bool m_sidePanelChat = false;
    std::shared_ptr<NoteRecording> m_trimSheetRecording;
    std::shared_ptr<NoteRecording> m_restoreConfirmRecording;
    qsizetype m_recordingCount = 0;
    bool m_storedBodyCheckQueued = false;
    ObservationToken m_observation;
};

} // namespace corvane
