/*
 * Presents a note list view to assistive technology as a list, with an item per displayed note
 * and, on grid cards, a star button inside the item. attach() puts the list interface in place;
 * the items and buttons are made when first asked for and kept in a registry by note id. They hold
 * the view and the id instead of a row or a note, and look both up again on each query, so they
 * follow a note as rows move. When the displayed notes change, the registry drops the objects of
 * notes that are gone and the reader is told of the new order.
 */
#include "app/ui/library/NoteCollectionAccessible.h"

#include "app/ui/common/AccessibleChildCache.h"
#include "app/ui/library/NoteCells.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWindow>

namespace corvane {

namespace {

using NoteCellKind = NoteCellDelegate::Kind;

// The interfaces handed out for a view's cells, by note id, so a note keeps
// its accessible object while it stays displayed. Owned by the view; the
// cache is told when they go.
class NoteCellRegistry : public QObject {
public:
    static NoteCellRegistry* of(QListView* view) { return accessibleChildHolder<NoteCellRegistry>(view); }
    static QString name() { return QStringLiteral("corvane.noteCellRegistry"); }

    // Two caches under the same ids: a card's item and its star button are separate objects for
    // one note.
    AccessibleChildCache<QUuid> m_cells;
    AccessibleChildCache<QUuid> m_stars;
    // Set once the view's library has been connected, so that later calls don't connect it again.
    bool m_watching = false;
};

// What a view needs to answer: its delegate says which cell it paints, the
// delegate's library what is selected. Null members until the screen has
// set the view up.
struct NoteCollectionParts {
    QListView* view = nullptr;
    NoteCellDelegate* delegate = nullptr;
    NotesListModel* model = nullptr;

    explicit NoteCollectionParts(QListView* v)
        : view(v)
    {
        if (!view)
            return;
        delegate = qobject_cast<NoteCellDelegate*>(view->itemDelegate());
        model = qobject_cast<NotesListModel*>(view->model());
        // Both or neither: with only one of them found the other is cleared too, so a single
        // ready() covers delegate and model.
        if (!delegate || !model) {
            delegate = nullptr;
            model = nullptr;
        }
    }
    bool ready() const { return delegate && model; }
    // Goes through the delegate, so it may be called only after ready() has returned true.
    NotesListView& library() const { return delegate->library(); }
    int rowCount() const { return ready() ? model->rowCount() : 0; }
    // The note's row; `hint`, its last row, saves the search while it holds.
    int rowOf(const QUuid& id, int& hint) const
    {
        // A hint is believed only if it is in range and the row there still has this id. If a note
        // is inserted above row 3, the id at 3 no longer matches, the search finds 4, and 4
        // becomes the next hint. A failed search leaves a negative hint, which forces a new search
        // next time.
        const auto& shown = library().displayedNotes();
        if (hint >= 0 && size_t(hint) < shown.size() && shown[size_t(hint)]->id == id)
            return hint;
        hint = model->rowOf(id);
        return hint;
    }
    bool isSelected(const QUuid& id) const
    {
        const auto& selected = library().selectedNote();
        return selected && selected->id() == id;
    }
    // Needs a view and model; callers make sure by checking for a row that isn't negative, which a
    // view that isn't ready never yields.
    QRect globalRect(int row) const
    {
        const QRect local = view->visualRect(model->index(row));
        // Returned early, since mapping an empty rect would still produce a position on the
        // screen.
        if (local.isEmpty())
            return {};
        // visualRect counts in the viewport's coordinates, so the viewport does the mapping and
        // not the view around it.
        return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
};

// Uses the same label functions as the three kinds of cell, so the spoken name changes with the
// way the view paints its notes.
QString noteCellAccessibleName(NoteCellKind kind, const Note& note)
{
    switch (kind) {
    case NoteCellKind::compact:
        return NoteCells::compactRowAccessibleName(note);
    case NoteCellKind::list:
        return NoteCells::listRowAccessibleName(note);
    case NoteCellKind::card:
        return NoteCells::cardAccessibleName(note);
    }
    return {};
}

// A displayed note's place in a view, found again by its id; the row it
// had last time is tried first.
class NoteCellReference {
protected:
    NoteCellReference(QListView* view, const QUuid& id)
        : m_view(view)
        , m_id(id)
    {
    }
    int row() const
    {
        const NoteCollectionParts c(m_view);
        // Negative when the view is gone, isn't set up or no longer shows the note. The other
        // queries take this one value as the sign that there is nothing to report.
        return c.ready() ? c.rowOf(m_id, m_rowHint) : -1;
    }
    std::shared_ptr<Note> note() const
    {
        const NoteCollectionParts c(m_view);
        const int r = row();
        return r >= 0 ? c.model->noteAt(r) : nullptr;
    }

