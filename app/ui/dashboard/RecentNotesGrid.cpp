/*
 * Lays the model's recent notes out as equal cards, paints them and turns a click into a selection
 * on the model. Painting and hit testing both take their geometry from cardRect, and
 * heightForWidth uses the same columns and spacing, so a change to one formula must be made in the
 * other. Between events only the pressed index is kept; the model's changed signal clears it and
 * asks for a new layout and a repaint.
 */
#include "app/ui/dashboard/RecentNotesGrid.h"

#include "app/look/Theme.h"
#include "app/ui/dashboard/RecentNotesSectionModel.h"
#include "app/ui/library/NoteCells.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Division rounded up: 7 notes in 3 columns give (7 + 2) / 3 = 3 rows. columns must be at least 1.
int recentGridRows(int count, int columns) { return count == 0 ? 0 : (count + columns - 1) / columns; }

} // namespace

RecentNotesGrid::RecentNotesGrid(RecentNotesSectionModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("dashboard.recentNotes.grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    connect(&model, &RecentNotesSectionModel::changed, this, &RecentNotesGrid::modelChanged);
    modelChanged();
}

// The last column has no gap after it, so one spacing is added to the width first: 688 gives 702 /
// 234 = 3 columns, 687 gives 2. The floor of 1 keeps later divisions off zero.
int RecentNotesGrid::columns(int width) { return std::max(1, (width + spacing) / (minimumCardWidth + spacing)); }

int RecentNotesGrid::heightForWidth(int width) const
{
    const int rows = recentGridRows(int(m_model.recentNotes().size()), columns(width));
    return rows == 0 ? 0 : rows * int(NoteCells::cardHeight) + (rows - 1) * spacing;
}

QSize RecentNotesGrid::sizeHint() const
{
    const int width = 3 * minimumCardWidth + 2 * spacing;
    return { width, heightForWidth(width) };
}

QSize RecentNotesGrid::minimumSizeHint() const { return { minimumCardWidth, 0 }; }

QRect RecentNotesGrid::cardRect(int index) const
{
    const int cols = columns();
    // Cards share the width left after the gaps: 700 in 3 columns gives (700 - 28) / 3 = 224 each.
    const int cardWidth = std::max(1, (width() - (cols - 1) * spacing) / cols);
    const int row = index / cols;
    const int col = index % cols;
    return { col * (cardWidth + spacing), row * (int(NoteCells::cardHeight) + spacing), cardWidth,
        int(NoteCells::cardHeight) };
}

int RecentNotesGrid::cardAt(const QPoint& point) const
{
    const int count = int(m_model.recentNotes().size());
    for (int i = 0; i < count; ++i)
        if (cardRect(i).contains(point))
            return i;
    return -1;
}

void RecentNotesGrid::modelChanged()
{
    // The index may now mean another note, so a press begun before the change must not select on
    // release.
    m_pressed = -1;
    updateGeometry();
    update();
}

void RecentNotesGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    const auto& notes = m_model.recentNotes();
    for (size_t i = 0; i < notes.size(); ++i) {
        // Holds the folder while the raw pointer is in use by the paint call.
        const auto folder = m_model.folderOf(*notes[i]);
        NoteCells::paintGridCard(
            painter, QRectF(cardRect(int(i))), *notes[i], folder.get(), false, m_model.screenshotMode(), scheme);
    }
}

void RecentNotesGrid::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton ? cardAt(event->position().toPoint()) : -1;
    event->accept();
}

void RecentNotesGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = m_pressed;
    m_pressed = -1;
    // A click is a press and release on the same card.
    if (event->button() == Qt::LeftButton && index >= 0 && cardAt(event->position().toPoint()) == index)
        m_model.selectNote(index);
    event->accept();
}

} // namespace corvane
