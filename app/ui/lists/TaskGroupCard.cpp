/*
 * Builds a note's card once and then updates it in place when its group changes. Clicks on the
 * header and on the rows end in `m_onSelect`, which `setGroup` replaces without connecting
 * anything again. `m_rows` mirrors the order of the rows in the column, below the header, and
 * `setGroup` compares the new tasks against it to find which widgets to keep, make, move or
 * delete.
 */
#include "app/ui/lists/TaskGroupCard.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/lists/TaskRowView.h"
#include "core/model/Note.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

TaskGroupCard::TaskGroupCard(const NoteTaskGroup& group, const QString& progress, const QString& changed,
    std::function<void()> onSelect, QWidget* parent)
    : QWidget(parent)
    , m_noteId(group.id)
    , m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("tasks.card"));
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor tertiary = withOpacity(primary, 0.3);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    m_column = column;

    m_header = new QPushButton(this);
    m_header->setObjectName(QStringLiteral("tasks.cardHeader"));
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString title = shownTitle(group);
    m_title = plainTextLabel(title, 13, QFont::DemiBold, primary, m_header);
    m_title->setObjectName(QStringLiteral("tasks.cardTitle"));
    // The title's own width is ignored, so a long one is cut short instead of widening the card;
    // the stretch gives it what the progress and date leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = plainTextLabel(progress, 11, QFont::Normal, tertiary, m_header);
    m_progress->setObjectName(QStringLiteral("tasks.cardProgress"));
    m_date = plainTextLabel(changed, 11, QFont::Normal, tertiary, m_header);
    m_date->setObjectName(QStringLiteral("tasks.cardDate"));
    // The labels cover the button, so they let the mouse through for clicks to reach it.
    for (QLabel* label : { m_title, m_progress, m_date })
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title, 1);
    row->addWidget(m_progress);
    row->addWidget(m_date);
    // A push button takes its size hint from its own text and icon, not from a layout inside it;
    // without this minimum the header could be lower than its title.
    m_header->setMinimumHeight(m_title->sizeHint().height());
    m_header->setAccessibleName(title);
    // The member is read at click time, so a callback set later is the one run. It must not be
    // empty: calling an empty std::function throws.
    connect(m_header, &QPushButton::clicked, this, [this] { m_onSelect(); });
    column->addWidget(m_header);

    for (const ParsedTask& task : group.tasks) {
        TaskRowView* taskRow = makeRow(task);
        column->addWidget(taskRow);
        m_rows << taskRow;
    }
}

QString TaskGroupCard::shownTitle(const NoteTaskGroup& group)
{
    // No note: its row went from the store, and the list is about to be read again.
    return !group.note || group.note->title().isEmpty() ? QStringLiteral("Untitled") : group.note->title();
}

// The row is a child of the card but not yet in the column; the caller places it there and in
// `m_rows`.
TaskRowView* TaskGroupCard::makeRow(const ParsedTask& task)
{
    auto* row = new TaskRowView(task, this);
    row->setObjectName(QStringLiteral("tasks.row"));
    connect(row, &QAbstractButton::clicked, this, [this] { m_onSelect(); });
    return row;
}

void TaskGroupCard::setGroup(
    const NoteTaskGroup& group, const QString& progress, const QString& changed, std::function<void()> onSelect)
{
    m_noteId = group.id;
    m_onSelect = std::move(onSelect);
    const QString title = shownTitle(group);
    if (m_title->text() != title) {
        m_title->setText(title);
        m_header->setAccessibleName(title);
    }
    if (m_progress->text() != progress)
        m_progress->setText(progress);
    if (m_date->text() != changed)
        m_date->setText(changed);

    // Rows come, go and move with the layout held, then it is laid out
    // once: each row shown would otherwise lay out the whole card again.
    m_column->setEnabled(false);
    // Rows are matched by task id, which must be unique within the group. `take` removes each
    // match, so what is left afterwards are the rows whose tasks are gone.
    QHash<int, TaskRowView*> byId;
    byId.reserve(m_rows.size());
    for (TaskRowView* row : std::as_const(m_rows))
        byId.insert(row->task().id, row);
    QList<TaskRowView*> rows;
    rows.reserve(group.tasks.size());
    bool sameOrder = group.tasks.size() == m_rows.size();
    for (const ParsedTask& task : group.tasks) {
        TaskRowView* row = byId.take(task.id);
        if (row)
            row->setTask(task);
        else
            row = makeRow(task);
        // `rows.size()` is still the index of the current task here. With rows 1, 2, 3 and tasks
        // 1, 3, 2 the second step finds row 3 where row 2 stood, and the order counts as changed;
        // past the old end `value` gives null, which matches no row.
        sameOrder = sameOrder && row == m_rows.value(rows.size());
        rows << row;
    }
    const bool rowsChanged = !sameOrder || !byId.isEmpty();
    for (TaskRowView* gone : std::as_const(byId)) {
        // A held layout does not hear of its widgets going: taken out first.
        m_column->removeWidget(gone);
        // `m_rows` still holds this pointer until it is replaced below, so it must not be followed
        // in between.
        delete gone;
    }
    if (!sameOrder) {
        // Taking all of them out and appending them in turn gives the new order, with the header
        // staying first. For a row just made, the removal does nothing.
        for (TaskRowView* row : std::as_const(rows))
            m_column->removeWidget(row);
        for (TaskRowView* row : std::as_const(rows)) {
            m_column->addWidget(row);
            // Made while the card is on screen: shown now, not at the next turn.
            if (isVisible())
                row->show();
        }
    }
    m_rows = std::move(rows);
    // Enabled before `activate`, which does nothing on a disabled layout. With the same rows in
    // place no immediate pass is needed: a row whose text changed asks for layout itself in
    // `setTask`.
    m_column->setEnabled(true);
    if (rowsChanged)
        m_column->activate();
}

void TaskGroupCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 10, 10);
    // The scheme is read at each paint, so the fill takes the current one without being told.
    painter.fillPath(fill, withOpacity(primaryLabel(currentColorScheme()), 0.03));
}

} // namespace corvane
