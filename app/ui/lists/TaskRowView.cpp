#include "app/ui/lists/TaskRowView.h"

#include "app/ui/library/NoteCells.h"
#include "app/ui/shell/IconRegistry.h"
#include "app/ui/shell/Theme.h"
#include "app/ui/shell/WorkspaceStyle.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kRowPadH = 8;
constexpr int kRowPadV = 4;
constexpr int kSymbol = 14;
constexpr int kGap = 8;

QFont taskFont(bool completed)
{
    QFont font = uiFont(13);
    font.setStrikeOut(completed);
    return font;
}

} // namespace

TaskRowView::TaskRowView(ParsedTask task, QWidget* parent)
    : QAbstractButton(parent)
    , m_task(std::move(task))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The text is shown as written, never as markup.
    setAccessibleName(m_task.text);
}

void TaskRowView::setTask(const ParsedTask& task)
{
    if (task == m_task)
        return;
    const bool sameText = task.text == m_task.text && task.isCompleted == m_task.isCompleted;
    m_task = task;
    if (sameText)
        return;
    for (WrappedLines& wrapped : m_wrapped)
        wrapped = {};
    m_lineSpacing = -1;
    setAccessibleName(m_task.text);
    updateGeometry();
    update();
}

QStringList TaskRowView::linesFor(int width) const
{
    for (const WrappedLines& wrapped : m_wrapped)
        if (wrapped.width == width)
            return wrapped.lines;
    m_newerWrap = 1 - m_newerWrap;
    WrappedLines& slot = m_wrapped[m_newerWrap];
    const qreal textWidth = std::max(20, width - 2 * kRowPadH - kSymbol - kGap);
    slot.lines = NoteCells::wrappedLines(m_task.text, taskFont(m_task.isCompleted), textWidth, maxLines);
    slot.width = width;
    return slot.lines;
}

QStringList TaskRowView::shownLines() const { return linesFor(width()); }

qreal TaskRowView::lineSpacing() const
{
    // Layouts ask for heights many times over: the font is not looked up each time.
    if (m_lineSpacing < 0)
        m_lineSpacing = QFontMetricsF(taskFont(m_task.isCompleted)).lineSpacing();
    return m_lineSpacing;
}

int TaskRowView::heightForWidth(int width) const
{
    const int lines = std::max<qsizetype>(1, linesFor(width).size());
    return int(std::ceil(std::max<qreal>(kSymbol, lines * lineSpacing()))) + 2 * kRowPadV;
}

QSize TaskRowView::sizeHint() const { return { 240, heightForWidth(std::max(width(), 240)) }; }

void TaskRowView::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TaskRowView::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TaskRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    if (m_hovering) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(fill, withOpacity(primary, 0.04));
    }
    const QFont font = taskFont(m_task.isCompleted);
    const QFontMetricsF metrics(font);
    const QStringList lines = shownLines();
    const qreal textHeight = std::max<qsizetype>(1, lines.size()) * metrics.lineSpacing();
    const qreal top = (height() - textHeight) / 2;

    const QColor symbolColor = m_task.isCompleted ? accentPurple() : withOpacity(primary, 0.3);
    const QPixmap symbol
        = IconRegistry::pixmap(m_task.isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            symbolColor, kSymbol, devicePixelRatioF());
    painter.drawPixmap(QPointF(kRowPadH, (height() - kSymbol) / 2.0), symbol);

    painter.setFont(font);
    painter.setPen(m_task.isCompleted ? secondary : primary);
    qreal y = top + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPointF(kRowPadH + kSymbol + kGap, y), line);
        y += metrics.lineSpacing();
    }
}

} // namespace corvane
