#include "app/ui/library/NotesLibraryScreen.h"

#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"

#include "app/hotkeys/KeyChordText.h"
#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/common/LibraryRestorePlaceholder.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/common/RoundedPlate.h"
#include "app/ui/common/SegmentedCapsule.h"
#include "app/ui/common/SideBySideRow.h"
#include "app/ui/library/EmptyStateActionCard.h"
#include "app/ui/library/EmptyStateCalendarRow.h"
#include "app/ui/library/GradientBadge.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/library/NoteCollectionAccessible.h"
#include "app/ui/library/NoteCollectionKeys.h"
#include "app/ui/library/NoteContextMenu.h"
#include "app/ui/library/NoteDragPayload.h"
#include "app/ui/note/NoteActionBar.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/shell/OverlayBackdrop.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"

#include <QActionGroup>
#include <QMap>

#include <algorithm>
#include <optional>
#include <utility>

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The gradient badges of the empty states, by their symbol: the favourites
// and folder states' 72-point badges, the search state's grey one and the
// compact column's 56-point one.
struct EmptyBadge {
    qreal diameter;
    qreal symbolSize;
    GradientBadge::Style style;
};

std::optional<EmptyBadge> emptyStateBadge(const QString& symbol)
{
    const QColor grey = secondaryLabel(currentColorScheme());
    if (symbol == QLatin1String("star"))
        return EmptyBadge { 72, 32, { QColor(255, 204, 0), SystemColors::orange(), 0.2, 0.15 } };
    if (symbol == QLatin1String("folder"))
        return EmptyBadge { 72, 32, { SystemColors::blue(), SystemColors::purple(), 0.2, 0.15 } };
    if (symbol == QLatin1String("magnifyingglass"))
        return EmptyBadge { 64, 28, { withOpacity(grey, 0.5), withOpacity(grey, 0.5), 0.2, 0.2 } };
    if (symbol == QLatin1String("note.text"))
        return EmptyBadge { 56, 24, { SystemColors::purple(), SystemColors::blue(), 0.15, 0.15 } };
    return std::nullopt;
}

// The compact column's badge per context.
std::pair<QString, GradientBadge::Style> compactBadge(NotesListView::CompactEmptyState state)
{
    using C = NotesListView::CompactEmptyState;
    switch (state) {
    case C::folder:
        return { QStringLiteral("folder"), { SystemColors::blue(), SystemColors::purple(), 0.15, 0.15 } };
    case C::search: {
        const QColor grey(142, 142, 147);
        return { QStringLiteral("magnifyingglass"), { grey, withOpacity(grey, 0.7), 0.15, 0.15 } };
    }
    case C::favorites:
        return { QStringLiteral("star"), { QColor(255, 204, 0), SystemColors::orange(), 0.15, 0.15 } };
    default:
        return { QStringLiteral("note.text"), { SystemColors::purple(), SystemColors::blue(), 0.15, 0.15 } };
    }
}

QToolButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(IconRegistry::icon(symbol, secondaryLabel(currentColorScheme())));
    PlainText::setToolTip(b, tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    return b;
}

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
    v->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return v;
}

} // namespace

// --- Model ---

NotesListModel::NotesListModel(NotesListView& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
{
    connect(&library, &NotesListView::displayedNotesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int NotesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_library.displayedNotes().size());
}

std::shared_ptr<Note> NotesListModel::noteAt(int row) const
{
    return row >= 0 ? m_library.noteAt(size_t(row)) : nullptr;
}

int NotesListModel::rowOf(const QUuid& id) const
{
    const auto index = m_library.displayedIndexOf(id);
    return index ? int(*index) : -1;
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const
{
    const auto note = noteAt(index.row());
    if (!note)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return note->title();
    case Qt::AccessibleTextRole:
        return NoteCells::cardAccessibleName(*note);
    case noteRole:
        return QVariant::fromValue(static_cast<void*>(note.get()));
    default:
        return {};
    }
}

Qt::ItemFlags NotesListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList NotesListModel::mimeTypes() const { return { QStringLiteral("text/plain") }; }

QMimeData* NotesListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUuid> ids;
    for (const QModelIndex& index : indexes)
        if (const auto note = noteAt(index.row()))
            ids.append(note->id());
    return NoteDragPayload::encode(ids).release();
}

// --- Delegate ---

NoteCellDelegate::NoteCellDelegate(NotesListView& library, Kind kind, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_library(library)
    , m_kind(kind)
{
}

void NoteCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const NotesListModel*>(index.model());
    const auto note = model ? model->noteAt(index.row()) : nullptr;
    if (!note)
        return;
    const auto folder = m_library.folderOf(*note);
    const bool selected = m_library.selectedNote() && m_library.selectedNote()->id() == note->id();
    switch (m_kind) {
    case Kind::compact:
        NoteCells::paintCompactRow(
            *painter, option.rect, *note, folder.get(), selected, m_library.screenshotMode(), currentColorScheme());
        break;
    case Kind::list:
        NoteCells::paintListRow(*painter, option.rect, *note, folder.get(), selected, currentColorScheme());
        break;
    case Kind::card:
        // The grid's spacing is the gap around each card.
        NoteCells::paintGridCard(*painter, QRectF(option.rect).adjusted(8, 8, -8, -8), *note, folder.get(), selected,
            m_library.screenshotMode(), currentColorScheme());
        break;
    }
}

