/*
 * Lays out the page of one note: header, tabs and tools, content, live transcript, recording
 * section, chat and dialogs. User input calls into the NoteDetailView, which holds the page's
 * state; its signals run the refresh methods, and these bring the widgets into line with what the
 * view then reports. The editor exchanges text with the view as snapshots numbered within a
 * session. Overlays such as the chat bar and the drop zone lie outside the layouts and are placed
 * by hand. The view is made before the widgets that call into it and has to outlive them, which
 * sets the order of the destructor.
 */
#include "app/ui/note/NoteDetailScreen.h"
#include "app/look/WorkspaceStyle.h"

#include "app/editor/WebViewPool.h"
#include "app/look/IconRegistry.h"
#include "app/models/RecordingModel.h"
#include "app/ui/chat/ChatFadeCover.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/note/AISuggestionBannerView.h"
#include "app/ui/note/NoteHeaderWidgets.h"
#include "app/ui/note/NoteHistoryDialog.h"
#include "app/ui/note/NoteHistorySheet.h"
#include "app/ui/note/NotePanel.h"
#include "app/ui/note/NoteRecordingSection.h"
#include "app/ui/note/NoteRecordingSectionWidget.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/note/RecordingWidgetView.h"
#include "app/ui/note/SummaryTabView.h"
#include "app/ui/note/TrimRecordingDialog.h"
#include "app/ui/note/TrimRecordingSheet.h"
#include "app/ui/note/YouTubeTranscriptView.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/WindowColour.h"
#include "app/ui/shell/WindowRegions.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "app/ui/transcriptions/TranscriptionListView.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/sync/SyncTarget.h"
#include "core/util/Localized.h"
#include "core/views/YouTubeNote.h"
#include "platform/desktop/DesktopAccessibility.h"
#include "platform/desktop/DesktopAnimations.h"
#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeTranscriptPanel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

// The least height the note's content keeps when the screen is short: two lines.
constexpr int kContentMinimumHeight = 48;

// Shows what others wrote (a synced summary, a transcript) and loads
// nothing for it: no local file or remote image an address in the text
// names.
class ReaderBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override
    {
        Q_UNUSED(type);
        Q_UNUSED(name);
        return {};
    }
};

QTextBrowser* reader(QWidget* parent)
{
    auto* b = new ReaderBrowser(parent);
    b->setFrameShape(QFrame::NoFrame);
    // A clicked link only emits a signal, so the text shown is not replaced by the page the link
    // names.
    b->setOpenLinks(false);
    b->setFont(uiFont(13));
    b->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; padding: 16px 24px 0px 24px; }"));
    return b;
}

// Deletes the widgets at once, so a rebuild can reuse their object names without finding the old
// ones. A spacer has no widget, and deleting null does nothing. Widgets inside a nested layout
// would stay behind, so this suits flat rows.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The drop zone: a dashed rounded frame over an almost opaque fill.
class DropZone : public QWidget {
public:
    explicit DropZone(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("note.dropZone"));
        // The zone only paints. It takes no mouse events and accepts no drops, so a file dropped
        // over it goes to the screen, its parent.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* l = new QVBoxLayout(this);
        l->setAlignment(Qt::AlignCenter);
        l->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(IconRegistry::pixmap(
            QStringLiteral("waveform.badge.plus"), toneColor(WorkspaceIconTone::teal, currentColorScheme()), 40));
        icon->setAlignment(Qt::AlignCenter);
        l->addWidget(icon);
        auto* text = plainTextLabel(
            localized("Drop audio file to import"), 15, QFont::DemiBold, primaryLabel(currentColorScheme()), this);
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(20, 20, -20, -20);
        p.fillRect(rect(), withOpacity(NotePanelLook::forScheme(currentColorScheme()).fill, 0.92));
        QPen pen(withOpacity(primaryLabel(currentColorScheme()), 0.35), 2);
        // Dash lengths count in pen widths: with a pen 2 wide, 4 gives dashes and gaps of 8
        // pixels. The flat cap keeps the dashes from growing into the gaps, as Qt's default square
        // cap would.
        pen.setDashPattern({ 4, 4 });
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawRoundedRect(r, 12, 12);
    }
};

// Dims the screen behind the expanded chat, fading in and out; a click
// collapses it.
class ChatScrim : public QWidget {
public:
    ChatScrim(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("note.chatScrim"));
        m_fade.setDuration(250);
        QObject::connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toReal();
            update();
        });
        // The widget is hidden only after a fade-out has run to its end; hiding it earlier would
        // cut the fade off. A finished fade-in leaves it visible.
        QObject::connect(&m_fade, &QVariantAnimation::finished, this, [this] {
            if (!m_shown)
                hide();
        });
    }

    // A repeated value is ignored, so refreshes may call this freely without restarting the fade.
    void setShown(bool shown)
    {
        if (shown == m_shown)
            return;
        m_shown = shown;
        if (shown)
            show();
        m_fade.stop();
        // Starts from the opacity reached so far, not from 0 or 1. A scrim dismissed when it is
        // 0.6 of the way in fades from 0.6 to 0 without a jump.
        m_fade.setStartValue(m_opacity);
        m_fade.setEndValue(shown ? 1.0 : 0.0);
        m_fade.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // At full opacity the black covers a quarter: 0.25 * 1.0; halfway through the fade it is
        // 0.125.
        p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(0.25 * m_opacity)));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    QVariantAnimation m_fade;
    bool m_shown = false;
    qreal m_opacity = 0;
};

// The live transcript's look: the theme's colours, the bundled symbols, and
// the desktop's motion, contrast and text size.
RealtimeStyle noteScreenRealtimeStyle()
{
    // The colours, motion, contrast and text scale are read once per call, so the result is a
    // snapshot. Panels already made keep their old look until they are given a new style, as the
    // theme handler in makeLivePanels() does.
    const ColorScheme scheme = currentColorScheme();
    RealtimeStyle style;
    style.primary = primaryLabel(scheme);
    style.secondary = secondaryLabel(scheme);
    style.accent = Theme::shared().accentColor();
    style.tint = style.accent;
    style.green = successGreen();
    style.controlBackground = scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    // The symbol is drawn when the panel asks for it, at the pixel ratio the application has at
    // that moment.
    style.symbol = [](const QString& name, const QColor& color, int size) {
        return IconRegistry::pixmap(name, color, size, qApp->devicePixelRatio());
    };
    style.reduceMotion = DesktopAnimations::portal().reduceMotion();
    DesktopAccessibility& accessibility = DesktopAccessibility::portal();
    style.contrast = accessibility.increasedContrast() ? RealtimeContrast::increased : RealtimeContrast::standard;
    style.textScale = accessibility.textScale();
    return style;
}

} // namespace

