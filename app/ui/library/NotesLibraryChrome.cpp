// The notes library's fixed parts: its toolbar, the scope header, the
// placeholders, the empty states and the welcome.

#include "app/ui/library/NotesLibraryScreen.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/common/RoundedPlate.h"
#include "app/ui/common/SegmentedCapsule.h"
#include "app/ui/common/SideBySideRow.h"
#include "app/ui/library/EmptyStateActionCard.h"
#include "app/ui/library/EmptyStateCalendarRow.h"
#include "app/ui/library/GradientBadge.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/shell/FocusRing.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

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

// Looks the badge up by symbol name; star gives a 72-point badge with a 32-point symbol. A name
// other than these four gives nullopt, and makeEmptyState then draws the bare symbol. A new empty
// state that wants a badge needs an entry here.
std::optional<EmptyBadge> emptyStateBadge(const QString& symbol)
{
    const QColor grey = secondaryLabel(currentColorScheme());
    if (symbol == QLatin1String("star"))
        return EmptyBadge { 72, 32, { QColor(255, 204, 0), SystemColors::orange(), 0.2, 0.15 } };
    if (symbol == QLatin1String("folder"))
        return EmptyBadge { 72, 32, { SystemColors::blue(), SystemColors::purple(), 0.2, 0.15 } };
    // Both gradient ends are the same colour, so this badge has one flat tint.
    if (symbol == QLatin1String("magnifyingglass"))
        return EmptyBadge { 64, 28, { withOpacity(grey, 0.5), withOpacity(grey, 0.5), 0.2, 0.2 } };
    if (symbol == QLatin1String("note.text"))
        return EmptyBadge { 56, 24, { SystemColors::purple(), SystemColors::blue(), 0.15, 0.15 } };
    return std::nullopt;
}

// The tip doubles as the accessible name, because the button has no text of its own for a screen
// reader. The icon is made with the scheme's colour at the time of the call.
QToolButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(IconRegistry::icon(symbol, secondaryLabel(currentColorScheme())));
    PlainText::setToolTip(b, tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    FocusRing::attach(b, 6);
    return b;
}

} // namespace