    // Becomes null by itself when the view is destroyed, while a reader may still hold the
    // interface.
    QPointer<QListView> m_view;
    QUuid m_id;
    // Mutable because it only speeds up const queries; a stale value costs a search and never a
    // wrong row.
    mutable int m_rowHint = -1;
};

// The star button on a grid card.
class NoteStarButtonInterface : public QAccessibleInterface, public QAccessibleActionInterface, NoteCellReference {
public:
    NoteStarButtonInterface(QListView* view, const QUuid& id)
        : NoteCellReference(view, id)
    {
    }

    // Validity follows the display: once the note leaves the list, an interface still held
    // elsewhere reports itself as invalid.
    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    // windowHandle() is null until the top-level widget has a native window.
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return {};
        const auto note = this->note();
        return note ? NoteCollectionAccessible::starButtonName(*note) : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        const NoteCollectionParts c(m_view);
        const int r = row();
        if (r < 0)
            return {};
        const QRect cell = c.globalRect(r);
        if (cell.isEmpty())
            return {};
        // The card is the cell less 8 on each side. In a cell 216 wide the card is 200 wide, so
        // the star begins 154 into the card and 162 into the cell. toAlignedRect rounds outwards
        // to whole pixels.
        return NoteCells::cardStarRect(QRectF(cell).adjusted(8, 8, -8, -8)).toAlignedRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const NoteCollectionParts c(m_view);
        if (!c.ready() || !m_view->isVisible())
            s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with several base classes the action part lies at another address than
        // the object, and the result travels as a bare void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        const NoteCollectionParts c(m_view);
        const auto note = this->note();
        // Any other action name is ignored, as is a press that arrives after the note has left the
        // view.
        if (action != pressAction() || !note || !c.ready())
            return;
        NotesListView::toggleFavorite(*note, c.library().context(), c.library().services());
        m_view->viewport()->update();
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

};

// One displayed note: a list item named by its cell's label.
class NoteCellInterface : public QAccessibleInterface, public QAccessibleActionInterface, NoteCellReference {
public:
    NoteCellInterface(QListView* view, const QUuid& id)
        : NoteCellReference(view, id)
    {
    }

