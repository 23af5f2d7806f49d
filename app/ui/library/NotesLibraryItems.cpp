// The notes library's item model and its cell delegate.

#include "app/ui/library/NotesLibraryScreen.h"

#include "app/ui/library/NoteCells.h"
#include "app/ui/library/NoteDragPayload.h"
#include "core/model/Note.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

// --- Model ---

NotesListModel::NotesListModel(NotesListView& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
{
    // The model keeps no rows of its own: each read goes to m_library. With no record of the old
    // rows to compare against, a change is passed on as a full reset.
    connect(&library, &NotesListView::displayedNotesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int NotesListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which stands for an item, has no children.
    return parent.isValid() ? 0 : int(m_library.displayedNotes().size());
}

std::shared_ptr<Note> NotesListModel::noteAt(int row) const
{
    // The sign is tested before the cast because -1, the row of an invalid index, would turn into
    // a huge size_t.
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
        // The role carries a bare pointer and no ownership. The local shared_ptr ends with this
        // call, so a reader may use the pointer only while something else holds the note.
        return QVariant::fromValue(static_cast<void*>(note.get()));
    default:
        return {};
    }
}

Qt::ItemFlags NotesListModel::flags(const QModelIndex& index) const
{
    // Items are not marked selectable, so Qt's own selection plays no part; the delegate asks the
    // library which note is selected.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList NotesListModel::mimeTypes() const { return { QStringLiteral("text/plain") }; }

QMimeData* NotesListModel::mimeData(const QModelIndexList& indexes) const
{
    // Indexes without a note are skipped, so this list can be shorter than the one passed in, or
    // empty.
    QList<QUuid> ids;
    for (const QModelIndex& index : indexes)
        if (const auto note = noteAt(index.row()))
            ids.append(note->id());
    // The caller takes ownership of the returned object, as Qt expects of mimeData, hence
    // release().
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
    // Notes are matched by id, not by pointer, so a second object for the same note still counts
    // as selected.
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
        // The extra 16 makes up for the 8 pixels that paint trims above and below. The fallback
        // width is trimmed too: a 220 wide cell shows a 204 wide card.
        return m_cellSize.isValid() ? m_cellSize : QSize(220, int(NoteCells::cardHeight) + 16);
    }
    Q_UNUSED(option);
    return {};
}

bool NoteCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Acting on the release leaves the press free to start a drag.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The cast is unchecked, so this delegate must sit directly on a NotesListModel, with no proxy
    // between.
    const auto note = static_cast<NotesListModel*>(model)->noteAt(index.row());
    if (!note)
        return false;
    // The star is tested before selection, so a click on it does not also open the note. The 8
    // pixel inset must match the one in paint, or the target drifts off the drawn star; the 4
    // pixel margin turns a 20 pixel star into a 28 pixel target.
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

} // namespace corvane
