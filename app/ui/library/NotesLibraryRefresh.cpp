// The notes library brought up to date: its rows and pages, the note pane,
// the chat panel, the template picker, the action bar and the toolbar.

#include "app/ui/library/NotesLibraryScreen.h"

#include "app/look/SystemColors.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"
#include "app/ui/common/LibraryRestorePlaceholder.h"
#include "app/ui/library/GradientBadge.h"
#include "app/ui/note/NoteActionBar.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/shell/OverlayBackdrop.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

namespace {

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
    // refresh() asks for a badge only when the state is neither none nor restore, so those two
    // never end up here.
    default:
        return { QStringLiteral("note.text"), { SystemColors::purple(), SystemColors::blue(), 0.15, 0.15 } };
    }
}

} // namespace

void NotesLibraryScreen::rebuild() { refresh(Rows::all); }

void NotesLibraryScreen::refresh(Rows rows)
{
    // This also stops a rebuild that was queued before teardown began, since it comes back through
    // here.
    if (m_tearingDown)
        return;
    // While a note screen is closing, the refresh is put off to the event loop. The exchange
    // returns the old flag, so three calls during one close queue a single rebuild. That rebuild
    // covers all rows, so it also satisfies a call that asked for fewer.
    if (m_closingNoteScreen) {
        if (!std::exchange(m_rebuildQueued, true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the rebuild runs, so that if the rebuild meets another close
                    // it can queue a new one.
                    m_rebuildQueued = false;
                    rebuild();
                },
                Qt::QueuedConnection);
        return;
    }
    const NotesViewMode mode = m_library.viewMode();
    QString page;
    // The order decides: a note open over the collection wins over the view mode, and the empty
    // states count only in grid and list mode.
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
            // m_empty is keyed by the bare name, here "folder", while m_pageByName uses the name
            // with its "empty." prefix.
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
    // A name with no page leaves the current one showing, and a page already on top is not set
    // again.
    if (QWidget* w = m_pageByName.value(page); w && m_pages->currentWidget() != w)
        m_pages->setCurrentWidget(w);
    m_listHeader->setText(localizedFormat("%lld Notes", { QString::number(m_library.displayedNotes().size()) }));

    // Compact column and its empty state.
    const auto compact = m_library.compactEmptyState();
    using Compact = NotesListView::CompactEmptyState;
    // The stack shows the list, the restore placeholder or one shared empty page. The cast gives
    // the nested conditional a common pointer type.
    m_compactStack->setCurrentWidget(compact == Compact::none ? static_cast<QWidget*>(m_compact)
            : compact == Compact::restore                     ? m_compactRestore
                                                              : m_compactEmpty);
    // One widget serves all the remaining empty states, so title, message, badge and button are
    // set on each pass; anything left out would keep the look of the state before.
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
    // The column gives way only when the chat panel is on and a note is selected; either one alone
    // leaves it in place.
    m_compactColumn->setVisible(!m_library.showChatPanel() || !m_library.selectedNote());
    // The note pane goes first because closing a note screen can move the selection. The toolbar
    // and the row repaint below then read the selection as it stands afterwards.
    refreshNotePane();
    refreshToolbar();
    refreshTemplatePicker();
    layoutGrid();
    // A null id stands for no selection, and the loop below turns it into row -1, which is
    // skipped.
    const QUuid selected = m_library.selectedNote() ? m_library.selectedNote()->id() : QUuid();
    // A new selection changes only the rows of the note left and the note chosen.
    const QUuid left = std::exchange(m_rowSelected, selected);
    // The three views share m_model, so one row number fits them all. Going from note A to note B
    // repaints two rows in each view; a note that is not among the displayed ones gives -1 and is
    // passed over. This only repaints: changed rows reach the views through the model's reset.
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
    // A copy of the pointer, so the note stays alive and can be compared with the selection after
    // closeNoteScreen().
    std::shared_ptr<Note> note = m_library.selectedNote();
    m_detailMiddle->setCurrentIndex(note ? 1 : 0);
    QWidget* host = m_library.viewMode() == NotesViewMode::detail ? m_detailNoteHost : m_paneNoteHost;
    if (!note || note->isDeleted()) {
        // The chat panel is refreshed before the close, so a screen that is still open is told
        // that its side chat has gone.
        refreshChatPanel();
        closeNoteScreen();
        showActionBar(nullptr);
        return;
    }
    // With the same note in the same host, the open screen is kept along with its state. The host
    // is part of the test because switching to or from detail mode moves the note to the other
    // host, which takes a new screen.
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
    // This holds a plain pointer, so the library must outlive the note screen that uses it.
    o.moveNote = [library = &m_library](const std::shared_ptr<Note>& n, const std::shared_ptr<NoteFolder>& f) {
        return library->moveNote(n, f);
    };
    services.copyText = m_library.services().copyText;
    services.captureMode = m_library.captureMode();
    services.editorPool = m_library.services().editorPool;
    // The hook is optional. It runs before openChatSidePanel is assigned, so the handler below
    // replaces any the hook may have set.
    if (m_library.services().fillNoteScreen)
        m_library.services().fillNoteScreen(services);
    QPointer<NotesListView> library(&m_library);
    services.openChatSidePanel = [library] {
        if (library)
            library->setShowChatPanel(true);
    };
    m_noteScreen = new NoteDetailScreen(services, note, host);
    host->layout()->addWidget(m_noteScreen);
    // This must follow the assignment of m_noteScreen: the new screen has to be told whether the
    // side chat is shown, and the chat panel takes its services from it.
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
    // Each view mode has its own slot. The one not in use is dismissed every time, and both are
    // when there is no chat to show, so two panels never stay up together.
    for (ChatSidePanelSlot* slot : { m_detailChat, m_paneChat })
        if (slot != shown || !chat)
            slot->dismiss();
    if (m_noteScreen)
        m_noteScreen->view().setSidePanelChatShown(chat);
    if (!chat)
        return;
    QPointer<NotesListView> library(&m_library);
    QPointer<NotesLibraryScreen> self(this);
    // The lambda builds the panel when the slot calls it, and looks up m_noteScreen only then.
    // Without a note screen the panel gets default services. The captured note is shared, so it
    // lives as long as the lambda does.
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
            // Tested after the side panel is switched off, not before, in case that call has
            // closed or replaced the note screen.
            if (self && self->m_noteScreen)
                self->m_noteScreen->view().setFullScreenChat(true);
        };
        return new ChatPanelView(note, false, close, fullScreen, services, parent);
    });
}