QSize NoteCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Rows ask for no width: the list gives them its own, so nothing ever
    // reaches past the column's edge.
    switch (m_kind) {
    case Kind::compact:
        return QSize(1, int(NoteCells::compactRowHeight()));
    case Kind::list:
        return QSize(1, int(NoteCells::listRowHeight));
    case Kind::card:
        return m_cellSize.isValid() ? m_cellSize : QSize(220, int(NoteCells::cardHeight) + 16);
    }
    Q_UNUSED(option);
    return {};
}

bool NoteCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const auto note = static_cast<NotesListModel*>(model)->noteAt(index.row());
    if (!note)
        return false;
    if (m_kind == Kind::card
        && NoteCells::cardStarRect(QRectF(option.rect).adjusted(8, 8, -8, -8))
               .adjusted(-4, -4, 4, 4)
               .contains(mouse->position())) {
        NotesListView::toggleFavorite(*note, m_library.context(), m_library.services());
        return true;
    }
    if (m_kind == Kind::compact)
        m_library.selectInCompactList(note->id());
    else
        m_library.selectNote(note);
    return true;
}

// --- Screen ---

NotesLibraryScreen::NotesLibraryScreen(NotesListView& library, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
{
    setObjectName(QStringLiteral("notes.library"));
    setFocusPolicy(Qt::StrongFocus);
    m_model = new NotesListModel(library, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeToolbar());
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages, 1);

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
    m_detailMiddle = new QStackedWidget(detail);
    m_detailPlaceholder = makeNoSelectionPlaceholder(m_detailMiddle);
    m_detailMiddle->addWidget(m_detailPlaceholder);
    // The note screen of the selected note, made anew for each note.
    m_detailNoteHost = new QWidget(m_detailMiddle);
    m_detailNoteHost->setObjectName(QStringLiteral("notes.detailNoteHost"));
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
    for (QListView* view : { m_grid, m_list, m_compact })
        connect(view, &QListView::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { openContextMenu(view, pos); });
    for (QListView* view : { m_grid, m_list, m_compact }) {
        NoteCollectionAccessible::attach(*view);
        new NoteCollectionKeys(*view, library);
    }

    connect(&library, &NotesListView::displayedNotesChanged, this, &NotesLibraryScreen::rebuild);
    connect(&library, &NotesListView::viewStateChanged, this, &NotesLibraryScreen::rebuild);
    connect(&library, &NotesListView::selectedNoteChanged, this, [this] { refresh(Rows::selection); });
    connect(&library, &NotesListView::foldersChanged, this, &NotesLibraryScreen::rebuild);
    connect(&library, &NotesListView::restoringChanged, this, &NotesLibraryScreen::rebuild);
    connect(&TeamsFeatureFlag::shared(), &TeamsFeatureFlag::isEnabledChanged, this, &NotesLibraryScreen::rebuild);
    connect(&Theme::shared(), &Theme::changed, this, [this] { update(); });
    rebuild();
}

int NotesLibraryScreen::gridColumns(qreal width) { return std::clamp(int(width / 220), 2, 5); }

QString NotesLibraryScreen::newNoteShortcutText()
{
    return KeyChordText::format(QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_N));
}

QString NotesLibraryScreen::currentPageName() const { return m_pageByName.key(m_pages->currentWidget()); }

QString NotesLibraryScreen::compactContentName() const
{
    QWidget* current = m_compactStack->currentWidget();
    return current == m_compact       ? QStringLiteral("list")
        : current == m_compactRestore && m_compactRestore->isRestoring() ? QStringLiteral("restoring")
                                      : QStringLiteral("empty");
}

QStringList NotesLibraryScreen::selectionContextMenu(const QList<QUuid>& ids) const
{
    if (ids.size() != 1)
        return {};
    const auto note = m_library.fetchNote(ids.first());
    if (!note || note->deletedAt())
        return { localized("notes.menu_item_note_unavailable", "Note unavailable") };
    QStringList items;
    for (const NoteMenuItem& entry : noteContextMenu(m_library, note, {}))
        if (entry.kind != NoteMenuItem::Kind::divider)
            items << entry.text;
    return items;
}

void NotesLibraryScreen::openContextMenu(QListView* view, const QPoint& pos)
{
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
    menu.exec(view->viewport()->mapToGlobal(pos));
}