// Creates the toolbar and wires its buttons to the library, keeping the parts in members. The
// title text and the checked view button are left unset here. Both drop-down menus are filled as
// they open, so they show the library's state at that moment.
QWidget* NotesLibraryScreen::makeToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("notes.toolbar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(14, 8, 14, 8);
    l->setSpacing(6);
    m_back = iconButton(QStringLiteral("chevron.left"), localized("Back"), bar);
    // iconButton makes an icon-only button, so the back button also needs its text and a style
    // that shows it.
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
        // Without clearing, a second opening would list every order twice.
        sortMenu->clear();
        for (NotesSortOrder order : allCases<NotesSortOrder>()) {
            QAction* a = sortMenu->addAction(
                NotesLibraryValues::sortTitle(order), this, [this, order] { m_library.setSortOrder(order); });
            a->setCheckable(true);
            // The actions aren't in a group: the tick follows from the comparison with the
            // library's order, and the menu is rebuilt before it is shown again.
            a->setChecked(order == m_library.sortOrder());
        }
    });
    m_sort->setMenu(sortMenu);
    l->addWidget(m_sort);

    m_viewSwitch = new QWidget(bar);
    m_viewSwitch->setObjectName(QStringLiteral("notes.viewSwitch"));
    m_viewSwitch->setToolTip(localized("View Mode"));
    // Three equal buttons without gaps share the 110, about 36 each.
    m_viewSwitch->setFixedWidth(110);
    auto* sw = new QHBoxLayout(m_viewSwitch);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(0);
    // A button group is exclusive by default, so checking one mode unchecks the other two.
    auto* group = new QButtonGroup(m_viewSwitch);
    // The order here is the order on screen and in m_viewButtons: grid at index 0, list at 1,
    // detail at 2.
    const std::pair<NotesViewMode, const char*> modes[] = { { NotesViewMode::grid, "square.grid.2x2" },
        { NotesViewMode::list, "list.bullet" }, { NotesViewMode::detail, "sidebar.left" } };
    for (const auto& [mode, symbol] : modes) {
        auto* b = iconButton(QString::fromLatin1(symbol), NotesLibraryValues::viewModeTitle(mode), m_viewSwitch);
        b->setCheckable(true);
        // The text is set even when the icon is shown, so the button has something to fall back on
        // if the registry has no icon for the symbol.
        b->setText(NotesLibraryValues::viewModeTitle(mode));
        if (b->icon().isNull())
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(b);
        sw->addWidget(b, 1);
        m_viewButtons.append(b);
        // mode = mode copies the value into the closure, because the loop variable is gone by the
        // time of the click.
        connect(b, &QToolButton::clicked, this, [this, mode = mode] { m_library.setViewMode(mode); });
    }
    l->addWidget(m_viewSwitch);

    m_share = iconButton(QStringLiteral("link"), localized("notes.note_header_button_share", "Share"), bar);
    m_share->setObjectName(QStringLiteral("notes.share"));
    // One button serves both states: a note with a share token gets a menu to copy or stop the
    // link, and for a note without one createShareLink runs at once.
    connect(m_share, &QToolButton::clicked, this, [this] {
        const auto& note = m_library.selectedNote();
        if (!note)
            return;
        if (note->shareToken()) {
            // A local menu is enough, since exec() returns only after it has closed.
            QMenu menu(this);
            menu.addAction(localized("notes.note_header_button_copy_link", "Copy Link"), this,
                [this] { m_library.copyShareLink(); });
            menu.addAction(localized("notes.note_header_button_stop_sharing", "Stop Sharing"), this,
                [this] { confirmStopSharing(); });
            // The point is the button's bottom-left corner; for a button 24 high it lies 24 below
            // its top edge.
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
        // Taken by value because entries below hold on to the note after this function returns.
        const auto note = m_library.selectedNote();
        if (!note)
            return;
        actions->addAction(note->isFavorite() ? localized("Remove from Favorites") : localized("Add to Favorites"),
            this, [this] { m_library.toggleFavorite(); });
        actions->addSeparator();
        QMenu* move = actions->addMenu(localized("Move to Folder"));
        // The folder entries follow the same rules as the submenu in noteContextMenu, so a change
        // to one belongs in the other as well: remove only for a filed note, the current folder
        // greyed out, a disabled line when there are none.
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

// Asks before revoking, because people who have the link lose access. Only an explicit click on
// Stop Sharing revokes; Cancel, Escape and closing the box leave the link alone.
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
    // exec() returns no usable standard button for custom buttons, so the clicked one is compared
    // by pointer.
    if (box.clickedButton() == stop)
        m_library.revokeShareLink();
}

// Builds a centred column of badge, texts and shortcut hint. Equal stretches at top and bottom
// hold it in the middle, and the inner layout keeps title and subtitle 8 apart while the blocks
// stand 20 apart. Label colours are those of the scheme at the time of the call.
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
    // The pixmap is drawn for this screen's pixel ratio at build time, so the small symbol stays
    // sharp on a scaled display.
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

// Builds the header once with every variant of the team area in it: the workspace menu, the
// loading row, the create-team row and the error line. The refresh closure at the end then decides
// which are visible and fills in names, icons and menu entries. Widgets that depend on state are
// therefore created empty here.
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
    // The segment ids are the enum values as integers; refresh selects by the same id, and the
    // chosen handler casts it back.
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
    // Filled by refresh rather than on opening, so its entries are as recent as the last library
    // signal.
    auto* selectorMenu = new QMenu(selector);
    selector->setMenu(selectorMenu);
    l->addWidget(selector, 0, Qt::AlignLeft);
    auto* loading = new QWidget(header);
    loading->setObjectName(QStringLiteral("notes.workspaceLoading"));
    {
        // The block gives this row its own scope, apart from the header row of the same name.
        auto* row = new QHBoxLayout(loading);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* spinner = new QProgressBar(loading);
        // An empty range turns the bar into a busy indicator without a percentage.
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
    // Brings the whole header in line with the library and can run any number of times. It
    // captures the child widgets as plain pointers; header owns them and is the context of the
    // connections, so Qt stops calling it once header is destroyed.
    auto refresh = [this, header, destination, destinationIcon, scope, selector, selectorMenu, loading, noTeam, error] {
        // With teams off the header is hidden and nothing else is worked out; the next refresh
        // with teams on fills it in completely.
        header->setVisible(m_library.teamsEnabled());
        if (!m_library.teamsEnabled())
            return;
        const bool workspace = m_library.effectiveScope() == NotesScopeMode::workspace;
        scope->setCurrentId(int(workspace ? NotesScopeMode::workspace : NotesScopeMode::personal));
        const auto active = m_library.activeTeamWorkspace();
        const ColorScheme colors = currentColorScheme();
        const QColor tone = workspace ? primaryLabel(colors) : secondaryLabel(colors);
        // In the workspace scope without an active team the general word Team stands in for the
        // name.
        destination->setText(workspace ? (active ? active->name : localized("notes.team", "Team"))
                                       : localized("notes.personal", "Personal"));
        // Only the text colour is replaced in a copy of the palette, which leaves its other roles
        // as they were.
        QPalette palette = destination->palette();
        palette.setColor(QPalette::WindowText, tone);
        destination->setPalette(palette);
        // The colour is part of the pixmap, so the symbol is drawn again with the tone instead of
        // being restyled.
        destinationIcon->setPixmap(
            IconRegistry::pixmap(workspace ? QStringLiteral("person.2.fill") : QStringLiteral("person.crop.circle"),
                tone, 11, devicePixelRatioF()));
        const auto kind = m_library.teamSelector();
        // At most one of the three shows: in the workspace scope with kind none it is the
        // create-team row, and in the personal scope all three are hidden.
        loading->setVisible(workspace && kind == NotesListView::TeamSelector::loading);
        noTeam->setVisible(workspace && kind == NotesListView::TeamSelector::none);
        selector->setVisible(workspace && kind == NotesListView::TeamSelector::menu);
        selector->setText(PlainText::menuText(active ? active->name : localized("Select team")));
        // refresh runs on each connected signal, so the old entries have to go first or teams
        // would appear twice.
        selectorMenu->clear();
        for (const auto& w : m_library.teamWorkspaces()) {
            QAction* item = selectorMenu->addAction(PlainText::menuText(w.name));
            // active is tested first because there may be no active team; then no entry gets the
            // checkmark.
            const bool current = active && active->id == w.id;
            if (current)
                item->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), primaryLabel(colors)));
            // Copied, since the action fires long after w has gone out of scope.
            const QUuid id = w.id;
            connect(item, &QAction::triggered, this, [this, id] { m_library.selectTeamWorkspace(id); });
        }
        // A team error isn't shown in the personal scope, where the team controls are hidden as
        // well.
        const auto message = workspace ? m_library.teamSelectorError() : std::nullopt;
        error->setVisible(message.has_value());
        error->setText(message.value_or(QString()));
    };
    connect(&m_library, &NotesListView::viewStateChanged, header, refresh);
    connect(&m_library, &NotesListView::notesScopeChanged, header, refresh);
    connect(&m_library, &NotesListView::displayedNotesChanged, header, refresh);
    // The signals only report later changes, so the first state has to be set by hand.
    refresh();
    return header;
}