    const QUuid& noteId() const { return m_id; }

    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int index) const override
    {
        const NoteCollectionParts c(m_view);
        // Only a grid card has a child, and only at index 0. childCount below tests the same
        // conditions, and the two have to agree for a reader walking the tree.
        if (index != 0 || !c.ready() || c.delegate->kind() != NoteCellKind::card || row() < 0)
            return nullptr;
        return NoteCellRegistry::of(m_view)->m_stars.get(
            m_id, [&] { return new NoteStarButtonInterface(m_view, m_id); });
    }
    int childCount() const override
    {
        const NoteCollectionParts c(m_view);
        return c.ready() && c.delegate->kind() == NoteCellKind::card && row() >= 0 ? 1 : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because the registry gives out the same star button for an id
        // each time.
        return childCount() == 1 && child == this->child(0) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* star = childCount() == 1 ? child(0) : nullptr;
        // A null result means that the point lies on the item itself and not on its star.
        return star && star->rect().contains(x, y) ? star : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const NoteCollectionParts c(m_view);
        const auto note = this->note();
        if (t != QAccessible::Name || !note || !c.ready())
            return {};
        return noteCellAccessibleName(c.delegate->kind(), *note);
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        const int r = row();
        return r >= 0 ? NoteCollectionParts(m_view).globalRect(r) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const NoteCollectionParts c(m_view);
        const int r = row();
        // Nothing further is asked of a row that is gone; the state then carries the invalid flag
        // alone.
        if (r < 0 || !c.ready()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = c.isSelected(m_id);
        const QModelIndex index = c.model->index(r);
        // Two things are needed: the view has the keyboard focus and this row is its current one.
        // Being current is separate from being selected, which the library decides.
        s.focused = m_view->hasFocus() && m_view->currentIndex() == index;
        // A hidden view makes the item invisible. In a visible view, an item scrolled out of the
        // viewport is marked as off screen instead, so the two flags are not set together.
        if (!m_view->isVisible())
            s.invisible = true;
        else if (!m_view->viewport()->rect().intersects(m_view->visualRect(index)))
            s.offscreen = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Pressing a cell does what a click does.
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        const NoteCollectionParts c(m_view);
        const auto note = this->note();
        if (action != pressAction() || !note || !c.ready())
            return;
        // The compact list selects through its own route, by id; list and grid hand over the note.
        // The local shared pointer keeps the note alive during the call.
        if (c.delegate->kind() == NoteCellKind::compact)
            c.library().selectInCompactList(note->id());
        else
            c.library().selectNote(note);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

};

// Looks the item up by the shared id and passes no way to make one, so the result depends on the
// item being in the registry. The button is created by that item's child().
QAccessibleInterface* NoteStarButtonInterface::parent() const
{
    if (!m_view)
        return nullptr;
    return NoteCellRegistry::of(m_view)->m_cells.find(m_id);
}

// The view itself: a list whose children are the displayed notes, in order.
class NoteCollectionInterface : public QAccessibleWidget {
public:
    // Takes over the standard widget behaviour with the role of a list and replaces the queries
    // about children.
    explicit NoteCollectionInterface(QListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
        NoteCellRegistry::of(view);
    }

    int childCount() const override { return NoteCollectionParts(view()).rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const NoteCollectionParts c(view());
        if (index < 0 || index >= c.rowCount())
            return nullptr;
        const auto note = c.model->noteAt(index);
        if (!note)
            return nullptr;
        NoteCellRegistry* registry = NoteCellRegistry::of(view());
        // The connection is made with the first item handed out, so a view whose items nobody asks
        // for is never watched.
        watch(c, registry);
        return registry->m_cells.get(note->id(), [&] { return new NoteCellInterface(view(), note->id()); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const NoteCollectionParts c(view());
        // The role sorts out star buttons before the registry is searched: they belong to an item
        // and have no index in the list.
        if (!child || !c.ready() || child->role() != QAccessible::ListItem)
            return -1;
        const std::optional<QUuid> noteId = NoteCellRegistry::of(view())->m_cells.keyOf(child);
        // The registry gives the id and the model the row, so the index is right even after rows
        // have moved.
        return noteId ? c.model->rowOf(*noteId) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const NoteCollectionParts c(view());
        if (!c.ready())
            return nullptr;
        // Accessible points are in screen coordinates. The result is the item under the point; its
        // own childAt then decides whether the star was hit.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!view()->hasFocus())
            return nullptr;
        const QModelIndex current = view()->currentIndex();
        return current.isValid() ? child(current.row()) : nullptr;
    }

private:
    // The constructor accepts nothing but a QListView, which is why a static cast is enough.
    QListView* view() const { return static_cast<QListView*>(widget()); }

    // Cells of notes no longer displayed go; the reader is told the rows changed.
    static void watch(const NoteCollectionParts& c, NoteCellRegistry* registry)
    {
        if (registry->m_watching)
            return;
        registry->m_watching = true;
        QPointer<QListView> view(c.view);
        // The registry is the connection's context object, so the connection ends with it and the
        // captured pointer isn't used afterwards.
        QObject::connect(&c.library(), &NotesListView::displayedNotesChanged, registry, [registry, view] {
            // Built anew on each signal, because the view may be gone or have another model or
            // delegate by then.
            const NoteCollectionParts now(view);
            QSet<QUuid> shown;
            // Without items there is nothing to compare and the set stays empty. It also stays
            // empty when the view isn't ready, and then the calls below drop everything.
            if (now.ready() && !registry->m_cells.isEmpty())
                for (const NoteListRow* row : now.library().displayedNotes())
                    shown.insert(row->id);
            const auto isShown = [&shown](const QUuid& id) { return shown.contains(id); };
            // If A, B and C were shown and now A and C are, B's item and star go while A and C
            // keep their objects. This comes before the event, so a reader that reacts to it finds
            // the registry already up to date.
            registry->m_cells.retain(isShown);
            registry->m_stars.retain(isShown);
            if (view && QAccessible::isActive()) {
                QAccessibleEvent reorder(view.data(), QAccessible::ObjectReorder);
                QAccessible::updateAccessibility(&reorder);
            }
        });
    }
};

} // namespace

namespace NoteCollectionAccessible {

// Names what a press will do and not the present state, so the text changes with each toggle.
QString starButtonName(const Note& note)
{
    return note.isFavorite() ? localized("Remove from favorites") : localized("Add to favorites");
}

void attach(QListView& view)
{
    // Qt's own item-view interface is made for any QListView before a
    // factory of ours is asked, so ours goes into the cache in its place.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&view);
    // A second call for the same view ends here and keeps the interface, so repeated calls do no
    // harm.
    if (dynamic_cast<NoteCollectionInterface*>(existing))
        return;
    // The old entry has to go first, as the cache holds one interface per object. Once registered,
    // the new one belongs to the cache, and the items' parent() query finds it there.
    if (existing)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    QAccessible::registerAccessibleInterface(new NoteCollectionInterface(&view));
}

} // namespace NoteCollectionAccessible

} // namespace corvane
