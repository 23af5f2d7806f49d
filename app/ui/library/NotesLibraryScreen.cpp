/*
 * Builds the library's pages once, in the constructor, and stacks them so that one shows at a
 * time. A single NotesListModel feeds the grid, the list and the compact column. Searches, keys
 * and button presses go into the NotesListView, and its signals bring the screen back in step
 * through rebuild, or through refresh when only the selection moved. Grid cells are sized here
 * from the pane's width and handed to the card delegate and the view together. Closing the open
 * note can save and so set off those same signals, which is why closing and teardown keep to a
 * fixed order.
 */
#include "app/ui/library/NotesLibraryScreen.h"

#include "app/hotkeys/KeyChordText.h"
#include "app/look/Theme.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"
#include "app/ui/common/LibraryRestorePlaceholder.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/library/NoteCollectionAccessible.h"
#include "app/ui/library/NoteCollectionKeys.h"
#include "app/ui/library/NoteContextMenu.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

namespace {

// Common setup for the three note views. Qt's own selection is off because the selected note is
// the library's state, not the view's. Mouse tracking delivers moves with no button held. Uniform
// sizes let the view measure one item and reuse the result, so a delegate must give every row of a
// view the same size.
QListView* makeView(QWidget* parent)
{
    auto* v = new QListView(parent);
    v->setFrameShape(QFrame::NoFrame);
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setDragEnabled(true);
    v->setDragDropMode(QAbstractItemView::DragOnly);
    v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    v->setMouseTracking(true);
    v->setUniformItemSizes(true);
    v->viewport()->setAutoFillBackground(false);
    // A later setStyleSheet on the same view replaces this one whole, so a view that adds its own
    // rules has to repeat the transparent background, as the grid does.
    v->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return v;
}

} // namespace

// --- Screen ---