RealtimeStyle NoteDetailScreen::liveTranscriptStyle() { return noteScreenRealtimeStyle(); }

// --- Plain editor ---

PlainNoteEditor::PlainNoteEditor(NoteDetailView& screen, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_screen(screen)
{
    setObjectName(QStringLiteral("note.editor"));
    setFrameShape(QFrame::NoFrame);
    setFont(uiFont(14));
    setPlaceholderText(localized("note-detail.type_for_commands", "Start writing…"));
    setAccessibleName(localized("Note Text"));
    FocusRing::attach(this, 8);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding: 12px 16px; }"));
    m_applying = true;
    setPlainText(screen.markdownContent());
    m_applying = false;
    // The text is already in the widget when the editor registers and its session is announced, so
    // a snapshot requested from then on holds the note's content.
    screen.setEditor(this);
    screen.editorSessionActivated(m_session);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Text put in by the screen also fires textChanged. The flag keeps it from being reported
        // back as the user's typing and from raising the revision.
        if (m_applying)
            return;
        // The number grows before the change is sent, so of two snapshots of one session the later
        // one carries the higher revision.
        ++m_revision;
        m_screen.editorUserChange({ m_session, m_revision, toPlainText() });
    });
    connect(&screen, &NoteDetailView::markdownContentChanged, this, [this] {
        // Text the user typed comes back from the view unchanged and stops here. Setting it again
        // would move the cursor to the start and clear the undo history.
        if (toPlainText() == m_screen.markdownContent())
            return;
        m_applying = true;
        setPlainText(m_screen.markdownContent());
        m_applying = false;
    });
    // Typing is locked while the notes are being enhanced and released by the next toolbar change
    // after that ends.
    connect(&screen, &NoteDetailView::toolbarChanged, this, [this] { setReadOnly(m_screen.isEnhancingNotes()); });
}

// The view forgets the editor first, so it cannot ask a half-destroyed widget for text. The
// session is then announced as retiring, and its last text follows; this works because the base
// class, which holds the text, is destroyed only after this body. The view must still be alive.
PlainNoteEditor::~PlainNoteEditor()
{
    m_screen.setEditor(nullptr);
    m_screen.editorSessionRetiring(m_session);
    m_screen.editorFinalSnapshot(m_session, EditorSnapshot { m_session, m_revision, toPlainText() });
}

// Reads the widget directly, so the answer includes the latest keystroke and is never empty, even
// for an empty note.
std::optional<EditorSnapshot> PlainNoteEditor::latestSnapshot() const
{
    return EditorSnapshot { m_session, m_revision, toPlainText() };
}

// Marks all matches at once and selects the first, or the last when going backwards. An empty
// query skips the search and so clears earlier marks.
void PlainNoteEditor::search(const QString& query, bool backwards)
{
    QList<QTextEdit::ExtraSelection> found;
    if (!query.isEmpty()) {
        QTextCursor cursor(document());
        QTextCharFormat mark;
        mark.setBackground(QColor(255, 214, 10, 140));
        while (true) {
            // Each search begins where the previous match ended, so matches do not overlap: "ana"
            // is found once in "banana". A null cursor means that there are no more.
            cursor = document()->find(query, cursor);
            if (cursor.isNull())
                break;
            found.append({ cursor, mark });
        }
        if (!found.isEmpty())
            setTextCursor(backwards ? found.last().cursor : found.first().cursor);
    }
    setExtraSelections(found);
}

void PlainNoteEditor::fetchAuthoritativeSnapshot(
    const QString&, std::function<void(std::optional<EditorSnapshot>)> answer)
{
    // The page answers later; so does this editor.
    QPointer<PlainNoteEditor> self(this);
    // The answer comes from the event loop, after this call has returned. If the editor is
    // destroyed before that, the answer function is not called at all.
    QTimer::singleShot(0, this, [self, answer] {
        if (self)
            answer(self->latestSnapshot());
    });
}

// Gives text written by the screen a revision of its own without touching the widget. Edits typed
// later get higher numbers and so count as newer.
std::optional<EditorSnapshot> PlainNoteEditor::recordParentSnapshot(const QString& markdown)
{
    ++m_revision;
    return EditorSnapshot { m_session, m_revision, markdown };
}

// --- Screen ---

QColor NoteDetailScreen::background(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.075f, 0.08f, 0.09f)
                                       : QColor::fromRgbF(0.96f, 0.965f, 0.975f);
}