void NotesLibraryScreen::refreshTemplatePicker()
{
    // Nothing to do when the wish and the widget agree: wanted and present, or unwanted and
    // absent. Past this line, an existing picker means close and a missing one means create.
    if (m_library.showTemplatePicker() == !m_templatePicker.isNull())
        return;
    if (m_templatePicker) {
        // Closed from its own click handler: it goes once that has returned.
        m_templatePicker->hide();
        m_templatePicker->deleteLater();
        // Cleared at once, because deleteLater() leaves the object alive for a while and a refresh
        // in between would take the picker as still open.
        m_templatePicker = nullptr;
        return;
    }
    // Almost transparent: the screen stays as it is, yet a click beside the card closes it.
    QPointer<NotesListView> library(&m_library);
    // Neither callback removes the picker itself. Closing only changes the library's flag, and the
    // next refresh finds that flag at odds with the widget and takes the picker down.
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

void NotesLibraryScreen::showActionBar(const std::shared_ptr<Note>& note)
{
    // The bar belongs to detail mode alone, so a null note or any other mode removes it. Deleting
    // a null pointer does nothing, so there is no need to check for a bar first.
    if (!note || m_library.viewMode() != NotesViewMode::detail) {
        delete m_actionBar;
        return;
    }
    NoteOrganisationServices services;
    services.context = &m_library.context();
    services.clock = &m_library.clock();
    services.scheduleSync = m_library.services().scheduleSync;
    auto* library = &m_library;
    // The actions capture the note itself, not the selection, so a bar keeps acting on the note it
    // was built for even after the selection has moved on.
    auto* bar = new NoteActionBar(
        services, note, m_library.scopedFolders(), [library, note] { library->deleteNote(note); },
        [library, note] { library->duplicateNote(note); },
        [library, note](const std::shared_ptr<NoteFolder>& folder) { library->moveNote(note, folder); });
    // Shown already, for the note selected before: the bar stays in place
    // for this note and does not rise in again.
    if (m_actionBar) {
        // The old bar is fetched before setBar() puts the new one in its place; afterwards there
        // would be no way to reach it for deletion.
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
    // Placed once now so that it does not first appear in the wrong spot, and again from the timer
    // below.
    placeActionBar();
    m_actionBar->show();
    m_actionBar->raise();
    // The column has its final height once the layout has run.
    QTimer::singleShot(0, this, [this] { placeActionBar(); });
}

void NotesLibraryScreen::placeActionBar()
{
    // The deferred call from showActionBar() can arrive after the bar has been removed.
    if (!m_actionBar)
        return;
    const QSize size = m_actionBar->sizeHint();
    // Centred across the column, 16 pixels above its bottom edge. In a column of 300 by 600, a bar
    // of 200 by 40 lands at x 50 and y 544.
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
    // The tooltip follows the share token: a note that has one offers to copy its link, one
    // without offers to share. With no note selected the old text stays.
    if (note)
        m_share->setToolTip(note->shareToken() ? localized("notes.note_header_button_copy_link", "Copy Link")
                                               : localized("notes.note_header_button_share", "Share"));
    const NotesViewMode mode = m_library.viewMode();
    // The detail mode's column has a search field of its own.
    m_search->setVisible(!m_library.isNoteOpenOverCollection() && mode != NotesViewMode::detail);
    m_title->setText(
        m_library.isNoteOpenOverCollection() || mode == NotesViewMode::detail ? QString() : m_library.listTitle());
    // The buttons must stand in the order of the NotesViewMode values, since a button's index is
    // compared with the mode's number.
    for (int i = 0; i < m_viewButtons.size(); ++i)
        m_viewButtons[i]->setChecked(int(mode) == i);
}

} // namespace corvane
