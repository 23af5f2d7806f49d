/*
 * Paints a transcript as a column of bubbles in one widget and handles selection and copying.
 * recolor() derives the rows from the segments, relayout() gives them cheap height estimates for a
 * width, measure() replaces an estimate with the exact height once a row is painted or asked for,
 * and updateOffsets() turns heights into row tops. The steps depend on each other in that order,
 * and m_offsetsDirty tells the last one when to run. Size queries, painting and hit tests share
 * this layout state.
 */
#include "app/ui/note/TranscriptionBubbleView.h"

#include "app/models/SpeakerLabel.h"
#include "app/ui/note/NotePanelSurface.h"
#include "app/ui/note/TranscriptionBubbleAccessible.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

constexpr int headerPaddingTop = 8;
constexpr int headerSpacing = 4;
constexpr int dotSize = 8;
constexpr int bubblePaddingH = 12;
constexpr int bubblePaddingV = 8;
constexpr int bubbleSpacing = 4;
constexpr int stackPadding = 8;

const QFont& bodyFont()
{
    static const QFont font = uiFont(13);
    return font;
}
const QFont& captionFont()
{
    static const QFont font = uiFont(10, QFont::Medium);
    return font;
}
const QFont& timeFont()
{
    static const QFont font = uiFont(10);
    return font;
}

// Line breaks are not blank here, so bubbleText() keeps them at the ends of a text.
bool isBubbleBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Lowercases first, so "GUEST HOST" becomes "Guest Host". Whitespace alone starts a new word:
// "co-host" becomes "Co-host".
QString capitalizedWords(const QString& label)
{
    QString out = label.toLower();
    bool atWordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            out[i] = out[i].toUpper();
            atWordStart = false;
        }
    }
    return out;
}

// paintEvent() adds the same parts step by step, so a change here must be made there too, or
// bubbles are drawn away from where bubbleRect() puts them.
int headerHeight()
{
    return headerPaddingTop + std::max(dotSize, QFontMetrics(captionFont()).height()) + headerSpacing;
}

} // namespace

TranscriptionBubbleView::TranscriptionBubbleView(
    QList<StoredSegment> segments, QStringList speakers, QList<WorkspaceIconTone> speakerTones, QWidget* parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
    , m_speakers(std::move(speakers))
    , m_tones(std::move(speakerTones))
{
    TranscriptionBubbleAccessible::install();
    if (m_tones.isEmpty())
        m_tones = { WorkspaceIconTone::blue };
    // Focus on click lets the Copy shortcut reach keyPressEvent() once a bubble is selected.
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Texts and times depend on the segments alone and are prepared once; colours are left to
    // recolor(), which runs again at each theme change.
    m_texts.reserve(m_segments.size());
    m_times.reserve(m_segments.size());
    for (const StoredSegment& segment : std::as_const(m_segments)) {
        m_texts.append(bubbleText(segment.text));
        m_times.append(DurationFormatter::string(segment.start, DurationFormatter::Style::adaptive));
    }
    recolor();
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        recolor();
        update();
    });
}

QList<SegmentRowData> TranscriptionBubbleView::rows(const QList<StoredSegment>& segments, const QStringList& speakers,
    const QList<WorkspaceIconTone>& speakerTones, ColorScheme scheme)
{
    QList<SegmentRowData> out;
    out.reserve(segments.size());
    // At least 1, so the modulo below never divides by zero; with no tones it matches the single
    // blue fallback.
    const qsizetype toneCount = std::max<qsizetype>(1, speakerTones.size());
    // Colours per tone, worked out once for the whole pass.
    QList<QColor> colors;
    for (WorkspaceIconTone tone : speakerTones)
        colors.append(toneColor(tone, scheme));
    if (colors.isEmpty())
        colors.append(toneColor(WorkspaceIconTone::blue, scheme));
    // Points into the caller's list, which stays unchanged during the loop, so no speaker string
    // is copied.
    const std::optional<QString>* previous = nullptr;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const StoredSegment& segment = segments[i];
        SegmentRowData row;
        row.id = int(i);
        row.segment = segment;
        // A missing or unlisted speaker gets index 0 and so shares the first speaker's colour.
        // With 3 tones, index 4 takes tone 4 % 3 = 1.
        const qsizetype index = segment.speaker ? speakers.indexOf(*segment.speaker) : -1;
        row.speakerIndex = index < 0 ? 0 : int(index);
        row.color = colors[row.speakerIndex % toneCount];
        // Speakers A, A, B, A give yes, no, yes, yes. i == 0 is tested first because previous is
        // still null then.
        row.showSpeakerLabel = i == 0 || *previous != segment.speaker;
        previous = &segment.speaker;
        out.append(std::move(row));
    }
    return out;
}