NoteDetailScreen::NoteDetailScreen(NoteScreenServices services, std::shared_ptr<Note> note, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("note.screen"));
    setAcceptDrops(true);
    // The view is made first because nearly everything below takes its services or its note from
    // it.
    m_view = std::make_unique<NoteDetailView>(services, note);
    const NoteOrganisationServices organisation = m_view->services().organisation;
    // The sync callback holds its own copies of the services and the note, so it does not depend
    // on this screen.
    m_header = std::make_unique<NoteHeaderView>(organisation, note, NoteContentMode::notes,
        [organisation, note] { organisation.syncNow(*organisation.context, syncTarget(*note)); });
    // The mode is read after appear(), so the header starts on the tab the view has then. None of
    // the view's signals are connected to this screen yet; the two refreshes at the end of the
    // constructor catch up.
    m_view->appear();
    m_header->setContentMode(m_view->contentMode());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 0);
    root->setSpacing(0);

    auto* panel = new NotePanel(20, this);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    // The note's own regions for F6: its title, tabs and tools; its content;
    // its chat.
    WindowRegions::mark(panel);
    m_headerWidget = new NoteHeaderWidget(*m_header, panel);
    auto* headerPad = new QVBoxLayout;
    headerPad->setContentsMargins(24, 20, 24, 20);
    headerPad->addWidget(m_headerWidget);
    pl->addLayout(headerPad);
    auto* row = new QWidget(panel);
    row->setObjectName(QStringLiteral("note.tabRow"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(24, 0, 24, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    QWidget* tabs = makeTabRow();
    // Page 0 is the toolbar and page 1 the search bar; the searchChanged handler below relies on
    // this order.
    m_toolArea = new QStackedWidget(row);
    m_toolArea->addWidget(makeToolbar());
    m_toolArea->addWidget(makeSearchBar());
    grid->addWidget(tabs, 0, 0, Qt::AlignLeft);
    // The empty middle column takes the spare width, which keeps the tabs at the left and the
    // tools at the right.
    grid->setColumnStretch(1, 1);
    grid->addWidget(m_toolArea, 0, 2, Qt::AlignRight);
    // Lets eventFilter() watch the row's size and move the tools to a second line.
    row->installEventFilter(this);
    pl->addWidget(row);
    m_banner = makeBanner();
    pl->addWidget(m_banner);
    root->addWidget(panel);
    root->addSpacing(12);

    // Content: the editor stays loaded under the other tabs.
    auto* surface = new WorkspaceSurface(22, this);
    surface->setObjectName(QStringLiteral("note.content"));
    WindowRegions::mark(surface);
    // The content scrolls within whatever height is left: where the window
    // is short, it gives way before the cards around it (the live
    // transcript keeps its compact height), down to a few lines.
    surface->setMinimumHeight(kContentMinimumHeight);
    // The editor's and the summary's pages show the surface's own colour.
    keepWindowColour(surface, [](ColorScheme scheme) { return WorkspaceSurfaceLook::forScheme(scheme).fill; });
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(0, 0, 0, 0);
    surfaceLayout->setSpacing(0);
    m_content = new QStackedLayout;
    // Stacking all layers keeps both present instead of hiding the one that is not current.
    // refreshContent() then hides the editor's layer itself when another tab is open.
    m_content->setStackingMode(QStackedLayout::StackAll);
    surfaceLayout->addLayout(m_content, 1);
    // Kept clear under the floating chat bar.
    m_clearance = new QWidget(surface);
    m_clearance->setObjectName(QStringLiteral("note.chatClearance"));
    m_clearance->setAttribute(Qt::WA_TransparentForMouseEvents);
    surfaceLayout->addWidget(m_clearance);
    m_editorPad = new QWidget(surface);
    auto* el = new QVBoxLayout(m_editorPad);
    // Clear of the surface's rounded corners, which the page's square edge
    // would otherwise cover.
    el->setContentsMargins(8, 6, 8, 6);
    // Exactly one of the two editors is made for the life of the screen. m_editorWidget points at
    // whichever it is, so the code for focus, clicks and deletion need not tell them apart.
    if (webEditorAvailable(m_view->services().editorPool)) {
        m_webEditor = new NoteWebEditor(*m_view, *m_view->services().editorPool, m_editorPad);
        m_editorWidget = m_webEditor;
    } else {
        m_plainEditor = new PlainNoteEditor(*m_view, m_editorPad);
        m_editorWidget = m_plainEditor;
    }
    // Tab indents in the editor; Ctrl+Tab leaves it.
    WindowRegions::keepsTab(m_editorWidget);
    el->addWidget(m_editorWidget);
    m_content->addWidget(m_editorPad);
    m_tabLayer = new QStackedWidget(surface);
    // The page for the Notes tab: it is empty and lets the mouse through, so nothing of the tab
    // layer gets in the way of the editor.
    m_clearLayer = new QWidget(m_tabLayer);
    m_clearLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tabLayer->addWidget(m_clearLayer);
    m_transcript = reader(m_tabLayer);
    m_transcript->setObjectName(QStringLiteral("note.transcript"));
    m_tabLayer->addWidget(m_transcript);
    // The summary page is made here, while the YouTube and list pages wait until refreshContent()
    // first needs them.
    m_summary = new SummaryTabView(
        m_view->note(), m_view->services().organisation.context, m_view->services().summaryTab, m_tabLayer);
    m_tabLayer->addWidget(m_summary);
    m_placeholderLayer = new QWidget(m_tabLayer);
    {
        auto* l = new QVBoxLayout(m_placeholderLayer);
        l->setAlignment(Qt::AlignCenter);
        l->setSpacing(16);
        auto* wave = new QLabel(m_placeholderLayer);
        wave->setPixmap(IconRegistry::pixmap(
            QStringLiteral("waveform"), toneColor(WorkspaceIconTone::rose, currentColorScheme()), 48));
        wave->setAlignment(Qt::AlignCenter);
        l->addWidget(wave);
        auto* t = plainTextLabel(localized("Recording in progress..."), 16, QFont::Medium,
            secondaryLabel(currentColorScheme()), m_placeholderLayer);
        t->setAlignment(Qt::AlignCenter);
        l->addWidget(t);
        auto* m = plainTextLabel(localized("Transcription will appear when recording is complete"), 13, QFont::Normal,
            withOpacity(secondaryLabel(currentColorScheme()), 0.7), m_placeholderLayer);
        m->setAlignment(Qt::AlignCenter);
        l->addWidget(m);
    }
    m_tabLayer->addWidget(m_placeholderLayer);
    m_content->addWidget(m_tabLayer);
    auto* contentPad = new QVBoxLayout;
    contentPad->setContentsMargins(0, 0, 0, 12);
    contentPad->addWidget(surface);
    root->addLayout(contentPad, 1);

    // The live transcript card below the content, shown while the note is
    // recorded with live transcription and another tab than Transcription
    // is open.
    m_livePanel = new QWidget(this);
    m_livePanel->setObjectName(QStringLiteral("note.livePanel"));
    {
        auto* l = new QVBoxLayout(m_livePanel);
        l->setContentsMargins(0, 0, 0, 12);
    }
    root->addWidget(m_livePanel);
    // Runs once the tab layer and the live panel exist, since it puts a transcript into each.
    makeLivePanels();

    // The recording section: record bar, chips and import.
    const NoteScreenServices& resolved = m_view->services();
    m_section = std::make_unique<NoteRecordingSection>(note, *resolved.organisation.context, resolved.recordingSection);
    // A trim or restore request does not open a dialog directly. It sets the recording on the
    // view, and recordingSheetsChanged then leads to refreshRecordingSheets(), which opens it.
    m_section->onTrim = [this](const std::shared_ptr<NoteRecording>& r) { m_view->setTrimSheetRecording(r); };
    m_section->onRestore = [this](const std::shared_ptr<NoteRecording>& r) { m_view->setRestoreConfirmRecording(r); };
    // The record bar's two callbacks keep this plain pointer, so the section has to outlive the
    // record bar's use of them.
    NoteRecordingSection* section = m_section.get();
    m_recordingWidget = std::make_unique<RecordingWidgetView>(
        note, resolved.recordingSource, *resolved.transcriptionSettings, [section] { section->startNoteRecording(); },
        [section] { section->stopNoteRecording(); });
    m_sectionWidget = new NoteRecordingSectionWidget(*m_section, *m_recordingWidget, resolved.chipServices, this);
    root->addWidget(m_sectionWidget);
    root->addSpacing(12);

    // The scrim, the full-screen chat and the drop zone are children of the screen but are in no
    // layout; placeOverlays() gives them their size and stacking order.
    m_scrim = new ChatScrim([this] { m_view->setChatExpanded(false); }, this);
    m_scrim->hide();
    // The full-screen chat's place; its panel is made while it is on.
    m_fullScreenChat = new QWidget(this);
    m_fullScreenChat->setObjectName(QStringLiteral("note.fullScreenChat"));
    WindowRegions::mark(m_fullScreenChat);
    // A layout constructed with a widget installs itself there, so the result need not be kept; it
    // is reached through layout() afterwards.
    new QVBoxLayout(m_fullScreenChat);
    m_fullScreenChat->layout()->setContentsMargins(0, 0, 0, 0);
    m_fullScreenChat->hide();

    m_dropZone = new DropZone(this);
    m_dropZone->hide();

    connect(m_view.get(), &NoteDetailView::contentModeChanged, this, &NoteDetailScreen::refreshContent);
    connect(m_view.get(), &NoteDetailView::noteChanged, this, &NoteDetailScreen::refreshContent);
    connect(m_view.get(), &NoteDetailView::toolbarChanged, this, [this] {
        for (const auto& refresh : m_refreshers)
            refresh();
    });
    connect(m_view.get(), &NoteDetailView::searchChanged, this, [this] {
        m_toolArea->setCurrentIndex(m_view->isSearching() ? 1 : 0);
        // Text the user typed is in the field already and is left alone, which keeps the cursor in
        // place. Only a change from elsewhere, such as the clear button, is written back.
        if (m_searchField->text() != m_view->searchText())
            m_searchField->setText(m_view->searchText());
        // Focus is given from the event loop, once the switch to the search page is complete. The
        // field is the timer's context, so nothing runs if it is gone by then.
        if (m_view->isSearching())
            QTimer::singleShot(0, m_searchField, [field = m_searchField] { field->setFocus(); });
    });
    connect(m_view.get(), &NoteDetailView::historyPresentedChanged, this, &NoteDetailScreen::refreshHistory);
    connect(m_view.get(), &NoteDetailView::chatChanged, this, &NoteDetailScreen::refreshChat);
    connect(m_view.get(), &NoteDetailView::noteChanged, this, &NoteDetailScreen::refreshChat);
    connect(m_view.get(), &NoteDetailView::recordingSheetsChanged, this, &NoteDetailScreen::refreshRecordingSheets);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The floating recording widget follows the application's activity; the
    // recording's own state tells when it ends.
    connect(qApp, &QGuiApplication::applicationStateChanged, m_view.get(),
        [view = m_view.get()](Qt::ApplicationState state) { view->setAppActive(state == Qt::ApplicationActive); });
    // The queued connection lets the call that emitted the signal finish first, so the view reads
    // the recording's state after the change and not before it.
    if (RecordingModel* recording = resolved.recordingSource.recording)
        connect(recording, &RecordingModel::willChange, m_view.get(), &NoteDetailView::recordingStateChanged,
            Qt::QueuedConnection);
    // The signals connected above report later changes only, so the first state is drawn by hand.
    refreshContent();
    refreshChat();
}

NoteDetailScreen::~NoteDetailScreen()
{
    // The editor hands its last text to the view before the view goes. The
    // note that changes with it must not rebuild this screen's widgets: made
    // while the window was torn down, a new one broke its focus chain and the
    // application crashed before the text was saved.
    {
        const QSignalBlocker quiet(m_view.get());
        m_view->disappear();
    }
    // Dialogs that are open work on the view and on the history sheet, so they go before both. A
    // pointer that is null is deleted without effect.
    delete m_history;
    delete m_trimDialog;
    delete m_restoreConfirmation;
    // The strip draws from the section and the record bar's models.
    delete m_sectionWidget;
    m_sectionWidget = nullptr;
    // Deleting the plain editor sends its last snapshot to the view, which therefore has to exist
    // still.
    delete m_editorWidget;
    m_editorWidget = nullptr;
    m_webEditor = nullptr;
    m_plainEditor = nullptr;
    // Every widget calls into the view models, and hiding or deleting one
    // still runs handlers (a focused title field reports its focus out): all
    // go while the models they call are alive. What the models do as they go
    // after them (the header saves a pending title) must not reach this
    // screen's refreshes of widgets that are gone.
    m_view->disconnect(this);
    // Looks for a child anew after each deletion instead of walking a stored list, because
    // deleting one widget may take others with it and leave the list pointing at them.
    while (QWidget* child = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

// Asked once, while the screen is built. Without a pool, or with missing page files, the screen
// uses the plain text editor instead.
bool NoteDetailScreen::webEditorAvailable(WebViewPool* pool)
{
    // A pool that stood down after failed pages would only lend blank ones.
    return pool && EditorWebView::bundleExists() && pool->consecutiveFailures() < WebViewPool::standDownThreshold;
}

QWidget* NoteDetailScreen::makeTabRow()
{
    auto* holder = new QWidget(this);
    auto* hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    auto rebuild = [this, holder, hl] {
        // A tab's selection and bold label are fixed when it is made, so a change of mode or note
        // replaces the whole row. The old container goes at once, which leaves a single widget
        // named "note.tabs" for the lookups elsewhere.
        clearLayout(hl);
        auto* fit = new FirstFitContainer(holder);
        fit->setObjectName(QStringLiteral("note.tabs"));
        // Builds the same tabs three ways, from wide to narrow: 0 with symbol and title, 1 with
        // the title only, 2 with the symbol only. The container shows one of these candidates.
        for (int variant = 0; variant < 3; ++variant) {
            auto* candidate = new QWidget;
            auto* cl = new QHBoxLayout(candidate);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->setSpacing(4);
            for (NoteContentMode mode : m_view->availableContentModes()) {
                auto* tab = new WorkspaceCapsuleButton(
                    NoteDetailView::title(mode), false, mode == m_view->contentMode(), true, candidate);
                tab->setObjectName(NoteDetailView::accessibilityIdentifier(mode));
                tab->setSymbol(
                    NoteDetailView::symbol(mode), 11, toneColor(NoteDetailView::tone(mode), currentColorScheme()));
                tab->setShowsSymbol(variant != 1);
                tab->setShowsTitle(variant != 2);
                tab->setBoldLabel(mode == m_view->contentMode());
                // The symbol-only variant has no visible title, so the tooltip and the accessible
                // name carry it; they are set on the others too.
                tab->setToolTip(NoteDetailView::title(mode));
                tab->setAccessibleName(NoteDetailView::title(mode));
                connect(tab, &QAbstractButton::clicked, this, [this, mode] { m_view->switchContentMode(mode); });
                cl->addWidget(tab);
            }
            fit->addCandidate(candidate);
        }
        hl->addWidget(fit);
    };
    rebuild();
    // The holder is the context object, so these connections end with it and the function cannot
    // run on a deleted layout.
    connect(m_view.get(), &NoteDetailView::contentModeChanged, holder, rebuild);
    connect(m_view.get(), &NoteDetailView::noteChanged, holder, rebuild);
    return holder;
}

QWidget* NoteDetailScreen::makeToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("note.toolbar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto rebuild = [this, bar, l] {
        clearLayout(l);
        // The view decides which buttons there are and their state; this code only draws them.
        // Buttons are made anew on each run instead of being updated.
        for (const auto& spec : m_view->toolbar(currentColorScheme())) {
            auto* button = new GlassButton(GlassButtonKind::toolbar, spec.symbol, bar);
            button->setObjectName(QStringLiteral("note.toolbar.") + spec.id);
            button->setSymbolSize(spec.id == QStringLiteral("search") ? 14 : 13);
            button->setHelp(spec.help);
            button->setAccessibleName(spec.label);
            button->setEnabled(spec.enabled);
            if (spec.color)
                button->setSymbolColor(spec.color);
            // Comes after the button got its own symbol and replaces it for as long as the action
            // is running.
            if (spec.busy)
                button->setSymbol(QStringLiteral("arrow.clockwise"));
            // Copied because the handler outlives the loop's spec. An id that none of the branches
            // below knows makes a button that does nothing.
            const QString id = spec.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                if (id == u"enhance")
                    m_view->enhanceNotes();
                else if (id == u"history")
                    m_view->openHistory();
                else if (id == u"copy")
                    m_view->copyShownContent();
                else if (id == u"readAloud")
                    m_view->toggleReadAloud();
                else if (id == u"search")
                    m_view->openSearch();
            });
            l->addWidget(button);
        }
    };
    rebuild();
    // Functions in this list run on toolbarChanged. A change of tab does not go through the list,
    // hence the separate connection that follows.
    m_refreshers << rebuild;
    connect(m_view.get(), &NoteDetailView::contentModeChanged, bar, rebuild);
    return bar;
}

QWidget* NoteDetailScreen::makeSearchBar()
{
    auto* bar = new NotePanel(20, this);
    bar->setObjectName(QStringLiteral("note.searchBar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(10, 6, 10, 6);
    l->setSpacing(6);
    auto* icon = new QLabel(bar);
    icon->setPixmap(IconRegistry::pixmap(QStringLiteral("magnifyingglass"), secondaryLabel(currentColorScheme()), 12));
    l->addWidget(icon);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("note.searchField"));
    m_searchField->setFrame(false);
    m_searchField->setFont(uiFont(13));
    m_searchField->setFixedWidth(150);
    m_searchField->setPlaceholderText(localized("note-detail.search_in_note", "Search in note"));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Typed text goes straight to the view. Its searchChanged signal then updates the clear button
    // here and the field in the constructor's handler.
    connect(m_searchField, &QLineEdit::textChanged, m_view.get(), &NoteDetailView::setSearchText);
    l->addWidget(m_searchField);
    auto* clear = new QToolButton(bar);
    clear->setObjectName(QStringLiteral("note.searchClear"));
    clear->setAutoRaise(true);
    clear->setIcon(IconRegistry::icon(QStringLiteral("xmark.circle.fill"), secondaryLabel(currentColorScheme())));
    clear->setIconSize(QSize(12, 12));
    clear->setAccessibleName(localized("Clear search"));
    // Empties the text in the view, not in the field; the field follows through searchChanged.
    connect(clear, &QToolButton::clicked, this, [this] { m_view->setSearchText(QString()); });
    l->addWidget(clear);
    auto* done = new QPushButton(localized("Done"), bar);
    done->setObjectName(QStringLiteral("note.searchDone"));
    done->setFlat(true);
    done->setFont(uiFont(12, QFont::Medium));
    connect(done, &QPushButton::clicked, m_view.get(), &NoteDetailView::finishSearch);
    l->addWidget(done);
    connect(m_view.get(), &NoteDetailView::searchChanged, clear,
        [this, clear] { clear->setVisible(!m_view->searchText().isEmpty()); });
    // The signal has not fired yet, so the state for an empty search is set by hand.
    clear->setVisible(false);
    return bar;
}

QWidget* NoteDetailScreen::makeBanner()
{
    auto* banner = new QWidget(this);
    auto* outer = new QVBoxLayout(banner);
    outer->setContentsMargins(24, 0, 24, 12);
    // The banner's callbacks check this guarded pointer, which turns null when the view is
    // destroyed, so a late click has no effect.
    QPointer<NoteDetailView> view(m_view.get());
    outer->addWidget(new AISuggestionBannerView(
        m_view->note()->id(),
        [view] {
            if (view)
                view->switchContentMode(NoteContentMode::summary);
        },
        [view] {
            if (view)
                view->dismissAISuggestion();
        },
        m_view->services().organisation.clock, nullptr, banner));
    return banner;
}

QString NoteDetailScreen::contentName() const
{
    switch (m_view->contentMode()) {
    case NoteContentMode::notes:
        return QStringLiteral("notes");
    case NoteContentMode::summary:
        return QStringLiteral("summary");
    // Transcription leaves the switch and gets a name made of two parts, such as
    // "transcription.live".
    case NoteContentMode::transcription:
        break;
    }
    // Indexed by the numeric value of the enumerator, so the order must match the enum. A new kind
    // of content needs its name at the same position, or the lookup names the wrong one or reads
    // past the end.
    static const char* const kinds[] = { "live", "recordingPlaceholder", "youTube", "youTubePlain", "list" };
    return QStringLiteral("transcription.") + QLatin1String(kinds[int(m_view->transcriptionContent())]);
}

// Gives the index of the tab variant on show, 0 to 2 in the order makeTabRow() adds them, or -1
// when there is no tab container.
int NoteDetailScreen::tabArrangement() const
{
    auto* fit = findChild<FirstFitContainer*>(QStringLiteral("note.tabs"));
    return fit ? fit->currentIndex() : -1;
}

QList<QAbstractButton*> NoteDetailScreen::tabButtons() const
{
    QList<QAbstractButton*> out;
    auto* fit = findChild<FirstFitContainer*>(QStringLiteral("note.tabs"));
    // Looks only inside the candidate on show: the other two variants hold buttons with the same
    // object names, and including them would list each tab three times.
    if (fit && fit->currentCandidate())
        for (auto* b : fit->currentCandidate()->findChildren<WorkspaceCapsuleButton*>())
            out << b;
    return out;
}

// Null when the toolbar has no button with this id. The toolbar is rebuilt on changes, so fetch
// the button again instead of keeping it.
QAbstractButton* NoteDetailScreen::toolbarButton(const QString& id) const
{
    return findChild<QAbstractButton*>(QStringLiteral("note.toolbar.") + id);
}

// Brings the header, editor, tab page, banner, live card and recording section in line with the
// view's mode. It can be called at any time once the constructor has made these widgets, and
// calling it twice gives the same result.
void NoteDetailScreen::refreshContent()
{
    const NoteContentMode mode = m_view->contentMode();
    m_header->setContentMode(mode);
    const bool notes = mode == NoteContentMode::notes;
    // Off the Notes tab the editor stays loaded but is neither drawn, nor
    // clicked, nor offered to accessibility: a hidden widget is none of them,
    // and hiding keeps its page and session.
    m_editorWidget->setAttribute(Qt::WA_TransparentForMouseEvents, !notes);
    m_editorWidget->setFocusPolicy(notes ? Qt::StrongFocus : Qt::NoFocus);
    const Note& note = *m_view->note();
    // Stays the choice for the Notes tab; the branches below replace it for the other two.
    QWidget* page = m_clearLayer;
    if (mode == NoteContentMode::summary) {
        page = m_summary;
    } else if (mode == NoteContentMode::transcription) {
        switch (m_view->transcriptionContent()) {
        case NoteDetailView::TranscriptionContent::live:
            // There is no live layer when the services came without a realtime presentation; the
            // recording placeholder then takes its place.
            page = m_liveLayer ? m_liveLayer : m_placeholderLayer;
            break;
        case NoteDetailView::TranscriptionContent::recordingPlaceholder:
            page = m_placeholderLayer;
            break;
        case NoteDetailView::TranscriptionContent::youTube:
            // Made on the first visit and reused after that, so returning to the tab finds the
            // same widget.
            if (!m_youTube) {
                m_youTube = new YouTubeTranscriptView(YouTubeNote::youTubeTranscriptText(note).value_or(QString()),
                    YouTubeNote::resolvedYouTubeVideoId(note).value_or(QString()), m_tabLayer);
                m_tabLayer->addWidget(m_youTube);
            }
            page = m_youTube;
            break;
        case NoteDetailView::TranscriptionContent::youTubePlain:
            // Set as plain text, so anything in the transcript that looks like HTML appears as
            // typed. It is filled again on each refresh and so follows the note.
            m_transcript->setPlainText(YouTubeNote::youTubeTranscriptText(note).value_or(QString()));
            page = m_transcript;
            break;
        case NoteDetailView::TranscriptionContent::list:
            if (!m_transcriptList) {
                // One list for the screen's note; it follows the note itself.
                m_transcriptListPad = new QWidget(m_tabLayer);
                auto* pad = new QVBoxLayout(m_transcriptListPad);
                pad->setContentsMargins(24, 16, 24, 0);
                m_transcriptList = new TranscriptionListView(m_view->note(), m_transcriptListPad);
                pad->addWidget(m_transcriptList);
                m_tabLayer->addWidget(m_transcriptListPad);
            }
            page = m_transcriptListPad;
            break;
        }
    }
    m_tabLayer->setCurrentWidget(page);
    m_tabLayer->setAttribute(Qt::WA_TransparentForMouseEvents, notes);
    // Index 0 is the editor's layer and 1 the tab layer, in the order the constructor added them.
    m_content->setCurrentIndex(notes ? 0 : 1);
    // Needed besides the index, because a layout that stacks all its layers does not hide the
    // lower one.
    m_editorPad->setVisible(notes);
    m_section->setContentMode(mode);
    m_banner->setVisible(m_view->shouldShowAISuggestion());
    // The card needs both a panel, which is missing without a realtime presentation, and the
    // view's consent.
    m_livePanel->setVisible(m_liveBelow && m_view->showsLivePanelBelow());
    // Comes last because the live card decides where the free space for the chat bar goes.
    placeChatClearance();
}

// Gives the space under the floating chat bar to one of two places. With a clearance of 80 and the
// live card on show, the content keeps 0 and the card 80; without the card, the content keeps 80
// and the card's spacer is 0 and hidden.
void NoteDetailScreen::placeChatClearance()
{
    const int clearance = m_view->floatingChatClearance();
    const bool belowLiveCard = m_liveBelow && m_view->showsLivePanelBelow();
    m_clearance->setFixedHeight(belowLiveCard ? 0 : clearance);
    if (m_liveClearance) {
        m_liveClearance->setFixedHeight(belowLiveCard ? clearance : 0);
        m_liveClearance->setVisible(belowLiveCard && clearance > 0);
    }
}

void NoteDetailScreen::makeLivePanels()
{
    // Without a presentation nothing is made here, and the other methods test the live pointers
    // for null before they use them.
    RealtimePresentation* presentation = m_view->services().realtimePresentation;
    if (!presentation)
        return;
    const RealtimeStyle style = noteScreenRealtimeStyle();
    // The card under the content and the one on the Transcription tab are two widgets fed by the
    // same presentation, as a widget can have only one parent at a time.
    m_liveBelow = new RealtimeTranscriptPanel(*presentation, false, true, style, m_livePanel);
    m_livePanel->layout()->addWidget(m_liveBelow);
    // While the card shows, it is what lies under the floating chat bar: the
    // bar's clearance moves below it, so its newest line and hints stay clear.
    m_liveClearance = new QWidget(m_livePanel);
    m_liveClearance->setObjectName(QStringLiteral("note.liveChatClearance"));
    m_liveClearance->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_liveClearance->setFixedHeight(0);
    m_liveClearance->hide();
    m_livePanel->layout()->setSpacing(0);
    m_livePanel->layout()->addWidget(m_liveClearance);
    // On the Transcription tab the card heads a padded column.
    m_liveLayer = new QWidget(m_tabLayer);
    m_liveLayer->setObjectName(QStringLiteral("note.liveTranscription"));
    auto* column = new QVBoxLayout(m_liveLayer);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    m_liveOnTab = new RealtimeTranscriptPanel(*presentation, false, true, style, m_liveLayer);
    column->addWidget(m_liveOnTab);
    // Takes the height left over, which keeps the card at the top of the column.
    column->addStretch(1);
    m_tabLayer->addWidget(m_liveLayer);
    // Remembers what was last shown. The handler below compares with it, so a signal that leaves
    // the visibility as it was does not rebuild the content.
    m_liveShown = m_view->services().isLivePresentationVisible();
    // Whether the live transcript shows decides the page and the card.
    connect(presentation, &RealtimePresentation::isActiveChanged, this, [this] {
        const bool shown = m_view->services().isLivePresentationVisible();
        if (shown == m_liveShown)
            return;
        m_liveShown = shown;
        refreshContent();
    });
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        // The style is a snapshot, so a theme change has to build a new one and hand it to both
        // panels.
        const RealtimeStyle restyled = noteScreenRealtimeStyle();
        m_liveBelow->setStyle(restyled);
        m_liveOnTab->setStyle(restyled);
    });
}