QWidget* NotesLibraryScreen::makeToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("notes.toolbar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(14, 8, 14, 8);
    l->setSpacing(6);
    m_back = iconButton(QStringLiteral("chevron.left"), localized("Back"), bar);
    m_back->setText(localized("Back"));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_back, &QToolButton::clicked, this, [this] { m_library.navigateBack(); });
    l->addWidget(m_back);
    m_title = plainTextLabel(QString(), 15, QFont::DemiBold, primaryLabel(currentColorScheme()), bar);
    m_title->setObjectName(QStringLiteral("notes.title"));
    l->addWidget(m_title);
    l->addStretch();

    // In the toolbar, not on a page: it serves grid and list alike and stays put while a search that
    // matches nothing swaps the page for its empty state.
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(localized("Search notes..."));
    m_search->setClearButtonEnabled(true);
    m_search->setObjectName(QStringLiteral("notes.search"));
    // 220 wide, giving way in a narrow window.
    m_search->setMinimumWidth(100);
    m_search->setMaximumWidth(220);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    l->addWidget(m_search, 1);

    m_sort = iconButton(QStringLiteral("arrow.up.arrow.down"), localized("Sort Order"), bar);
    m_sort->setAccessibleName(localized("Sort order"));
    m_sort->setPopupMode(QToolButton::InstantPopup);
    auto* sortMenu = new QMenu(m_sort);
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] {
        sortMenu->clear();
        for (NotesSortOrder order : allCases<NotesSortOrder>()) {
            QAction* a = sortMenu->addAction(
                NotesLibraryValues::sortTitle(order), this, [this, order] { m_library.setSortOrder(order); });
            a->setCheckable(true);
            a->setChecked(order == m_library.sortOrder());
        }
    });
    m_sort->setMenu(sortMenu);
    l->addWidget(m_sort);

    m_viewSwitch = new QWidget(bar);
    m_viewSwitch->setObjectName(QStringLiteral("notes.viewSwitch"));
    m_viewSwitch->setToolTip(localized("View Mode"));
    m_viewSwitch->setFixedWidth(110);
    auto* sw = new QHBoxLayout(m_viewSwitch);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(0);
    auto* group = new QButtonGroup(m_viewSwitch);
    const std::pair<NotesViewMode, const char*> modes[] = { { NotesViewMode::grid, "square.grid.2x2" },
        { NotesViewMode::list, "list.bullet" }, { NotesViewMode::detail, "sidebar.left" } };
    for (const auto& [mode, symbol] : modes) {
        auto* b = iconButton(QString::fromLatin1(symbol), NotesLibraryValues::viewModeTitle(mode), m_viewSwitch);
        b->setCheckable(true);
        b->setText(NotesLibraryValues::viewModeTitle(mode));
        if (b->icon().isNull())
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(b);
        sw->addWidget(b, 1);
        m_viewButtons.append(b);
        connect(b, &QToolButton::clicked, this, [this, mode = mode] { m_library.setViewMode(mode); });
    }
    l->addWidget(m_viewSwitch);

    m_share = iconButton(QStringLiteral("link"), localized("notes.note_header_button_share", "Share"), bar);
    m_share->setObjectName(QStringLiteral("notes.share"));
    connect(m_share, &QToolButton::clicked, this, [this] {
        const auto& note = m_library.selectedNote();
        if (!note)
            return;
        if (note->shareToken()) {
            QMenu menu(this);
            menu.addAction(localized("notes.note_header_button_copy_link", "Copy Link"), this,
                [this] { m_library.copyShareLink(); });
            menu.addAction(localized("notes.note_header_button_stop_sharing", "Stop Sharing"), this,
                [this] { confirmStopSharing(); });
            menu.exec(m_share->mapToGlobal(QPoint(0, m_share->height())));
        } else {
            m_library.createShareLink();
        }
    });
    l->addWidget(m_share);

    m_actions = iconButton(QStringLiteral("ellipsis.circle"), localized("More actions"), bar);
    m_actions->setObjectName(QStringLiteral("notes.actions"));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    auto* actions = new QMenu(m_actions);
    connect(actions, &QMenu::aboutToShow, this, [this, actions] {
        actions->clear();
        const auto note = m_library.selectedNote();
        if (!note)
            return;
        actions->addAction(note->isFavorite() ? localized("Remove from Favorites") : localized("Add to Favorites"),
            this, [this] { m_library.toggleFavorite(); });
        actions->addSeparator();
        QMenu* move = actions->addMenu(localized("Move to Folder"));
        if (note->folderId()) {
            move->addAction(localized("Remove from Folder"), this, [this, note] { m_library.removeFromFolder(note); });
            move->addSeparator();
        }
        const auto folders = m_library.scopedFolders();
        for (const auto& folder : folders)
            move->addAction(folder->name(), this, [this, note, folder] { m_library.moveNote(note, folder); })
                ->setEnabled(note->folderId() != folder->id());
        if (folders.empty())
            move->addAction(localized("No folders"))->setEnabled(false);
        actions->addSeparator();
        actions->addAction(localized("Delete"), this, [this, note] { m_library.deleteNote(note); });
    });
    m_actions->setMenu(actions);
    l->addWidget(m_actions);
    return bar;
}