QString TranscriptionBubbleView::speakerLabel(const std::optional<QString>& speaker)
{
    if (!speaker)
        return localized("notes.unknown", "Unknown");
    // The number is shown plus one, so 0 reads "Speaker 1". The largest qint64 is left out because
    // adding one would overflow; it falls through to capitalizedWords().
    if (const auto n = speakerNumber(*speaker); n && *n < std::numeric_limits<qint64>::max())
        return localizedFormat("Speaker %lld", { QString::number(*n + 1) });
    return capitalizedWords(*speaker);
}

QString TranscriptionBubbleView::bubbleText(const QString& text)
{
    // A text of blanks alone ends with start == end and gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBubbleBlank(text[start]))
        ++start;
    while (end > start && isBubbleBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Row count and header flags come from the segments and do not change with the theme, so the
// heights already measured stay valid. Rows without a header get an empty label, which keeps
// m_labels indexed by row.
void TranscriptionBubbleView::recolor()
{
    m_rows = rows(m_segments, m_speakers, m_tones, Theme::shared().colorScheme());
    m_labels.clear();
    m_labels.reserve(m_rows.size());
    for (const SegmentRowData& row : std::as_const(m_rows))
        m_labels.append(row.showSpeakerLabel ? speakerLabel(row.segment.speaker) : QString());
}

void TranscriptionBubbleView::setSelectedRow(std::optional<int> row)
{
    const std::optional<int> before = m_selected;
    m_selected = row;
    update();
    // Assistive technology is told only of a real change, and only while a client is active.
    if (before == row || !QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessible::State changed;
    changed.selected = true;
    // Both the row that loses the selection and the one that gains it are announced; an empty side
    // is skipped.
    for (const std::optional<int>& r : { before, row }) {
        if (QAccessibleInterface* cell = r && list ? list->child(*r) : nullptr) {
            QAccessibleStateChangeEvent event(cell, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

int TranscriptionBubbleView::measuredRowCount() const
{
    return int(std::count_if(m_geometry.begin(), m_geometry.end(), [](const Geometry& g) { return g.height >= 0; }));
}

// Does nothing while the width and the row count hold. Otherwise each row goes back to an
// unmeasured estimate, since heights measured for another width no longer apply.
void TranscriptionBubbleView::relayout(int width) const
{
    if (width == m_layoutWidth && m_geometry.size() == size_t(m_rows.size()))
        return;
    m_layoutWidth = width;
    m_geometry.assign(size_t(m_rows.size()), Geometry {});
    const QFontMetrics body(bodyFont());
    const int textWidth = std::max(1, width - minimumGap - 2 * bubblePaddingH);
    const double charsPerLine = std::max(1.0, double(textWidth) / std::max(1, body.averageCharWidth()));
    const int fixed = 2 * bubblePaddingV + bubbleSpacing + QFontMetrics(timeFont()).height();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString& text = m_texts[i];
        // Estimates wrapping by character count instead of laying out each text. At 40 characters
        // per line, 100 characters give ceil(2.5) = 3 lines, and two line breaks in them make it
        // 5. An empty text counts as one line.
        const double lines = std::max(1.0, std::ceil(double(text.size()) / charsPerLine)) + text.count(u'\n');
        m_geometry[size_t(i)].estimate
            = int(lines * body.lineSpacing()) + fixed + (m_rows[i].showSpeakerLabel ? headerHeight() : 0);
    }
    m_offsetsDirty = true;
}

// Needs relayout() to have run, since it uses m_layoutWidth and the row's entry in m_geometry.
void TranscriptionBubbleView::measure(int row) const
{
    Geometry& g = m_geometry[size_t(row)];
    const QFontMetrics body(bodyFont());
    const int textWidth = std::max(1, m_layoutWidth - minimumGap - 2 * bubblePaddingH);
    // The rectangle is so tall that in practice only its width limits the text.
    const QRect text = body.boundingRect(QRect(0, 0, textWidth, 1 << 24), Qt::TextWordWrap, m_texts[row]);
    const QFontMetrics time(timeFont());
    // The bubble is at least as wide as its time, up to the available width, and an empty text
    // still keeps one line of height.
    g.text = QSize(std::min(textWidth, std::max(text.width(), time.horizontalAdvance(m_times[row]))),
        std::max(text.height(), body.height()));
    g.height = g.text.height() + 2 * bubblePaddingV + bubbleSpacing + time.height()
        + (m_rows[row].showSpeakerLabel ? headerHeight() : 0);
    // When the estimate was right no other row moves, so the offsets can stay.
    if (g.height != g.estimate)
        m_offsetsDirty = true;
}

int TranscriptionBubbleView::rowHeight(int row) const
{
    const Geometry& g = m_geometry[size_t(row)];
    return g.height >= 0 ? g.height : g.estimate;
}

// Entry i is the top of row i, and one extra entry holds the total height. Two rows of 50 and 30
// start at 8 and 58 + rowSpacing, and the total is 96 + rowSpacing.
void TranscriptionBubbleView::updateOffsets() const
{
    if (!m_offsetsDirty && m_offsets.size() == m_geometry.size() + 1)
        return;
    m_offsets.resize(m_geometry.size() + 1);
    int y = stackPadding;
    for (size_t i = 0; i < m_geometry.size(); ++i) {
        m_offsets[i] = y;
        y += rowHeight(int(i)) + (i + 1 < m_geometry.size() ? rowSpacing : 0);
    }
    m_offsets.back() = y + stackPadding;
    m_offsetsDirty = false;
}

int TranscriptionBubbleView::heightForWidth(int width) const
{
    // The asked width need not be the widget's own, which is why rowRect() and paintEvent() call
    // relayout(width()) again before using the layout.
    relayout(width);
    updateOffsets();
    return m_rows.isEmpty() ? 2 * stackPadding : m_offsets.back();
}

QSize TranscriptionBubbleView::sizeHint() const
{
    const int width = m_layoutWidth > 0 ? m_layoutWidth : 480;
    return { width, heightForWidth(width) };
}

int TranscriptionBubbleView::rowAt(int y) const
{
    if (m_rows.isEmpty())
        return -1;
    // Finds the first top beyond y and steps back one; the total height at the end is left out of
    // the search. With tops 8 and 70, y = 69 gives row 0 and y = 70 gives row 1. Points above the
    // first row or below the last give the nearest row, so callers must test the bubble's
    // rectangle themselves.
    const auto it = std::upper_bound(m_offsets.begin(), m_offsets.end() - 1, y);
    return std::max(0, int(it - m_offsets.begin()) - 1);
}

QRect TranscriptionBubbleView::rowRect(int row)
{
    relayout(width());
    // Measuring comes before updateOffsets(), as a new height shifts the rows below. Rows above
    // may still be estimates, so the returned top can move later.
    if (m_geometry[size_t(row)].height < 0)
        measure(row);
    updateOffsets();
    return { 0, m_offsets[size_t(row)], width(), rowHeight(row) };
}

QRect TranscriptionBubbleView::bubbleRect(int row)
{
    const QRect full = rowRect(row);
    const Geometry& g = m_geometry[size_t(row)];
    const int top = full.top() + (m_rows[row].showSpeakerLabel ? headerHeight() : 0);
    const int w = g.text.width() + 2 * bubblePaddingH;
    // QRect::right() and bottom() lie one short of the edge, hence the + 1. In a row 300 wide,
    // right() is 299, so a trailing bubble 80 wide starts at 220.
    const int x = m_rows[row].isTrailing() ? full.right() + 1 - w : 0;
    return { x, top, w, full.bottom() + 1 - top };
}

void TranscriptionBubbleView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(width());
}

void TranscriptionBubbleView::paintEvent(QPaintEvent* event)
{
    if (m_rows.isEmpty())
        return;
    relayout(width());
    const int totalBefore = (updateOffsets(), m_offsets.back());
    const QRect exposed = event->rect();
    // Measure what shows until the layout holds still, then draw it.
    int first = 0;
    int last = -1;
    // A measured height can move the rows below it and bring others into the exposed area, so the
    // range is looked up again. Four passes limit the work.
    for (int pass = 0; pass < 4; ++pass) {
        updateOffsets();
        first = rowAt(exposed.top());
        last = std::max(first, rowAt(exposed.bottom()));
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            if (m_geometry[size_t(i)].height < 0) {
                measure(i);
                changed = changed || m_offsetsDirty;
            }
        }
        if (!changed)
            break;
    }
    updateOffsets();
    // The parent layout was given a height based on estimates; this makes it ask for the size
    // again.
    if (m_offsets.back() != totalBefore)
        const_cast<TranscriptionBubbleView*>(this)->updateGeometry();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    const QFontMetrics caption(captionFont());
    const QFontMetrics time(timeFont());
    for (int i = first; i <= last && i < int(m_rows.size()); ++i) {
        // Catches a row that came into range after the last pass.
        if (m_geometry[size_t(i)].height < 0)
            measure(i);
        const SegmentRowData& row = m_rows[i];
        const Geometry& g = m_geometry[size_t(i)];
        int y = m_offsets[size_t(i)];
        if (row.showSpeakerLabel) {
            y += headerPaddingTop;
            const int lineHeight = std::max(dotSize, caption.height());
            const int labelWidth = caption.horizontalAdvance(m_labels[i]);
            const int headerWidth = dotSize + headerSpacing + labelWidth;
            const int x = row.isTrailing() ? width() - headerWidth : 0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(row.color);
            painter.drawEllipse(QRectF(x, y + (lineHeight - dotSize) / 2.0, dotSize, dotSize));
            painter.setFont(captionFont());
            painter.setPen(secondary);
            painter.drawText(QRect(x + dotSize + headerSpacing, y, labelWidth + 1, lineHeight),
                Qt::AlignVCenter | Qt::AlignLeft, m_labels[i]);
            y += lineHeight + headerSpacing;
        }
        const int bubbleWidth = g.text.width() + 2 * bubblePaddingH;
        const int bubbleHeight = g.text.height() + 2 * bubblePaddingV + bubbleSpacing + time.height();
        const QRectF bubble(row.isTrailing() ? width() - bubbleWidth : 0, y, bubbleWidth, bubbleHeight);
        paintNotePanelSurface(painter, bubble, cornerRadius, scheme);
        // An empty selection equals no row. The outline is inset by 1 so that its pen, 2 wide,
        // stays inside the bubble.
        if (m_selected == i) {
            painter.setPen(QPen(Theme::shared().accentColor(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(bubble.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
        }
        painter.setFont(bodyFont());
        painter.setPen(primary);
        // Uses the size measure() stored, so the font and wrap flag here must match the ones used
        // there.
        const QRect textRect(int(bubble.left()) + bubblePaddingH, y + bubblePaddingV, g.text.width(), g.text.height());
        painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_texts[i]);
        painter.setFont(timeFont());
        painter.setPen(withOpacity(secondary, 0.7));
        painter.drawText(QRect(textRect.left(), textRect.bottom() + 1 + bubbleSpacing, g.text.width(), time.height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_times[i]);
    }
}

void TranscriptionBubbleView::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint().y());
    // rowAt() goes by height alone; this test turns a press beside a bubble or on its header into
    // clearing the selection.
    if (row >= 0 && bubbleRect(row).contains(event->position().toPoint()))
        setSelectedRow(row);
    else
        setSelectedRow(std::nullopt);
    QWidget::mousePressEvent(event);
}

void TranscriptionBubbleView::keyPressEvent(QKeyEvent* event)
{
    // Without a selection the key goes to the base class, which leaves it for the parent to
    // handle.
    if (event->matches(QKeySequence::Copy) && m_selected) {
        copySelection();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TranscriptionBubbleView::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(event->pos().y());
    if (row < 0 || !bubbleRect(row).contains(event->pos()))
        return;
    // Selecting first makes copySelection() take the bubble under the pointer and not an earlier
    // one.
    setSelectedRow(row);
    QMenu menu(this);
    menu.addAction(localized("Copy"), this, [this] { copySelection(); });
    // exec() returns once the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

void TranscriptionBubbleView::copySelection() const
{
    // Copies the trimmed text without speaker or time; with no selection the clipboard keeps its
    // content.
    if (m_selected && *m_selected < m_texts.size())
        QApplication::clipboard()->setText(m_texts[*m_selected]);
}

} // namespace corvane