// Collects what the chat bar and the full-screen chat need, so both work with the same services.
ChatSurfaceServices NoteDetailScreen::chatServices() const
{
    const NoteScreenServices& services = m_view->services();
    ChatSurfaceServices chat;
    chat.chat = services.chat;
    // The screen's own value only fills a gap: one that the chat services already carry is kept,
    // and the same goes for the clock.
    if (!chat.chat.syncForAI)
        chat.chat.syncForAI = services.syncForAI;
    if (!chat.chat.clock)
        chat.chat.clock = services.organisation.clock;
    chat.context = services.organisation.context;
    chat.isAuthenticated = services.isAuthenticated;
    // Chats are scheduled with the personal sync target, whatever target the note has. Without a
    // scheduler the callback stays unset.
    if (const auto schedule = services.organisation.scheduleSync)
        chat.scheduleDebouncedSync = [schedule](ModelContext& context) { schedule(context, SyncTarget::personal()); };
    chat.captureMode = services.captureMode;
    return chat;
}

FloatingChatView* NoteDetailScreen::makeChatBar()
{
    NoteDetailView* view = m_view.get();
    FloatingChatController::Host host;
    // The bar asks the view whether it is expanded and requests changes there, so the state exists
    // in one place and the scrim follows the same value. The lambdas hold a plain pointer, so the
    // bar must go before the view.
    host.isExpanded = [view] { return view->isChatExpanded(); };
    host.setExpanded = [view](bool expanded, ChatAnimation) { view->setChatExpanded(expanded); };
    host.onOpenSidePanel = view->services().openChatSidePanel;
    host.onFullScreen = [view] { view->setFullScreenChat(true); };
    auto* bubble = new FloatingChatView(view->note(), host, chatServices(), this);
    bubble->setObjectName(QStringLiteral("note.floatingChatBar"));
    WindowRegions::mark(bubble);
    // The bar's rectangle is computed from its surface height, so a change of the surface has to
    // place it again.
    connect(bubble, &FloatingChatView::surfaceChanged, this, &NoteDetailScreen::placeOverlays);
    return bubble;
}

