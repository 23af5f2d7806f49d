#pragma once

#include "app/ui/library/NotesListView.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTextBrowser;
class QToolButton;

namespace corvane {

class ChatSidePanelSlot;
class LibraryRestorePlaceholder;

class NoteActionBarWidget;
class NoteDetailScreen;

// The displayed notes as a list model: one row per note, the note itself
// under Qt::UserRole. Rows are dragged as note ids.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int noteRole = Qt::UserRole;

    explicit NotesListModel(NotesListView& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    std::shared_ptr<Note> noteAt(int row) const;
    int rowOf(const QUuid& id) const;

private:
    NotesListView& m_library;
};

// Paints a note as a compact row, a list row or a grid card.
class NoteCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Kind { compact, list, card };
    NoteCellDelegate(NotesListView& library, Kind kind, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    NotesListView& library() const { return m_library; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // A card fills its grid cell.
    void setCellSize(QSize size) { m_cellSize = size; }

private:
    NotesListView& m_library;
    Kind m_kind;
    QSize m_cellSize;
};

// The notes library screen over its view model: a grid of cards, a list of
// rows or a compact column beside the open note, the empty states, the scope
// header with teams on, and the toolbar. State lives in the model.
class NotesLibraryScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotesLibraryScreen(NotesListView& library, QWidget* parent = nullptr);
    ~NotesLibraryScreen() override;

    NotesListView& library() const { return m_library; }
    // ⌊width / 220⌋ held to 2–5.
    static int gridColumns(qreal width);
    // A grid cell for the pane's width and the width the grid lays its
    // cards out in: the columns fill it.
    static QSize gridCellSize(int paneWidth, int layoutWidth);
    int gridLayoutWidth() const;
    static constexpr int gridMargin = 12;
    QListView* gridView() const { return m_grid; }
    QListView* compactView() const { return m_compact; }
    // The page shown: "grid", "list", "detail", "note", "empty.<state>".
    QString currentPageName() const;
    // The compact column's content: "list", "empty" or "restoring".
    QString compactContentName() const;
    // The context menu entries for a set of selected ids.
    QStringList selectionContextMenu(const QList<QUuid>& ids) const;
    // The note screen of the selected note, when one is shown.
    NoteDetailScreen* noteScreen() const;
    // The chat side panel's place in the current view mode.
    ChatSidePanelSlot* chatPanelSlot() const;
    // The template picker's layer while it is shown.
    QWidget* templatePicker() const { return m_templatePicker; }
    // The create-menu shortcut the tips name.
    static QString newNoteShortcutText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    enum class Rows { all, selection };
    // Brings the screen up to the library; `rows` tells which rows to repaint.
    void refresh(Rows rows);
    void refreshToolbar();
    void refreshNotePane();
    void refreshChatPanel();
    void closeNoteScreen();
    void refreshTemplatePicker();
    void layoutGrid();
    void openContextMenu(QListView* view, const QPoint& pos);
    QWidget* makeWelcome();
    QWidget* makeEmptyState(const QString& symbol, const QString& title, const QString& message,
        const QString& actionText, std::function<void()> action, const QString& secondText = {},
        std::function<void()> second = {});
    QWidget* makeScopeHeader();
    QWidget* makeNoSelectionPlaceholder(QWidget* parent);
    QWidget* makeToolbar();
    void confirmStopSharing();
    // The selected note's action bar at the foot of the compact list.
    void showActionBar(const std::shared_ptr<Note>& note);
    void placeActionBar();

    NotesListView& m_library;
    NotesListModel* m_model = nullptr;
    QStackedWidget* m_pages = nullptr;
    QListView* m_grid = nullptr;
    NoteCellDelegate* m_cardDelegate = nullptr;
    QListView* m_list = nullptr;
    QListView* m_compact = nullptr;
    QLabel* m_listHeader = nullptr;
    QLineEdit* m_search = nullptr;
    QLineEdit* m_compactSearch = nullptr;
    QStackedWidget* m_compactStack = nullptr;
    QWidget* m_compactEmpty = nullptr;
    LibraryRestorePlaceholder* m_compactRestore = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_sort = nullptr;
    QWidget* m_viewSwitch = nullptr;
    QList<QToolButton*> m_viewButtons;
    QToolButton* m_share = nullptr;
    QToolButton* m_actions = nullptr;
    QToolButton* m_back = nullptr;
    QWidget* m_detailPlaceholder = nullptr;
    QWidget* m_detailNoteHost = nullptr;
    QStackedWidget* m_detailMiddle = nullptr;
    ChatSidePanelSlot* m_detailChat = nullptr;
    QWidget* m_compactColumn = nullptr;
    QWidget* m_paneNoteHost = nullptr;
    QPointer<NoteDetailScreen> m_noteScreen;
    QPointer<NoteActionBarWidget> m_actionBar;
    QPointer<QWidget> m_templatePicker;
    ChatSidePanelSlot* m_paneChat = nullptr;
    QWidget* m_gridHeader = nullptr;
    QWidget* m_listScopeHeader = nullptr;
    QWidget* m_compactScopeHeader = nullptr;
    QMap<QString, QWidget*> m_empty;
    QMap<QString, QWidget*> m_pageByName;
    bool m_appeared = false;
    bool m_closingNoteScreen = false;
    bool m_rebuildQueued = false;
    // The note whose row was last painted as selected.
    QUuid m_rowSelected;
    bool m_tearingDown = false;
};

} // namespace corvane