void NotesLibraryScreen::confirmStopSharing()
{
    QMessageBox box(QMessageBox::Warning, localized("notes.note_header_alert_stop_sharing_title", "Stop sharing?"),
        localized("notes.note_header_alert_stop_sharing_message",
            "People with the link will no longer be able to view this note."),
        QMessageBox::NoButton, this);
    QPushButton* stop = box.addButton(
        localized("notes.note_header_button_stop_sharing", "Stop Sharing"), QMessageBox::DestructiveRole);
    box.addButton(localized("Cancel"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == stop)
        m_library.revokeShareLink();
}

QWidget* NotesLibraryScreen::makeNoSelectionPlaceholder(QWidget* parent)
{
    const ColorScheme scheme = currentColorScheme();
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("notes.noSelection"));
    auto* l = new QVBoxLayout(w);
    l->setSpacing(20);
    l->addStretch(1);
    auto* badge
        = new GradientBadge(72, 32, QStringLiteral("note.text"), { brandPurple(), brandPurpleLight(), 0.15, 0.10 }, w);
    badge->setObjectName(QStringLiteral("noSelection.badge"));
    l->addWidget(badge, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = plainTextLabel(
        localized("notes.label_select_note", "Select a Note"), 17, QFont::DemiBold, primaryLabel(scheme), w);
    title->setObjectName(QStringLiteral("noSelection.title"));
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    auto* subtitle = plainTextLabel(localized("notes.label_create_hint", "Choose from the sidebar or create a new one"),
        13, QFont::Normal, secondaryLabel(scheme), w);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    l->addLayout(texts);
    // The shortcut hint on a faint rounded plate.
    auto* hint = new RoundedPlate([] { return withOpacity(primaryLabel(currentColorScheme()), 0.04); }, 8, w);
    hint->setObjectName(QStringLiteral("noSelection.hint"));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(14, 8, 14, 8);
    hintRow->setSpacing(6);
    auto* key = new QLabel(hint);
    key->setPixmap(IconRegistry::pixmap(QStringLiteral("command"), brandPurple(), 11, devicePixelRatioF()));
    hintRow->addWidget(key);
    auto* hintText = plainTextLabel(localizedFormat("Press %@ to create a new note", { newNoteShortcutText() }), 12,
        QFont::Normal, secondaryLabel(scheme), hint);
    // One line: the narrowest window still leaves the pane room for it, and a
    // wrapped label inside the centred plate would be cut to one line's height.
    hintText->setObjectName(QStringLiteral("noSelection.hintText"));
    // It never holds the screen wider: the grid shares the screen's stack.
    hintText->setMinimumWidth(1);
    hintRow->addWidget(hintText);
    l->addWidget(hint, 0, Qt::AlignHCenter);
    l->addStretch(1);
    return w;
}

QWidget* NotesLibraryScreen::makeScopeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("notes.scopeHeader"));
    auto* l = new QVBoxLayout(header);
    l->setContentsMargins(8, 8, 8, 8);
    l->setSpacing(8);

    // Where new notes go: the scope's name beside its symbol.
    auto* destinationRow = new QHBoxLayout;
    destinationRow->setSpacing(6);
    destinationRow->addWidget(
        plainTextLabel(localized("New notes"), 11, QFont::Medium, secondaryLabel(currentColorScheme()), header));
    destinationRow->addStretch(1);
    destinationRow->addSpacing(4);
    auto* destinationIcon = new QLabel(header);
    destinationIcon->setObjectName(QStringLiteral("notes.destinationSymbol"));
    destinationRow->addWidget(destinationIcon);
    auto* destination = plainTextLabel(QString(), 10, QFont::Medium, secondaryLabel(currentColorScheme()), header);
    destination->setObjectName(QStringLiteral("notes.destination"));
    destinationRow->addWidget(destination);
    l->addLayout(destinationRow);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* scope = new SegmentedCapsule(header);
    scope->setObjectName(QStringLiteral("notes.scopePicker"));
    scope->setAccessibleName(localized("Notes scope"));
    scope->addSegment(localized("notes.personal", "Personal"), int(NotesScopeMode::personal));
    scope->addSegment(localized("notes.team", "Team"), int(NotesScopeMode::workspace));
    row->addWidget(scope, 1);
    auto* create = iconButton(QStringLiteral("person.2.badge.plus"), localized("Create team workspace"), header);
    create->setObjectName(QStringLiteral("notes.createTeamWorkspace"));
    row->addWidget(create);
    l->addLayout(row);

    // The team workspace menu, with its indicator.
    auto* selector = new QToolButton(header);
    selector->setObjectName(QStringLiteral("notes.workspaceSelector"));
    selector->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    selector->setPopupMode(QToolButton::InstantPopup);
    selector->setAutoRaise(true);
    selector->setFont(uiFont(12, QFont::Medium));
    selector->setIcon(IconRegistry::icon(QStringLiteral("building.2"), primaryLabel(currentColorScheme())));
    selector->setIconSize(QSize(14, 14));
    PlainText::setToolTip(selector, localized("Team workspace"));
    auto* selectorMenu = new QMenu(selector);
    selector->setMenu(selectorMenu);
    l->addWidget(selector, 0, Qt::AlignLeft);
    auto* loading = new QWidget(header);
    loading->setObjectName(QStringLiteral("notes.workspaceLoading"));
    {
        auto* row = new QHBoxLayout(loading);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* spinner = new QProgressBar(loading);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 6);
        row->addWidget(spinner);
        row->addWidget(plainTextLabel(
            localized("Loading teams"), 12, QFont::Normal, secondaryLabel(currentColorScheme()), loading));
        row->addStretch();
    }
    l->addWidget(loading);
    auto* noTeam = new QWidget(header);
    noTeam->setObjectName(QStringLiteral("notes.noTeamWorkspace"));
    {
        auto* column = new QVBoxLayout(noTeam);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(plainTextLabel(
            localized("No team workspace yet"), 12, QFont::Medium, secondaryLabel(currentColorScheme()), noTeam));
        auto* createTeam = new QToolButton(noTeam);
        createTeam->setAutoRaise(true);
        createTeam->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        createTeam->setIcon(IconRegistry::icon(QStringLiteral("plus"), secondaryLabel(currentColorScheme())));
        createTeam->setText(localized("Create team"));
        connect(createTeam, &QToolButton::clicked, this, [this] { m_library.promptCreateTeamWorkspace(); });
        column->addWidget(createTeam, 0, Qt::AlignLeft);
    }
    l->addWidget(noTeam);
    auto* error = plainTextLabel(QString(), 11, QFont::Normal, QColor(255, 59, 48), header);
    error->setWordWrap(true);
    l->addWidget(error);

    connect(scope, &SegmentedCapsule::chosen, this, [this](int id) { m_library.setNotesScope(NotesScopeMode(id)); });
    connect(create, &QToolButton::clicked, this, [this] { m_library.promptCreateTeamWorkspace(); });
    auto refresh = [this, header, destination, destinationIcon, scope, selector, selectorMenu, loading, noTeam, error] {
        header->setVisible(m_library.teamsEnabled());
        if (!m_library.teamsEnabled())
            return;
        const bool workspace = m_library.effectiveScope() == NotesScopeMode::workspace;
        scope->setCurrentId(int(workspace ? NotesScopeMode::workspace : NotesScopeMode::personal));
        const auto active = m_library.activeTeamWorkspace();
        const ColorScheme colors = currentColorScheme();
        const QColor tone = workspace ? primaryLabel(colors) : secondaryLabel(colors);
        destination->setText(workspace ? (active ? active->name : localized("notes.team", "Team"))
                                       : localized("notes.personal", "Personal"));
        QPalette palette = destination->palette();
        palette.setColor(QPalette::WindowText, tone);
        destination->setPalette(palette);
        destinationIcon->setPixmap(
            IconRegistry::pixmap(workspace ? QStringLiteral("person.2.fill") : QStringLiteral("person.crop.circle"),
                tone, 11, devicePixelRatioF()));
        const auto kind = m_library.teamSelector();
        loading->setVisible(workspace && kind == NotesListView::TeamSelector::loading);
        noTeam->setVisible(workspace && kind == NotesListView::TeamSelector::none);
        selector->setVisible(workspace && kind == NotesListView::TeamSelector::menu);
        selector->setText(PlainText::menuText(active ? active->name : localized("Select team")));
        selectorMenu->clear();
        for (const auto& w : m_library.teamWorkspaces()) {
            QAction* item = selectorMenu->addAction(PlainText::menuText(w.name));
            const bool current = active && active->id == w.id;
            if (current)
                item->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), primaryLabel(colors)));
            const QUuid id = w.id;
            connect(item, &QAction::triggered, this, [this, id] { m_library.selectTeamWorkspace(id); });
        }
        const auto message = workspace ? m_library.teamSelectorError() : std::nullopt;
        error->setVisible(message.has_value());
        error->setText(message.value_or(QString()));
    };
    connect(&m_library, &NotesListView::viewStateChanged, header, refresh);
    connect(&m_library, &NotesListView::notesScopeChanged, header, refresh);
    connect(&m_library, &NotesListView::displayedNotesChanged, header, refresh);
    refresh();
    return header;
}