NotesLibraryScreen::NotesLibraryScreen(NotesListView& library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
{
    setObjectName(QStringLiteral("notes.library"));
    // Takes the library's keys after a click, but is no Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    // All three views share this model, so a row number means the same note in each of them.
    m_model = new NotesListModel(library, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeToolbar());
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages, 1);

    // Registers a page under one short name in three places: "grid" becomes the object name
    // "notes.page.grid", a page of the stack and a key of m_pageByName. currentPageName depends on
    // the last two agreeing, so pages are added through here.
    auto addPage = [this](const QString& name, QWidget* page) {
        page->setObjectName(QStringLiteral("notes.page.") + name);
        m_pages->addWidget(page);
        m_pageByName.insert(name, page);
    };

    // Grid.
    auto* grid = new QWidget(this);
    auto* gridLayout = new QVBoxLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    m_gridHeader = makeScopeHeader();
    gridLayout->addWidget(m_gridHeader);
    m_grid = makeView(grid);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setWrapping(true);
    m_grid->setSpacing(0);
    // The scroll area puts its viewport inside a style sheet's padding (it
    // keeps no contents margins of its own).
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; padding: %1px; }").arg(gridMargin));
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setModel(m_model);
    // Kept in a member, unlike the other two delegates, because layoutGrid has to pass it each new
    // cell size.
    m_cardDelegate = new NoteCellDelegate(library, NoteCellDelegate::Kind::card, m_grid);
    m_grid->setItemDelegate(m_cardDelegate);
    // The scroll bar coming or going changes the width the cards share.
    m_grid->viewport()->installEventFilter(this);
    gridLayout->addWidget(m_grid, 1);
    addPage(QStringLiteral("grid"), grid);

    // List.
    auto* list = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_listScopeHeader = makeScopeHeader();
    listLayout->addWidget(m_listScopeHeader);
    m_listHeader = plainTextLabel(QString(), 12, QFont::Normal, secondaryLabel(currentColorScheme()), list);
    m_listHeader->setContentsMargins(24, 10, 24, 4);
    listLayout->addWidget(m_listHeader);
    m_list = makeView(list);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new NoteCellDelegate(library, NoteCellDelegate::Kind::list, m_list));
    listLayout->addWidget(m_list, 1);
    addPage(QStringLiteral("list"), list);

    // Detail: compact column, the note or a placeholder, and the chat panel.
    auto* detail = new QWidget(this);
    auto* detailLayout = new QHBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_compactColumn = new QWidget(detail);
    m_compactColumn->installEventFilter(this);
    m_compactColumn->setObjectName(QStringLiteral("notes.compactColumn"));
    m_compactColumn->setMinimumWidth(240);
    m_compactColumn->setMaximumWidth(280);
    auto* compactLayout = new QVBoxLayout(m_compactColumn);
    compactLayout->setContentsMargins(0, 0, 0, 0);
    compactLayout->setSpacing(0);
    m_compactScopeHeader = makeScopeHeader();
    compactLayout->addWidget(m_compactScopeHeader);
    m_compactSearch = new QLineEdit(m_compactColumn);
    m_compactSearch->setPlaceholderText(localized("Search"));
    m_compactSearch->setClearButtonEnabled(true);
    auto* compactSearchRow = new QHBoxLayout;
    compactSearchRow->setContentsMargins(10, 8, 10, 6);
    compactSearchRow->addWidget(m_compactSearch);
    compactLayout->addLayout(compactSearchRow);
    // Holds the compact list, the plain empty state and the restore placeholder, one showing at a
    // time. compactContentName tells them apart by comparing widgets.
    m_compactStack = new QStackedWidget(m_compactColumn);
    m_compact = makeView(m_compactStack);
    m_compact->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_compact->setModel(m_model);
    m_compact->setItemDelegate(new NoteCellDelegate(library, NoteCellDelegate::Kind::compact, m_compact));
    m_compactStack->addWidget(m_compact);
    compactLayout->addWidget(m_compactStack, 1);
    detailLayout->addWidget(m_compactColumn);
    auto* divider = new QFrame(detail);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    detailLayout->addWidget(divider);
    // A stacked widget shows the first page it is given, so the placeholder stands here until the
    // note host is brought forward.
    m_detailMiddle = new QStackedWidget(detail);
    m_detailPlaceholder = makeNoSelectionPlaceholder(m_detailMiddle);
    m_detailMiddle->addWidget(m_detailPlaceholder);
    // The note screen of the selected note, made anew for each note.
    m_detailNoteHost = new QWidget(m_detailMiddle);
    m_detailNoteHost->setObjectName(QStringLiteral("notes.detailNoteHost"));
    // A layout built with a widget as its parent installs itself on it, so layout() on the next
    // line is not null.
    new QVBoxLayout(m_detailNoteHost);
    m_detailNoteHost->layout()->setContentsMargins(0, 0, 0, 0);
    m_detailMiddle->addWidget(m_detailNoteHost);
    detailLayout->addWidget(m_detailMiddle, 1);
    m_detailChat = new ChatSidePanelSlot(detail);
    detailLayout->addWidget(m_detailChat);
    addPage(QStringLiteral("detail"), detail);

    // A note open over the grid or the list.
    auto* pane = new QWidget(this);
    {
        auto* l = new QHBoxLayout(pane);
        l->setContentsMargins(0, 0, 0, 0);
        m_paneNoteHost = new QWidget(pane);
        m_paneNoteHost->setObjectName(QStringLiteral("notes.paneNoteHost"));
        new QVBoxLayout(m_paneNoteHost);
        m_paneNoteHost->layout()->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_paneNoteHost, 1);
        m_paneChat = new ChatSidePanelSlot(pane);
        l->addWidget(m_paneChat);
    }
    addPage(QStringLiteral("note"), pane);

    // Empty states.
    addPage(QStringLiteral("empty.welcome"), makeWelcome());
    addPage(QStringLiteral("empty.workspace"),
        makeEmptyState(QStringLiteral("person.2"), localized("notes.workspace_empty_title", "No team notes yet"),
            localized("notes.workspace_empty_message", "Notes you create in this workspace are shared with your team."),
            localized("New Note"), [this] { m_library.createNewNote(); }));
    addPage(QStringLiteral("empty.favorites"),
        makeEmptyState(QStringLiteral("star"), localized("No Favorites Yet"),
            localized("Star notes you want quick access to.\nThey'll appear here.") + QStringLiteral("\n\n")
                + localizedFormat("Click the star icon on any note, or press %@",
                    { KeyChordText::format(QKeySequence(Qt::ControlModifier | Qt::Key_D)) }),
            {}, {}));
    m_empty.insert(QStringLiteral("folder"),
        makeEmptyState(QStringLiteral("folder"), localized("Folder is Empty"),
            localized("Move notes here or create a new one\nto organize your work.") + QStringLiteral("\n\n")
                + localized("Tip: Drag notes onto folders in the sidebar to organize them"),
            QStringLiteral("folder-button"), [this] { m_library.createNewNote(); }));
    addPage(QStringLiteral("empty.folder"), m_empty.value(QStringLiteral("folder")));
    m_empty.insert(QStringLiteral("search"),
        makeEmptyState(
            QStringLiteral("magnifyingglass"), QString(), localized("Try a different search term or create a new note"),
            localized("Create Note"), [this] { m_library.createNewNote(); }, localized("Clear Search"),
            [this] {
                m_library.clearSearch();
                m_search->clear();
                m_compactSearch->clear();
            }));
    addPage(QStringLiteral("empty.search"), m_empty.value(QStringLiteral("search")));

    // Compact empty state, texts set per context.
    m_compactEmpty = makeEmptyState(
        QStringLiteral("note.text"), QString(), QString(), localized("New Note"), [this] { m_library.createNewNote(); },
        localized("Clear Search"),
        [this] {
            // Clearing the one field is enough here: its textChanged signal runs onSearch, which
            // empties the toolbar's field too.
            m_library.clearSearch();
            m_compactSearch->clear();
        });
    m_compactStack->addWidget(m_compactEmpty);
    // A personal library that is still coming down from the server says so;
    // otherwise it shows its ordinary no-notes state.
    m_compactRestore = new LibraryRestorePlaceholder(m_library.syncClient(),
        makeEmptyState(QStringLiteral("note.text"), localized("notes.compact_empty_title", "No notes yet"),
            localized("notes.compact_empty_message", "Create a note to get started."), localized("New Note"),
            [this] { m_library.createNewNote(); }),
        m_compactStack);
    m_compactStack->addWidget(m_compactRestore);

    // Keeps the two search fields and the library on the same text. Typing "ab" in the compact
    // field sends "ab" to the library and copies it into m_search with signals blocked; without
    // the blocker the copy would fire textChanged and send the text a second time. The comparison
    // skips the field being typed in, whose cursor setText would move to the end.
    auto onSearch = [this](const QString& text) {
        m_library.setSearchText(text);
        for (QLineEdit* field : { m_search, m_compactSearch })
            if (field->text() != text) {
                const QSignalBlocker block(field);
                field->setText(text);
            }
    };
    connect(m_search, &QLineEdit::textChanged, this, onSearch);
    connect(m_compactSearch, &QLineEdit::textChanged, this, onSearch);
    // Each lambda captures its own view, because the position arrives in that view's viewport
    // coordinates and means nothing in another.
    for (QListView* view : { m_grid, m_list, m_compact })
        connect(view, &QListView::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { openContextMenu(view, pos); });
    for (QListView* view : { m_grid, m_list, m_compact }) {
        NoteCollectionAccessible::attach(*view);
        new NoteCollectionKeys(*view, library);
    }

    // Changes to the notes, the view state, the folders or the restore can alter which page shows,
    // so they rebuild. A new selection takes the narrower refresh, which is told to repaint
    // selection rows and not all of them.
    connect(&library, &NotesListView::displayedNotesChanged, this, &NotesLibraryScreen::rebuild);
    connect(&library, &NotesListView::viewStateChanged, this, &NotesLibraryScreen::rebuild);
    connect(&library, &NotesListView::selectedNoteChanged, this, [this] { refresh(Rows::selection); });
    connect(&library, &NotesListView::foldersChanged, this, &NotesLibraryScreen::rebuild);
    connect(&library, &NotesListView::restoringChanged, this, &NotesLibraryScreen::rebuild);
    connect(&TeamsFeatureFlag::shared(), &TeamsFeatureFlag::isEnabledChanged, this, &NotesLibraryScreen::rebuild);
    connect(&Theme::shared(), &Theme::changed, this, [this] { update(); });
    // Comes last, when every page, field and view it may touch exists.
    rebuild();
}

