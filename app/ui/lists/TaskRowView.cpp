#include "app/ui/lists/TaskRowView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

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
    m_layout.reset();
    m_lineSpacing = -1;
    setAccessibleName(m_task.text);
    updateGeometry();
    update();
}

QTextLayout& TaskRowView::laidOutAt(int width) const
{
    const Qt::LayoutDirection direction = layoutDirection();
    if (!m_layout || m_layoutDirection != direction) {
        // Laid out in the direction and from the left edge that the
        // painter's text takes, so a laid-out line draws as its text would.
        m_layout = std::make_unique<QTextLayout>(m_task.text, taskFont(m_task.isCompleted));
        QTextOption option = m_layout->textOption();
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        m_layout->setTextOption(option);
        // Its glyphs are kept past each layout: another width breaks the
        // same glyphs into lines again, and painting draws them.
        m_layout->setCacheEnabled(true);
        m_layoutDirection = direction;
        m_layoutWidth = -1;
    }
    if (m_layoutWidth != width) {
        const qreal textWidth = std::max(20, width - 2 * kRowPadH - kSymbol - kGap);
        m_layout->beginLayout();
        for (int n = 0; n < maxLines; ++n) {
            QTextLine line = m_layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(textWidth);
            line.setPosition(QPointF());
        }
        m_layout->endLayout();
        m_layoutWidth = width;
    }
    return *m_layout;
}

const TaskRowView::WrappedLines& TaskRowView::wrappedFor(int width) const
{
    const Qt::LayoutDirection direction = layoutDirection();
    for (const WrappedLines& wrapped : m_wrapped)
        if (wrapped.width == width && wrapped.direction == direction)
            return wrapped;
    m_newerWrap = 1 - m_newerWrap;
    WrappedLines& slot = m_wrapped[m_newerWrap];
    slot = {};
    slot.width = width;
    slot.direction = direction;
    const qreal textWidth = std::max(20, width - 2 * kRowPadH - kSymbol - kGap);
    const QFont font = taskFont(m_task.isCompleted);
    const QString& text = m_task.text;
    // Broken as `NoteCells::wrappedLines` breaks it.
    const QTextLayout& layout = laidOutAt(width);
    bool drawable = true;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (slot.lines.size() + 1 == maxLines) {
            // The last line takes the rest, cut with an ellipsis.
            slot.lines << QFontMetricsF(font).elidedText(
                text.mid(line.textStart()).simplified(), Qt::ElideRight, textWidth);
            break;
        }
        const QStringView laid = QStringView(text).mid(line.textStart(), line.textLength());
        const QString shown = laid.trimmed().toString();
        drawable = drawable && drawsAsText(laid, shown, font);
        if (drawable)
            ++slot.laidOut;
        slot.lines << shown;
    }
    return slot;
}

bool TaskRowView::drawsAsText(QStringView laid, QStringView shown, const QFont& font)
{
    // Trimmed blanks at its end are drawn as nothing unless a line runs
    // through them; a tab is skipped by painted text and a soft hyphen
    // shows at a break.
    if (laid.isEmpty() || laid.front().isSpace() || laid.contains(u'\t') || laid.contains(QChar(0x00AD)))
        return false;
    return laid.size() == shown.size() || !(font.strikeOut() || font.underline() || font.overline());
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

QSize TaskRowView::sizeHint() const
{
    // As wide as the row is once laid out, or as it was last measured: a
    // layout asks for heights at its hinted width too, and a row wrapped
    // there as well would be wrapped twice.
    const int known = testAttribute(Qt::WA_Resized) ? width() : m_wrapped[m_newerWrap].width;
    const int hinted = std::max(known, 240);
    return { hinted, heightForWidth(hinted) };
}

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
    const WrappedLines& wrapped = wrappedFor(width());
    const QStringList& lines = wrapped.lines;
    const qreal textHeight = std::max<qsizetype>(1, lines.size()) * metrics.lineSpacing();
    const qreal top = (height() - textHeight) / 2;

    const QColor symbolColor = m_task.isCompleted ? accentPurple() : withOpacity(primary, 0.3);
    const QPixmap symbol
        = IconRegistry::pixmap(m_task.isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            symbolColor, kSymbol, devicePixelRatioF());
    painter.drawPixmap(QPointF(kRowPadH, (height() - kSymbol) / 2.0), symbol);

    painter.setFont(font);
    painter.setPen(m_task.isCompleted ? secondary : primary);
    const qreal x = kRowPadH + kSymbol + kGap;
    qreal y = top + metrics.ascent();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i < wrapped.laidOut) {
            // On the same baseline as the text: a line's ascent is its tallest font's.
            const QTextLine line = laidOutAt(width()).lineAt(int(i));
            line.draw(&painter, QPointF(x, y - line.ascent()));
        } else {
            painter.drawText(QPointF(x, y), lines[i]);
        }
        y += metrics.lineSpacing();
    }
}

} // namespace corvane