int NoteDetailScreen::chatClearance() const
{
    // placeChatClearance() sets one of the two heights to 0, so the larger is the one in use.
    return std::max(m_clearance->height(), m_liveClearance ? m_liveClearance->height() : 0);
}

void NoteDetailScreen::refreshChat()
{
    placeChatClearance();
    // Each chat surface is made when it shows and goes when it hides, so a
    // later one starts afresh; it goes once the call that hid it returns.
    const bool bubble = m_view->showsFloatingChatBar();
    if (bubble && !m_chatBar) {
        m_chatBar = makeChatBar();
        m_chatBar->show();
    } else if (!bubble && m_chatBar) {
        // Hidden at once but deleted later, because the call that leads here may come from the bar
        // itself. The pointer is cleared right away, so a bar wanted again before the deletion is
        // made new.
        m_chatBar->hide();
        m_chatBar->deleteLater();
        m_chatBar = nullptr;
    }
    // The bar does not store the flag, so it is told to read it again.
    if (m_chatBar)
        m_chatBar->expandedFlagChanged();
    // Without a bar there is nothing to expand, so the scrim goes even if the view still says
    // expanded.
    static_cast<ChatScrim*>(m_scrim)->setShown(m_chatBar && m_view->isChatExpanded());
    const bool fullScreen = m_view->isFullScreenChat();
    if (fullScreen && !m_fullScreenPanel) {
        NoteDetailView* view = m_view.get();
        m_fullScreenPanel = new ChatPanelView(
            view->note(), true, [view] { view->setFullScreenChat(false); }, {}, chatServices(), m_fullScreenChat);
        m_fullScreenChat->layout()->addWidget(m_fullScreenPanel);
        m_fullScreenChat->show();
        ChatFadeCover::fadeIn(m_fullScreenChat, background(currentColorScheme()));
    } else if (!fullScreen && m_fullScreenPanel) {
        // The panel moves to a local variable and the member is cleared before the fade starts. If
        // full screen returns during the fade, a new panel is made, and the callback at the end
        // removes just the old one.
        ChatPanelView* panel = m_fullScreenPanel;
        m_fullScreenPanel = nullptr;
        // The cover is the place's child: a screen that goes takes it along
        // before it can run.
        ChatFadeCover::fadeOut(m_fullScreenChat, background(currentColorScheme()), [this, panel] {
            panel->hide();
            panel->deleteLater();
            // Unless full screen came back meanwhile.
            if (!m_fullScreenPanel)
                m_fullScreenChat->hide();
        });
        // Hidden at once for what follows it: its stream and key monitor go now.
        panel->controller().disappear();
    }
    // The drag state is applied here too, to both the recording section and the drop zone.
    m_section->setDraggingAudio(m_view->isDraggingAudio());
    m_dropZone->setVisible(m_view->isDraggingAudio());
    // A bar made in this call has no geometry yet and has to be raised above the scrim.
    placeOverlays();
}