// The division is cut to a whole number before the clamp: 1000 gives 4.5 and so 4 columns, 300
// gives 1 and is raised to 2, 1500 gives 6 and is held to 5.
int NotesLibraryScreen::gridColumns(qreal width) { return std::clamp(int(width / 220), 2, 5); }

QString NotesLibraryScreen::newNoteShortcutText()
{
    return KeyChordText::format(QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_N));
}

// Looks the name up backwards from the widget; a widget not in the map gives a null string.
QString NotesLibraryScreen::currentPageName() const { return m_pageByName.key(m_pages->currentWidget()); }

// The restore placeholder also wraps an ordinary empty state, so its being on top is not enough to
// say "restoring": it is asked as well, and otherwise counts as "empty" like the plain empty page.
QString NotesLibraryScreen::compactContentName() const
{
    QWidget* current = m_compactStack->currentWidget();
    return current == m_compact                                          ? QStringLiteral("list")
        : current == m_compactRestore && m_compactRestore->isRestoring() ? QStringLiteral("restoring")
                                                                         : QStringLiteral("empty");
}

// Returns titles only, without dividers. Zero or several ids give an empty list, which
// openContextMenu takes as no menu at all. A single id whose note is gone or deleted gives one
// line saying so.
QStringList NotesLibraryScreen::selectionContextMenu(const QList<QUuid>& ids) const
{
    if (ids.size() != 1)
        return {};
    const auto note = m_library.fetchNote(ids.first());
    if (!note || note->deletedAt())
        return { localized("notes.menu_item_note_unavailable", "Note unavailable") };
    QStringList items;
    // The export services are left empty because the entries are only read for their text here and
    // none is triggered.
    for (const NoteMenuItem& entry : noteContextMenu(m_library, note, {}))
        if (entry.kind != NoteMenuItem::Kind::divider)
            items << entry.text;
    return items;
}

