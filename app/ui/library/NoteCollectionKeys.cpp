/*
 * Filters the view's key presses and mirrors the library's selection into the view. A key press
 * goes to the library first, and whatever it declines is either swallowed or left to the view. In
 * the other direction the library's signals run followSelection, which moves the current index and
 * reports a changed note to assistive technology. m_announced holds the last reported id, so
 * repeated signals for one note don't announce its selection again.
 */
#include "app/ui/library/NoteCollectionKeys.h"

#include "app/ui/library/NotesLibraryScreen.h"
#include "core/model/Note.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QListView>

namespace corvane {

namespace {

// Keys that move the view's own cursor; the library's selection is the only
// cursor of a note collection.
bool movesCursor(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Tells assistive technology that the selected state of a row changed. The event carries only
// which flag changed, so the same call serves the row that lost the selection and the one that
// gained it; a negative row is ignored.
void announceSelected(QListView& view, int row)
{
    if (row < 0 || !QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    QAccessibleInterface* cell = list ? list->child(row) : nullptr;
    if (!cell)
        return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(cell, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// A change of the selected note (its favourite flag after Ctrl+D, say)
// reaches the reader through its row and star button.
void NoteCollectionKeys::announceSelectedName()
{
    if (!QAccessible::isActive() || !m_view.isVisible())
        return;
    auto* model = qobject_cast<NotesListModel*>(m_view.model());
    const auto& selected = m_library.selectedNote();
    const int row = model && selected ? model->rowOf(selected->id()) : -1;
    QAccessibleInterface* list = row >= 0 ? QAccessible::queryAccessibleInterface(&m_view) : nullptr;
    QAccessibleInterface* cell = list ? list->child(row) : nullptr;
    if (!cell)
        return;
    // A cell without children yields a null second entry, which the loop skips.
    for (QAccessibleInterface* changed : { cell, cell->childCount() > 0 ? cell->child(0) : nullptr }) {
        if (!changed)
            continue;
        QAccessibleEvent event(changed, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

NoteCollectionKeys::NoteCollectionKeys(QListView& view, NotesListView& library)
    : QObject(&view)
    , m_view(view)
    , m_library(library)
{
    view.installEventFilter(this);
    // After the model's own reset, which is connected first.
    connect(&library, &NotesListView::displayedNotesChanged, this, [this] {
        followSelection();
        announceSelectedName();
    });
    connect(&library, &NotesListView::selectedNoteChanged, this, &NoteCollectionKeys::followSelection);
    followSelection();
}

bool NoteCollectionKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_view || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Typing would jump the view's cursor to a title without selecting it.
    const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint()
        && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // The library is asked first, so a key it uses still works when one of the other two tests
    // would match. A plain or shifted letter counts as typing, while an unhandled Ctrl combination
    // reaches the view.
    if (m_library.handleKeyPress(key->keyCombination(), key->text()) || movesCursor(key->key()) || typing) {
        key->accept();
        return true;
    }
    return false;
}

void NoteCollectionKeys::followSelection()
{
    auto* model = qobject_cast<NotesListModel*>(m_view.model());
    if (!model)
        return;
    const auto& selected = m_library.selectedNote();
    const QUuid id = selected ? selected->id() : QUuid();
    const int row = id.isNull() ? -1 : model->rowOf(id);
    // NoUpdate moves only the current index. This runs before the id check, since a re-sort can
    // take the same note from row 2 to row 5 without a new selection.
    if (row >= 0 && m_view.currentIndex().row() != row)
        m_view.selectionModel()->setCurrentIndex(model->index(row), QItemSelectionModel::NoUpdate);
    if (id == m_announced)
        return;
    if (!m_announced.isNull())
        announceSelected(m_view, model->rowOf(m_announced));
    m_announced = id;
    announceSelected(m_view, row);
}

} // namespace corvane
