#pragma once

#include "app/ui/chat/ChatSurface.h"
#include "app/ui/note/NoteDetailView.h"
#include "app/ui/note/NoteHeaderView.h"
#include "app/ui/note/NoteHistoryDialog.h"
#include "app/ui/note/TrimRecordingDialog.h"
#include "realtime/ui/RealtimeStyle.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QStackedWidget;
class QTextBrowser;

namespace corvane {

class ChatPanelView;
class FirstFitContainer;
class FloatingChatView;
class NoteHeaderWidget;

class NoteHistorySheet;
class NoteRecordingSection;
class NoteRecordingSectionWidget;
class SummaryTabView;
class RecordingWidgetView;
class TranscriptionListView;
class NoteWebEditor;
class RealtimeTranscriptPanel;
class WebViewPool;

// The notes editor where the web editor's pages cannot start: the Markdown
// text itself, one editor session per note, each edit a snapshot for the body's
// persistence, search highlighted in place.
class PlainNoteEditor : public QPlainTextEdit, public NoteEditorHandle {
    Q_OBJECT
public:
    PlainNoteEditor(NoteDetailView& screen, QWidget* parent = nullptr);
    ~PlainNoteEditor() override;

    const QUuid& sessionID() const { return m_session; }
    std::optional<EditorSnapshot> latestSnapshot() const override;
    void search(const QString& query, bool backwards) override;
    void fetchAuthoritativeSnapshot(
        const QString& context, std::function<void(std::optional<EditorSnapshot>)> answer) override;
    std::optional<EditorSnapshot> recordParentSnapshot(const QString& markdown) override;
    int highlightCount() const { return int(extraSelections().size()); }

private:
    NoteDetailView& m_screen;
    QUuid m_session = QUuid::createUuid();
    quint64 m_revision = 0;
    bool m_applying = false;
};

// The note screen over its view model: the header panel (header, tabs with
// the toolbar or the search bar, the AI banner), the content with the editor
// kept loaded under the other tabs, the live panel, and the drop zone,
// history sheet and restore confirmation.
class NoteDetailScreen : public QWidget {
    Q_OBJECT
public:
    NoteDetailScreen(NoteScreenServices services, std::shared_ptr<Note> note, QWidget* parent = nullptr);
    ~NoteDetailScreen() override;

    NoteDetailView& view() const { return *m_view; }
    NoteHeaderView& headerModel() const { return *m_header; }
    NoteHeaderWidget* header() const { return m_headerWidget; }
    // One of the two notes editors is made: the web one where it can start.
    NoteWebEditor* webEditor() const { return m_webEditor; }
    PlainNoteEditor* plainEditor() const { return m_plainEditor; }
    QWidget* editorWidget() const { return m_editorWidget; }
    static bool webEditorAvailable(WebViewPool* pool);
    // "notes", "transcription.<kind>" or "summary": what the tab layer shows.
    QString contentName() const;
    // The tab row's arrangement: 0 icons and titles, 1 titles, 2 icons.
    int tabArrangement() const;
    QList<QAbstractButton*> tabButtons() const;
    QAbstractButton* toolbarButton(const QString& id) const;
    QLineEdit* searchField() const { return m_searchField; }
    NoteHistoryDialog* historyDialog() const { return m_history; }
    SummaryTabView* summaryTab() const { return m_summary; }
    QWidget* dropZone() const { return m_dropZone; }
    // The transcripts of the note's recordings, once the tab has shown them.
    TranscriptionListView* transcriptList() const { return m_transcriptList; }
    NoteRecordingSection& recordingSection() const { return *m_section; }
    NoteRecordingSectionWidget* recordingStrip() const { return m_sectionWidget; }
    TrimRecordingDialog* trimDialog() const { return m_trimDialog; }
    QMessageBox* restoreConfirmation() const { return m_restoreConfirmation; }
    // The live transcript card below the content, and the one the
    // Transcription tab shows while recording; null without a live model.
    RealtimeTranscriptPanel* liveTranscriptPanel() const { return m_liveBelow; }
    RealtimeTranscriptPanel* liveTranscriptTabPanel() const { return m_liveOnTab; }
    QWidget* livePanelHolder() const { return m_livePanel; }
    // The floating chat, while the screen shows it; else null.
    FloatingChatView* floatingChatBar() const { return m_chatBar; }
    QWidget* chatScrim() const { return m_scrim; }
    // The full-screen chat's place, and its panel while it is on.
    QWidget* fullScreenChat() const { return m_fullScreenChat; }
    ChatPanelView* fullScreenChatPanel() const { return m_fullScreenPanel; }
    ChatSurfaceServices chatServices() const;
    int chatClearance() const;

    static QColor background(ColorScheme scheme);
    // The live transcript cards' look in the current theme.
    static RealtimeStyle liveTranscriptStyle();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeTabRow();
    QWidget* makeToolbar();
    QWidget* makeSearchBar();
    QWidget* makeBanner();
    FloatingChatView* makeChatBar();
    void makeLivePanels();
    void refreshContent();
    void refreshHistory();
    void refreshRecordingSheets();
    void refreshChat();
    // The floating chat bar's clearance, under the content or under the live card.
    void placeChatClearance();
    void placeOverlays();

    std::unique_ptr<NoteDetailView> m_view;
    std::unique_ptr<NoteHeaderView> m_header;
    NoteHeaderWidget* m_headerWidget = nullptr;
    FirstFitContainer* m_tabsAndTools = nullptr;
    QStackedWidget* m_toolArea = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_banner = nullptr;
    QStackedLayout* m_content = nullptr;
    QWidget* m_editorPad = nullptr;
    QWidget* m_editorWidget = nullptr;
    NoteWebEditor* m_webEditor = nullptr;
    PlainNoteEditor* m_plainEditor = nullptr;
    QStackedWidget* m_tabLayer = nullptr;
    QWidget* m_clearLayer = nullptr;
    QWidget* m_placeholderLayer = nullptr;
    QTextBrowser* m_transcript = nullptr;
    SummaryTabView* m_summary = nullptr;
    QWidget* m_youTube = nullptr;
    QWidget* m_transcriptListPad = nullptr;
    TranscriptionListView* m_transcriptList = nullptr;
    QWidget* m_livePanel = nullptr;
    QWidget* m_liveLayer = nullptr;
    RealtimeTranscriptPanel* m_liveBelow = nullptr;
    RealtimeTranscriptPanel* m_liveOnTab = nullptr;
    bool m_liveShown = false;
    QWidget* m_dropZone = nullptr;
    QWidget* m_clearance = nullptr;
    QWidget* m_liveClearance = nullptr; // under the live card while it shows
    FloatingChatView* m_chatBar = nullptr;
    QWidget* m_scrim = nullptr;
    QWidget* m_fullScreenChat = nullptr;
    ChatPanelView* m_fullScreenPanel = nullptr;
    std::unique_ptr<NoteRecordingSection> m_section;
    std::unique_ptr<RecordingWidgetView> m_recordingWidget;
    NoteRecordingSectionWidget* m_sectionWidget = nullptr;
    QPointer<TrimRecordingDialog> m_trimDialog;
    QPointer<QMessageBox> m_restoreConfirmation;
    QPointer<NoteHistoryDialog> m_history;
    std::unique_ptr<NoteHistorySheet> m_historySheet;
    QList<std::function<void()>> m_refreshers;
    bool m_appeared = false;
};

} // namespace corvane