QWidget* NotesLibraryScreen::makeEmptyState(const QString& symbol, const QString& title, const QString& message,
    const QString& actionText, std::function<void()> action, const QString& secondText, std::function<void()> second)
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(12);
    l->addStretch();
    if (const auto gradient = emptyStateBadge(symbol)) {
        auto* badge = new GradientBadge(gradient->diameter, gradient->symbolSize, symbol, gradient->style, w);
        badge->setObjectName(QStringLiteral("empty.badge"));
        l->addWidget(badge, 0, Qt::AlignHCenter);
    } else {
        auto* badge = new QLabel(w);
        badge->setPixmap(IconRegistry::pixmap(symbol, secondaryLabel(currentColorScheme()), 32, devicePixelRatioF()));
        badge->setAlignment(Qt::AlignCenter);
        l->addWidget(badge);
    }
    auto* t = plainTextLabel(title, 17, QFont::DemiBold, primaryLabel(currentColorScheme()), w);
    t->setObjectName(QStringLiteral("empty.title"));
    t->setAlignment(Qt::AlignCenter);
    t->setWordWrap(true);
    l->addWidget(t);
    auto* m = plainTextLabel(message, 13, QFont::Normal, secondaryLabel(currentColorScheme()), w);
    m->setObjectName(QStringLiteral("empty.message"));
    m->setAlignment(Qt::AlignCenter);
    m->setWordWrap(true);
    l->addWidget(m);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (!secondText.isEmpty()) {
        auto* b = new QPushButton(secondText, w);
        b->setObjectName(QStringLiteral("empty.secondary"));
        // Borderless on a faint fill.
        const QColor fill = withOpacity(primaryLabel(currentColorScheme()), 0.05);
        const QColor ink = secondaryLabel(currentColorScheme());
        b->setFont(uiFont(12, QFont::Medium));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1,%2,%3,%4); color: rgba(%5,%6,%7,%8); "
                                        "border: none; border-radius: 6px; padding: 8px 16px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alphaF())
                             .arg(ink.red())
                             .arg(ink.green())
                             .arg(ink.blue())
                             .arg(ink.alphaF()));
        connect(b, &QPushButton::clicked, this, [second] {
            if (second)
                second();
        });
        buttons->addWidget(b);
    }
    if (!actionText.isEmpty()) {
        auto* b = new QPushButton(actionText, w);
        b->setObjectName(QStringLiteral("empty.primary"));
        b->setDefault(true);
        // White on the accent colour.
        b->setFont(uiFont(12, QFont::Medium));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                        "border-radius: 6px; padding: 8px 16px; }")
                             .arg(Theme::shared().accentColor().name()));
        connect(b, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        buttons->addWidget(b);
    }
    buttons->addStretch();
    l->addLayout(buttons);
    l->addStretch();
    return w;
}

