/*
 * Presents the painted bubbles, which are not widgets, to assistive technology as a list with
 * items. The installed factory makes a list interface for a bubble view, and that list makes cell
 * interfaces on demand through a registry found from the view. A cell stores just the view and a
 * row number, so its name, position and selection are read from the view at each query.
 */
#include "app/ui/note/TranscriptionBubbleAccessible.h"

#include "app/ui/common/AccessibleChildCache.h"
#include "app/ui/note/TranscriptionBubbleView.h"
#include "core/util/DurationFormatter.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

namespace corvane {

namespace {

// The bubbles' interfaces by row; the rows of a view never change.
class BubbleCellRegistry : public QObject {
public:
    static BubbleCellRegistry* of(TranscriptionBubbleView* view) { return accessibleChildHolder<BubbleCellRegistry>(view); }
    static QString name() { return QStringLiteral("corvane.bubbleCellRegistry"); }

    AccessibleChildCache<int> m_cells;
};

class BubbleCellInterface : public QAccessibleInterface {
public:
    BubbleCellInterface(TranscriptionBubbleView* view, int row)
        : m_view(view)
        , m_row(row)
    {
    }

    // m_view is a QPointer and turns null when the view is destroyed, so a cell that a client
    // still holds reports itself invalid instead of reading a dead view.
    bool isValid() const override { return m_view && m_row < m_view->rowData().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? TranscriptionBubbleAccessible::rowName(*m_view, m_row) : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // bubbleRect() measures the row if needed, so the size is exact even for a bubble that was
        // not painted yet.
        const QRect local = m_view->bubbleRect(m_row);
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // The states below read the view, so an invalid cell must return before them.
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_view->selectedRow() == m_row;
        s.readOnly = true;
        if (!m_view->isVisible())
            s.invisible = true;
        return s;
    }

private:
    QPointer<TranscriptionBubbleView> m_view;
    int m_row;
};

class BubbleListInterface : public QAccessibleWidget {
public:
    explicit BubbleListInterface(TranscriptionBubbleView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    int childCount() const override { return int(bubbles()->rowData().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Going through the registry is what lets indexOfChild() map a cell back to its row.
        return BubbleCellRegistry::of(bubbles())->m_cells.get(
            index, [&] { return new BubbleCellInterface(bubbles(), index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() != QAccessible::ListItem)
            return -1;
        return BubbleCellRegistry::of(bubbles())->m_cells.keyOf(child).value_or(-1);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Tests the rows one after another in screen coordinates. Each rect() may measure its row,
        // so a miss costs a pass over the whole transcript. A point beside a bubble or on its
        // speaker header hits no item.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    TranscriptionBubbleView* bubbles() const { return static_cast<TranscriptionBubbleView*>(widget()); }
};

QAccessibleInterface* bubbleAccessible(const QString&, QObject* object)
{
    // A null result for other objects lets Qt ask its other factories.
    if (auto* view = qobject_cast<TranscriptionBubbleView*>(object))
        return new BubbleListInterface(view);
    return nullptr;
}

} // namespace

namespace TranscriptionBubbleAccessible {

QString rowName(const TranscriptionBubbleView& view, int row)
{
    // The row must exist; the cell checks isValid() first. The speaker is named even on rows where
    // the view draws no header.
    const SegmentRowData& data = view.rowData().at(row);
    return QStringList { TranscriptionBubbleView::speakerLabel(data.segment.speaker),
        TranscriptionBubbleView::bubbleText(data.segment.text),
        DurationFormatter::string(data.segment.start, DurationFormatter::Style::adaptive) }
        .join(QStringLiteral(", "));
}

void install()
{
    // The static's initializer runs once, so making many views still adds a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(bubbleAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace TranscriptionBubbleAccessible

} // namespace corvane