void NotesLibraryScreen::openContextMenu(QListView* view, const QPoint& pos)
{
    // Off the rows indexAt gives an invalid index with row -1. A null note then leaves ids empty,
    // and the method returns before a menu is built.
    const QModelIndex index = view->indexAt(pos);
    const auto note = m_model->noteAt(index.row());
    const QList<QUuid> ids = note ? QList<QUuid> { note->id() } : QList<QUuid> {};
    const QStringList entries = selectionContextMenu(ids);
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    if (entries.size() == 1)
        menu.addAction(entries.first())->setEnabled(false);
    else
        fillMenu(menu, noteContextMenu(m_library, note, NoteExportServices::dialogs(this)));
    // exec blocks until the menu closes, so the menu can live on the stack.
    menu.exec(view->viewport()->mapToGlobal(pos));
}

NotesLibraryScreen::~NotesLibraryScreen()
{
    // The open note saves its last text as it closes, and that save's sync
    // reaches the library's signals: none may rebuild a screen half gone.
    m_tearingDown = true;
    // Cuts every connection from the library to this screen before the note closes, so the signals
    // its save sets off no longer reach rebuild or refresh here.
    disconnect(&m_library, nullptr, this, nullptr);
    // Called while this class's members still exist; ~QWidget, which deletes the remaining
    // children, runs only after they are gone.
    closeNoteScreen();
}