QWidget* NotesLibraryScreen::makeWelcome()
{
    const ColorScheme scheme = currentColorScheme();
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(32, 32, 32, 32);
    l->setSpacing(32);
    l->addStretch();

    // Header: the gradient badge, the greeting and what the product does.
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    auto* badge = new GradientBadge(
        80, 36, QStringLiteral("waveform.badge.plus"), { SystemColors::purple(), SystemColors::blue(), 0.2, 0.15 }, w);
    badge->setObjectName(QStringLiteral("welcome.badge"));
    header->addWidget(badge, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* t = plainTextLabel(localized("Welcome to Corvane"), 20, QFont::DemiBold, primaryLabel(scheme), w);
    t->setAlignment(Qt::AlignCenter);
    texts->addWidget(t);
    auto* s = plainTextLabel(localized("Capture meetings, lectures, and ideas with AI-powered transcription"), 13,
        QFont::Normal, secondaryLabel(scheme), w);
    s->setAlignment(Qt::AlignCenter);
    s->setWordWrap(true);
    texts->addWidget(s);
    header->addLayout(texts);
    l->addLayout(header);

    // Actions, never wider than 400.
    auto* actions = new QWidget(w);
    actions->setObjectName(QStringLiteral("welcome.actions"));
    actions->setMaximumWidth(400);
    auto* a = new QVBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(12);
    a->addWidget(plainTextLabel(localized("Get started"), 12, QFont::Medium, secondaryLabel(scheme), actions));
    auto card = [&](const char* icon, const QColor& color, const QString& title, const QString& subtitle, bool primary,
                    std::function<void()> act) {
        auto* c = new EmptyStateActionCard(QString::fromLatin1(icon), color, title, subtitle, primary, actions);
        c->setObjectName(QStringLiteral("welcome.") + title);
        connect(c, &QAbstractButton::clicked, this, std::move(act));
        return c;
    };
    a->addWidget(card("mic.fill", SystemColors::red(), localized("Record a Meeting"),
        localized("Start recording and get live transcription"), true, [this] { m_library.startRecording(); }));
    auto* row = new SideBySideRow(12, actions);
    row->setObjectName(QStringLiteral("welcome.cardRow"));
    // Importing from here does nothing, as the welcome screen's design says.
    row->add(card("square.and.arrow.down", SystemColors::blue(), localized("Import Audio"),
        localized("Transcribe existing files"), false, [] {}));
    row->add(card("note.text.badge.plus", SystemColors::green(), localized("New Note"),
        localized("Start with a blank note"), false, [this] { m_library.createNewNote(); }));
    a->addWidget(row);
    auto* calendar = new EmptyStateCalendarRow(localized("Connect your calendar to auto-create notes for meetings"), actions);
    calendar->setObjectName(QStringLiteral("welcome.calendar"));
    connect(calendar, &QAbstractButton::clicked, this,
        [] { Q_EMIT NavigationCoordinator::shared().calendarSettingsRequested(); });
    a->addWidget(calendar);
    auto* center = new QHBoxLayout;
    center->addStretch();
    center->addWidget(actions, 1);
    center->addStretch();
    l->addLayout(center);

    auto* tip = plainTextLabel(
        localizedFormat("Quick tip: Press %@ anywhere to create a new note", { newNoteShortcutText() }), 11,
        QFont::Normal, withOpacity(secondaryLabel(scheme), 0.6), w);
    tip->setObjectName(QStringLiteral("welcome.tip"));
    tip->setAlignment(Qt::AlignCenter);
    l->addWidget(tip);
    l->addStretch();
    return w;
}

NotesLibraryScreen::~NotesLibraryScreen()
{
    // The open note saves its last text as it closes, and that save's sync
    // reaches the library's signals: none may rebuild a screen half gone.
    m_tearingDown = true;
    disconnect(&m_library, nullptr, this, nullptr);
    closeNoteScreen();
}

void NotesLibraryScreen::closeNoteScreen()
{
    if (!m_noteScreen)
        return;
    // Cleared before the delete, and rebuilds held off until it is done: the
    // closing screen saves, its save starts a sync, and a rebuild from that
    // sync must find no screen to delete a second time.
    NoteDetailScreen* closing = m_noteScreen;
    m_noteScreen = nullptr;
    const bool nested = std::exchange(m_closingNoteScreen, true);
    delete closing;
    m_closingNoteScreen = nested;
}

void NotesLibraryScreen::rebuild() { refresh(Rows::all); }

void NotesLibraryScreen::refresh(Rows rows)
{
    if (m_tearingDown)
        return;
    if (m_closingNoteScreen) {
        if (!std::exchange(m_rebuildQueued, true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_rebuildQueued = false;
                    rebuild();
                },
                Qt::QueuedConnection);
        return;
    }
    const NotesViewMode mode = m_library.viewMode();
    QString page;
    if (m_library.isNoteOpenOverCollection()) {
        page = QStringLiteral("note");
    } else if (mode == NotesViewMode::detail) {
        page = QStringLiteral("detail");
    } else {
        switch (m_library.collectionEmptyState()) {
        case NotesListView::EmptyState::none:
            page = mode == NotesViewMode::grid ? QStringLiteral("grid") : QStringLiteral("list");
            break;
        case NotesListView::EmptyState::welcome:
            page = QStringLiteral("empty.welcome");
            break;
        case NotesListView::EmptyState::workspace:
            page = QStringLiteral("empty.workspace");
            break;
        case NotesListView::EmptyState::favorites:
            page = QStringLiteral("empty.favorites");
            break;
        case NotesListView::EmptyState::folder: {
            page = QStringLiteral("empty.folder");
            if (auto* b
                = m_empty.value(QStringLiteral("folder"))->findChild<QPushButton*>(QStringLiteral("empty.primary")))
                b->setText(localizedFormat("Create Note in %@", { m_library.folderName() }));
            break;
        }
        case NotesListView::EmptyState::search:
            page = QStringLiteral("empty.search");
            if (auto* t = m_empty.value(QStringLiteral("search"))->findChild<QLabel*>(QStringLiteral("empty.title")))
                t->setText(localizedFormat("No results for \"%@\"", { m_library.debouncedSearchText() }));
            break;
        }
    }
    if (QWidget* w = m_pageByName.value(page); w && m_pages->currentWidget() != w)
        m_pages->setCurrentWidget(w);
    m_listHeader->setText(localizedFormat("%lld Notes", { QString::number(m_library.displayedNotes().size()) }));

    // Compact column and its empty state.
    const auto compact = m_library.compactEmptyState();
    using Compact = NotesListView::CompactEmptyState;
    m_compactStack->setCurrentWidget(compact == Compact::none ? static_cast<QWidget*>(m_compact)
            : compact == Compact::restore                     ? m_compactRestore
                                                              : m_compactEmpty);
    if (compact != Compact::none && compact != Compact::restore) {
        QString title;
        QString message;
        switch (compact) {
        case NotesListView::CompactEmptyState::favorites:
            title = localized("notes.compact_empty_favorites_title", "No favorites");
            message = localized("notes.compact_empty_favorites_message", "Star a note to see it here.");
            break;
        case NotesListView::CompactEmptyState::folder:
            title = m_library.folderName();
            message = localized("notes.compact_empty_folder_message", "This folder is empty.");
            break;
        case NotesListView::CompactEmptyState::search:
            title = localized("notes.no_results", "No results");
            message = localizedFormat("No notes match \"%@\"", { m_library.debouncedSearchText() });
            break;
        default:
            title = localized("notes.compact_empty_title", "No notes yet");
            message = localized("notes.compact_empty_message", "Create a note to get started.");
            break;
        }
        if (auto* badge = m_compactEmpty->findChild<GradientBadge*>(QStringLiteral("empty.badge"))) {
            auto [symbol, style] = compactBadge(compact);
            badge->setSymbol(symbol);
            badge->setStyle(style);
        }
        m_compactEmpty->findChild<QLabel*>(QStringLiteral("empty.title"))->setText(title);
        m_compactEmpty->findChild<QLabel*>(QStringLiteral("empty.message"))->setText(message);
        m_compactEmpty->findChild<QPushButton*>(QStringLiteral("empty.secondary"))
            ->setVisible(compact == NotesListView::CompactEmptyState::search);
    }
    m_compactColumn->setVisible(!m_library.showChatPanel() || !m_library.selectedNote());
    refreshNotePane();
    refreshToolbar();
    refreshTemplatePicker();
    layoutGrid();
    const QUuid selected = m_library.selectedNote() ? m_library.selectedNote()->id() : QUuid();
    // A new selection changes only the rows of the note left and the note chosen.
    const QUuid left = std::exchange(m_rowSelected, selected);
    for (QListView* v : { m_grid, m_list, m_compact }) {
        if (rows == Rows::all) {
            v->viewport()->update();
            continue;
        }
        for (const QUuid& id : { left, selected })
            if (const int row = id.isNull() ? -1 : m_model->rowOf(id); row >= 0)
                v->update(m_model->index(row));
    }
}

void NotesLibraryScreen::refreshNotePane()
{
    std::shared_ptr<Note> note = m_library.selectedNote();
    m_detailMiddle->setCurrentIndex(note ? 1 : 0);
    QWidget* host = m_library.viewMode() == NotesViewMode::detail ? m_detailNoteHost : m_paneNoteHost;
    if (!note || note->isDeleted()) {
        refreshChatPanel();
        closeNoteScreen();
        showActionBar(nullptr);
        return;
    }
    if (m_noteScreen && m_noteScreen->view().note()->id() == note->id() && m_noteScreen->parentWidget() == host) {
        refreshChatPanel();
        return;
    }
    closeNoteScreen();
    // Closing may have moved the selection on; the queued rebuild follows it.
    if (m_library.selectedNote() != note)
        return;
    showActionBar(note);
    NoteScreenServices services;
    NoteOrganisationServices& o = services.organisation;
    o.context = &m_library.context();
    o.clock = &m_library.clock();
    o.scheduleSync = m_library.services().scheduleSync;
    o.track = m_library.services().track;
    o.moveNote = [library = &m_library](const std::shared_ptr<Note>& n, const std::shared_ptr<NoteFolder>& f) {
        return library->moveNote(n, f);
    };
    services.copyText = m_library.services().copyText;
    services.captureMode = m_library.captureMode();
    services.editorPool = m_library.services().editorPool;
    if (m_library.services().fillNoteScreen)
        m_library.services().fillNoteScreen(services);
    QPointer<NotesListView> library(&m_library);
    services.openChatSidePanel = [library] {
        if (library)
            library->setShowChatPanel(true);
    };
    m_noteScreen = new NoteDetailScreen(services, note, host);
    host->layout()->addWidget(m_noteScreen);
    refreshChatPanel();
}

ChatSidePanelSlot* NotesLibraryScreen::chatPanelSlot() const
{
    return m_library.viewMode() == NotesViewMode::detail ? m_detailChat : m_paneChat;
}

void NotesLibraryScreen::refreshChatPanel()
{
    const std::shared_ptr<Note> note = m_library.selectedNote();
    const bool chat = m_library.showChatPanel() && note && !note->isDeleted();
    ChatSidePanelSlot* shown = chatPanelSlot();
    for (ChatSidePanelSlot* slot : { m_detailChat, m_paneChat })
        if (slot != shown || !chat)
            slot->dismiss();
    if (m_noteScreen)
        m_noteScreen->view().setSidePanelChatShown(chat);
    if (!chat)
        return;
    QPointer<NotesListView> library(&m_library);
    QPointer<NotesLibraryScreen> self(this);
    shown->present(note->id(), [note, library, self](QWidget* parent) {
        ChatSurfaceServices services;
        if (self && self->m_noteScreen)
            services = self->m_noteScreen->chatServices();
        auto close = [library] {
            if (library)
                library->setShowChatPanel(false);
        };
        auto fullScreen = [library, self] {
            if (library)
                library->setShowChatPanel(false);
            if (self && self->m_noteScreen)
                self->m_noteScreen->view().setFullScreenChat(true);
        };
        return new ChatPanelView(note, false, close, fullScreen, services, parent);
    });
}

void NotesLibraryScreen::refreshTemplatePicker()
{
    if (m_library.showTemplatePicker() == !m_templatePicker.isNull())
        return;
    if (m_templatePicker) {
        // Closed from its own click handler: it goes once that has returned.
        m_templatePicker->hide();
        m_templatePicker->deleteLater();
        m_templatePicker = nullptr;
        return;
    }
    // Almost transparent: the screen stays as it is, yet a click beside the card closes it.
    QPointer<NotesListView> library(&m_library);
    m_templatePicker = OverlayBackdrop::templatePicker(
        this, QColor(0, 0, 0, 1),
        [library](NoteTemplate chosen) {
            if (library)
                library->createNoteFromTemplate(chosen);
        },
        [library] {
            if (library)
                library->setShowTemplatePicker(false);
        },
        &m_library.clock());
    m_templatePicker->setObjectName(QStringLiteral("notes.templatePicker"));
}

NoteDetailScreen* NotesLibraryScreen::noteScreen() const { return m_noteScreen; }

void NotesLibraryScreen::showActionBar(const std::shared_ptr<Note>& note)
{
    if (!note || m_library.viewMode() != NotesViewMode::detail) {
        delete m_actionBar;
        return;
    }
    NoteOrganisationServices services;
    services.context = &m_library.context();
    services.clock = &m_library.clock();
    services.scheduleSync = m_library.services().scheduleSync;
    auto* library = &m_library;
    auto* bar = new NoteActionBar(
        services, note, m_library.scopedFolders(), [library, note] { library->deleteNote(note); },
        [library, note] { library->duplicateNote(note); },
        [library, note](const std::shared_ptr<NoteFolder>& folder) { library->moveNote(note, folder); });
    // Shown already, for the note selected before: the bar stays in place
    // for this note and does not rise in again.
    if (m_actionBar) {
        NoteActionBar& before = m_actionBar->bar();
        bar->setParent(m_actionBar);
        m_actionBar->setBar(*bar);
        // It may be the old bar's own action that moved the selection on.
        before.deleteLater();
        return;
    }
    m_actionBar = new NoteActionBarWidget(*bar, m_compactColumn);
    bar->setParent(m_actionBar);
    m_actionBar->adjustSize();
    placeActionBar();
    m_actionBar->show();
    m_actionBar->raise();
    // The column has its final height once the layout has run.
    QTimer::singleShot(0, this, [this] { placeActionBar(); });
}

void NotesLibraryScreen::placeActionBar()
{
    if (!m_actionBar)
        return;
    const QSize size = m_actionBar->sizeHint();
    m_actionBar->setGeometry((m_compactColumn->width() - size.width()) / 2,
        m_compactColumn->height() - size.height() - 16, size.width(), size.height());
}

void NotesLibraryScreen::refreshToolbar()
{
    const auto items = m_library.toolbarItems();
    m_sort->setVisible(items.sortMenu);
    m_viewSwitch->setVisible(items.viewSwitch);
    m_share->setVisible(items.share);
    m_actions->setVisible(items.actions);
    m_back->setVisible(items.back);
    const auto& note = m_library.selectedNote();
    m_share->setEnabled(!m_library.isShareLoading());
    if (note)
        m_share->setToolTip(note->shareToken() ? localized("notes.note_header_button_copy_link", "Copy Link")
                                               : localized("notes.note_header_button_share", "Share"));
    const NotesViewMode mode = m_library.viewMode();
    // The detail mode's column has a search field of its own.
    m_search->setVisible(!m_library.isNoteOpenOverCollection() && mode != NotesViewMode::detail);
    m_title->setText(
        m_library.isNoteOpenOverCollection() || mode == NotesViewMode::detail ? QString() : m_library.listTitle());
    for (int i = 0; i < m_viewButtons.size(); ++i)
        m_viewButtons[i]->setChecked(int(mode) == i);
}

QSize NotesLibraryScreen::gridCellSize(int paneWidth, int layoutWidth)
{
    // The columns follow the pane's whole width; the cells share the width
    // the view lays its items out in. Each cell holds a card and half the
    // 16-point gaps around it, which with the view's 12-point margins makes
    // the grid's 20-point padding. The view wraps a row whose cells reach its
    // last pixel column, so the cells leave it free.
    const int columns = gridColumns(paneWidth);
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
    const QSize cell = gridCellSize(m_grid->width(), gridLayoutWidth());
    // Setting the size lays every card out again, even when it is unchanged.
    if (m_grid->gridSize() != cell) {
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
    return QWidget::eventFilter(watched, event);
}

void NotesLibraryScreen::keyPressEvent(QKeyEvent* event)
{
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
    m_appeared = true;
    m_library.appear();
    rebuild();
}

} // namespace corvane