// Builds a centred empty state from badge, title, message and up to two buttons. An empty button
// text leaves that button out, so a state without actions passes two empty strings. The callbacks
// are copied into the click handlers and may be empty.
QWidget* NotesLibraryScreen::makeEmptyState(const QString& symbol, const QString& title, const QString& message,
    const QString& actionText, std::function<void()> action, const QString& secondText, std::function<void()> second)
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(12);
    l->addStretch();
    // The symbol picks the form: folder gets a gradient badge, while a symbol emptyStateBadge
    // doesn't know gets a plain 32-point icon in the secondary label colour.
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
    // The secondary button is added first and so comes before the primary one in the row.
    if (!secondText.isEmpty()) {
        auto* b = new QPushButton(secondText, w);
        b->setObjectName(QStringLiteral("empty.secondary"));
        // Borderless on a faint fill.
        const QColor fill = withOpacity(primaryLabel(currentColorScheme()), 0.05);
        const QColor ink = secondaryLabel(currentColorScheme());
        b->setFont(uiFont(12, QFont::Medium));
        b->setCursor(Qt::PointingHandCursor);
        // Each arg() fills the lowest-numbered marker left, so the chain has to follow %1 to %8:
        // red, green, blue and alpha of the fill, then of the ink.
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
        // Calling an empty std::function throws, so the test lets a button without a callback do
        // nothing instead.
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
        // The accent is written into the style sheet as a #rrggbb string when the button is built,
        // so it keeps that value until a new state is made.
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                        "border-radius: 6px; padding: 8px 16px; }")
                             .arg(Theme::shared().accentColor().name()));
        connect(b, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        buttons->addWidget(b);
    }
    // With the stretch before the buttons this keeps them centred, whether there are two, one or
    // none.
    buttons->addStretch();
    l->addLayout(buttons);
    l->addStretch();
    return w;
}

// Builds the welcome as one centred column: header, action cards, tip. The record and new-note
// cards act through the library, while the calendar row goes through the navigation coordinator.
// Colours are taken from the scheme at the time of the call.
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
    // Makes a card inside actions, names it and connects its click. It captures by reference, so
    // it can be used only within this method; act is moved into the connection and lives with the
    // card.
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
    auto* calendar
        = new EmptyStateCalendarRow(localized("Connect your calendar to auto-create notes for meetings"), actions);
    calendar->setObjectName(QStringLiteral("welcome.calendar"));
    // Emits the shared coordinator's request signal, so this screen needs no knowledge of the
    // calendar settings themselves.
    connect(calendar, &QAbstractButton::clicked, this,
        [] { Q_EMIT NavigationCoordinator::shared().calendarSettingsRequested(); });
    a->addWidget(calendar);
    // The actions have the only stretch factor, so they grow first; once they reach 400 the rest
    // goes to the two sides. A width of 700 here leaves about 150 on each side.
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

} // namespace corvane