// Sizes and stacks everything that lies outside the layouts. It runs on each resize, after each
// chat refresh and when the chat bar's surface changes.
void NoteDetailScreen::placeOverlays()
{
    m_scrim->setGeometry(rect());
    m_fullScreenChat->setGeometry(rect());
    if (m_chatBar) {
        // Centred between the insets, at most 620 wide, its surface's
        // bottom 92 above the screen's; the shadow lies around it.
        const int room = std::max(0, width() - 80);
        // With a maximum of 620, a screen 1000 wide leaves room 920, so the bar is 620 wide and
        // starts at 40 + 150 = 190. On a screen 600 wide it fills the room of 520 and starts at
        // 40. Below 80 the room stays at 0 instead of turning negative.
        const int w = std::min(FloatingChatView::maxWidth, room);
        const int h = m_chatBar->surfaceHeight();
        const QRect surface(40 + (room - w) / 2, height() - 92 - h, w, h);
        // The widget is larger than its visible surface by the shadow's margins, so the surface is
        // what gets centred and the shadow is not cut off.
        m_chatBar->setGeometry(surface.marginsAdded(m_chatBar->shadowMargins()));
    }
    m_dropZone->setGeometry(rect());
    // The order of these calls is the stacking order: the scrim lies lowest, then the full-screen
    // chat, the chat bar, and the drop zone on top of all.
    m_scrim->raise();
    m_fullScreenChat->raise();
    if (m_chatBar)
        m_chatBar->raise();
    m_dropZone->raise();
}