void NotesLibraryScreen::closeNoteScreen()
{
    // m_noteScreen is a QPointer, so this also holds when the screen was already deleted
    // elsewhere, and a second call does nothing.
    if (!m_noteScreen)
        return;
    // Cleared before the delete, and rebuilds held off until it is done: the
    // closing screen saves, its save starts a sync, and a rebuild from that
    // sync must find no screen to delete a second time.
    NoteDetailScreen* closing = m_noteScreen;
    m_noteScreen = nullptr;
    // The earlier value is put back, not plain false, so that a call made from inside the delete
    // does not lift the hold early: the inner call reads true and restores true, and the outer one
    // then restores false.
    const bool nested = std::exchange(m_closingNoteScreen, true);
    delete closing;
    m_closingNoteScreen = nested;
}

NoteDetailScreen* NotesLibraryScreen::noteScreen() const { return m_noteScreen; }

QSize NotesLibraryScreen::gridCellSize(int paneWidth, int layoutWidth)
{
    // The columns follow the pane's whole width; the cells share the width
    // the view lays its items out in. Each cell holds a card and half the
    // 16-point gaps around it, which with the view's 12-point margins makes
    // the grid's 20-point padding. The view wraps a row whose cells reach its
    // last pixel column, so the cells leave it free.
    const int columns = gridColumns(paneWidth);
    // With a pane of 1000 and a layout width of 980 there are 4 columns, and 979 / 4 gives cells
    // 244 wide: a row takes 976 and stays clear of the last pixel. The floor of 1 keeps the width
    // positive when the layout width is zero or negative, as in a view not yet sized.
    return QSize(std::max(1, (layoutWidth - 1) / columns), int(NoteCells::cardHeight) + 16);
}

int NotesLibraryScreen::gridLayoutWidth() const
{
    // A wrapping list view keeps the scroll bar's room free whether or not
    // the bar shows, so the rows never reflow as it comes and goes.
    QScrollBar* bar = m_grid->verticalScrollBar();
    const int extent = m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    return m_grid->contentsRect().width() - extent;
}

void NotesLibraryScreen::layoutGrid()
{
    // Also stops a loop: a new grid size can show or hide the scroll bar, which resizes the
    // viewport and calls this again through eventFilter. As gridLayoutWidth does not depend on
    // whether the bar shows, the second pass finds the same size and ends.
    const QSize cell = gridCellSize(m_grid->width(), gridLayoutWidth());
    // Setting the size lays every card out again, even when it is unchanged.
    if (m_grid->gridSize() != cell) {
        // The delegate learns the size first, so the layout that setGridSize sets off finds cards
        // and cells in agreement.
        m_cardDelegate->setCellSize(cell);
        m_grid->setGridSize(cell);
    }
}

bool NotesLibraryScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_grid && watched == m_grid->viewport())
        layoutGrid();
    // The bar floats at the column's foot wherever the column's layout settles.
    if (event->type() == QEvent::Resize && watched == m_compactColumn)
        placeActionBar();
    // The filter only observes: the resize goes on to the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

void NotesLibraryScreen::keyPressEvent(QKeyEvent* event)
{
    // The library has first say. A key it turns down goes to QWidget, which ignores it and so lets
    // it travel on to the parent widget.
    if (m_library.handleKeyPress(event->keyCombination(), event->text())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotesLibraryScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutGrid();
    placeActionBar();
}

void NotesLibraryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // Set before appear, which can emit viewStateChanged while it runs. Later shows return above,
    // so the library is told once for each screen. The rebuild below covers the case where appear
    // found nothing to change and emitted nothing.
    m_appeared = true;
    m_library.appear();
    rebuild();
}

} // namespace corvane