// Opens or closes the trim dialog and the restore question to match the view. At most one of each
// is open: a call that finds a dialog already open for a set recording leaves it alone.
void NoteDetailScreen::refreshRecordingSheets()
{
    const auto& trim = m_view->trimSheetRecording();
    if (!trim && m_trimDialog)
        m_trimDialog->close();
    if (trim && !m_trimDialog) {
        // The dialog needs the sheet in its constructor, so the sheet is made first without a
        // parent. Handing it to the dialog afterwards lets both be freed together.
        auto* sheet
            = new TrimRecordingSheet(trim, *m_view->services().organisation.context, m_view->services().trimSheet);
        m_trimDialog = new TrimRecordingDialog(*sheet, this);
        sheet->setParent(m_trimDialog);
        m_trimDialog->setWindowModality(Qt::WindowModal);
        m_trimDialog->setAttribute(Qt::WA_DeleteOnClose);
        // A finished dialog only hides: it goes, so the next trim opens anew.
        connect(m_trimDialog, &QDialog::finished, this, [this, dialog = m_trimDialog.data()] {
            // Cleared before the view is told, so if that brings control back here, there is no
            // dialog left to close a second time.
            m_trimDialog = nullptr;
            dialog->deleteLater();
            m_view->setTrimSheetRecording(nullptr);
        });
        m_trimDialog->open();
    }

    const auto& restore = m_view->restoreConfirmRecording();
    if (!restore && m_restoreConfirmation)
        m_restoreConfirmation->close();
    if (restore && !m_restoreConfirmation) {
        auto* box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("note.restoreConfirmation"));
        box->setWindowTitle(localized("recording.confirm_restore_title", "Restore Original Audio?"));
        box->setText(localized("recording.confirm_restore_title", "Restore Original Audio?"));
        box->setInformativeText(localized("recording.confirm_restore_message",
            "This replaces the trimmed audio with the original recording. The trimmed version will be lost."));
        QPushButton* restoreButton = box->addButton(
            localized("recording.button_restore_original", "Restore Original"), QMessageBox::DestructiveRole);
        restoreButton->setObjectName(QStringLiteral("note.restoreConfirmation.restore"));
        QPushButton* cancel = box->addButton(localized("trim.button_cancel", "Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("note.restoreConfirmation.cancel"));
        // Enter picks Cancel, so the trimmed audio is not replaced by an accidental key press.
        box->setDefaultButton(cancel);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The question does not keep the recording alive. If it is deleted while the box is open,
        // lock() gives null and nothing is restored.
        std::weak_ptr<NoteRecording> presented = restore;
        connect(box, &QMessageBox::buttonClicked, this, [this, restoreButton, presented](QAbstractButton* clicked) {
            if (clicked == restoreButton)
                if (const auto r = presented.lock())
                    m_view->restoreOriginalRecording(r);
        });
        connect(box, &QDialog::finished, this, [this, box] {
            // As with the trim dialog, the pointer goes first and the view's recording after it.
            m_restoreConfirmation = nullptr;
            box->deleteLater();
            m_view->setRestoreConfirmRecording(nullptr);
        });
        m_restoreConfirmation = box;
        box->open();
    }
}

// Follows the view's flag in both directions. Closing the dialog by hand ends in the finished
// handler, which clears the flag, so the two do not drift apart.
void NoteDetailScreen::refreshHistory()
{
    if (!m_view->isHistoryPresented()) {
        if (m_history)
            m_history->close();
        return;
    }
    if (m_history)
        return;
    // The screen owns the sheet, and the dialog only refers to it. It is replaced only when no
    // dialog is open, which the check above makes sure of.
    m_historySheet = std::make_unique<NoteHistorySheet>(
        m_view->services().organisation, m_view->note(), [this] { m_view->handleRevisionRestored(); });
    // The revisions are requested before the dialog is built on the sheet.
    m_historySheet->loadRevisions();
    m_history = new NoteHistoryDialog(*m_historySheet, this);
    m_history->setWindowModality(Qt::WindowModal);
    m_history->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_history, &QDialog::finished, this, [this, dialog = m_history.data()] {
        m_history = nullptr;
        dialog->deleteLater();
        // Comes after the pointer is cleared: a refresh triggered by it then finds no dialog to
        // close.
        m_view->setHistoryPresented(false);
    });
    m_history->open();
}

void NoteDetailScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_appeared = true;
}

void NoteDetailScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Nothing outside the layouts follows the screen's size by itself.
    placeOverlays();
}

bool NoteDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The toolbar moves under the tabs when both do not fit on one line;
    // decided again when the row's width changes and when the tabs or the
    // toolbar change what they need (a transcript arriving adds both).
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        && watched->objectName() == u"note.tabRow") {
        auto* row = static_cast<QWidget*>(watched);
        auto* grid = static_cast<QGridLayout*>(row->layout());
        QWidget* tabs = grid->itemAtPosition(0, 0) ? grid->itemAtPosition(0, 0)->widget() : nullptr;
        // Looked up each time because the tab row replaces this container whenever the mode or the
        // note changes.
        auto* fit = findChild<FirstFitContainer*>(QStringLiteral("note.tabs"));
        if (tabs && fit) {
            // 48 is the row's left and right margin, 24 each, and the 12 below is the gap between
            // columns. For a row 700 wide, 652 are available: tabs of 400 and tools of 200 need
            // 612 and stay on one line. At 640 only 592 are left, and the tools move down.
            const int available = row->width() - 48;
            const int wide = fit->sizeHint().width() + 12 + m_toolArea->sizeHint().width();
            const bool together = wide <= available;
            // The present arrangement is read from the grid itself, so no separate flag has to be
            // kept in step.
            const bool isTogether = grid->itemAtPosition(0, 2) != nullptr;
            // Moving the tools causes another layout request, which comes back to this filter.
            // Acting only on a real change ends that round.
            if (together != isTogether) {
                grid->removeWidget(m_toolArea);
                if (together)
                    grid->addWidget(m_toolArea, 0, 2, Qt::AlignRight);
                else
                    grid->addWidget(m_toolArea, 1, 0, 1, 3, Qt::AlignRight);
            }
        }
    }
    // The event is passed on, so the row still handles its own resize and layout.
    return QWidget::eventFilter(watched, event);
}

void NoteDetailScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background(currentColorScheme()));
}

void NoteDetailScreen::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag without files or links is not accepted, so neither a leave nor a drop event follows
    // and the drop zone stays hidden.
    if (!event->mimeData()->hasUrls())
        return;
    m_view->setDraggingAudio(true);
    event->acceptProposedAction();
}

void NoteDetailScreen::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_view->setDraggingAudio(false);
    QWidget::dragLeaveEvent(event);
}

void NoteDetailScreen::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the dragging state has to be ended here as well.
    m_view->setDraggingAudio(false);
    // The section keeps the audio files; every drop of files is taken.
    m_section->importDroppedAudio(*event->mimeData());
    event->acceptProposedAction();
}

} // namespace corvane
