/*
 * Shows the transcript in a text view and switches between following the live words and holding
 * still for a reader. Presentation signals lead to render(), which rewrites the text only if it
 * differs from what was last written, and to refreshControls(), which updates the button, count
 * and hint. beginReading() freezes a snapshot that shownTurns() then prefers over the live turns,
 * so later changes leave the text alone; returnToLive() and a new recording drop it. Scrolling to
 * the end is either animated or immediate, and both ways share one animation object that must be
 * stopped before the bar is moved directly.
 */
#include "realtime/ui/RealtimeTranscriptViewport.h"

#include "realtime/ui/RealtimeDisplayState.h"
#include "realtime/ui/RealtimeScrollIntent.h"
#include "realtime/ui/RealtimeText.h"
#include "realtime/ui/RealtimeTurnRow.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace corvane {

namespace {

constexpr double kRealtimeViewportSubheadlinePoints = 12;
constexpr double kRealtimeViewportCaptionPoints = 11;
constexpr int kRealtimeViewportSymbolSize = 13;

} // namespace

// ---- Text view

RealtimeTranscriptTextView::RealtimeTranscriptTextView(QWidget* parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("recording.realtime.words"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the wrapping width the same when the text outgrows the
    // view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 2, 0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    m_holdText = new QAction(realtimeText("realtime.hold_text"), this);
    m_holdText->setObjectName(QStringLiteral("recording.realtime.holdText"));
    connect(m_holdText, &QAction::triggered, this, [this] {
        // Checked when triggered, because the callback is set after construction and may be
        // absent.
        if (m_onHoldText)
            m_onHoldText();
    });
    addAction(m_holdText);
}

void RealtimeTranscriptTextView::showTurns(
    const QList<RealtimePresentedTurn>& turns, const QString& emptyMessage, const RealtimeStyle& style)
{
    // Rewriting the text would drop the view to the top; the caller scrolls
    // on from where the reader was.
    const int position = verticalScrollBar()->value();
    QTextDocument* doc = document();
    // Clearing and refilling inside one edit block lets the document treat all the insertions as a
    // single change.
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    m_times.clear();
    m_timeFont = RealtimeTurnRow::captionFont(style, QFont::Normal);
    m_timeColor = style.secondary;
    if (turns.isEmpty()) {
        QTextBlockFormat block;
        block.setTopMargin(8);
        block.setBottomMargin(8);
        cursor.setBlockFormat(block);
        QTextCharFormat text;
        text.setFont(RealtimeTurnRow::bodyFont(style));
        text.setForeground(style.secondary);
        cursor.insertText(emptyMessage, text);
    } else {
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const RealtimeTurnRow row { turns.at(i) };
            row.write(cursor, style, i == 0);
            // Labels are kept in block order: paintEvent() pairs label i with block i, so each
            // turn must write exactly one block. The empty message adds no label, which is how
            // paintEvent() knows to draw none.
            m_times << row.timeLabel();
        }
    }
    cursor.endEditBlock();
    // The bar limits the value to its range, so if the new text is shorter the view ends at its
    // bottom.
    verticalScrollBar()->setValue(position);
    viewport()->update();
}

// The times are painted over the finished text instead of being part of the document, so they are
// neither selected nor copied with it.
void RealtimeTranscriptTextView::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (m_times.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setFont(m_timeFont);
    painter.setPen(m_timeColor);
    const QFontMetricsF metrics(m_timeFont);
    const int offset = verticalScrollBar()->value();
    const double right = viewport()->width();
    QTextBlock block = document()->begin();
    for (qsizetype i = 0; i < m_times.size() && block.isValid(); ++i, block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            continue;
        const QTextLine line = layout->lineAt(0);
        // Turns document coordinates into viewport ones. A block at 300 whose first line has
        // ascent 12, with the bar at 280, gets its baseline at 32.
        const double baseline = layout->position().y() + line.y() + line.ascent() - offset;
        // Skips labels more than a line outside the view, with that margin so that partly visible
        // ones are still drawn. The loop still advances label and block together.
        if (baseline < -line.height() || baseline > viewport()->height() + line.height())
            continue;
        const QString& time = m_times.at(i);
        // Right-aligned by its measured width: a label 30 wide in a viewport of 400 starts at x
        // 370.
        painter.drawText(QPointF(right - metrics.horizontalAdvance(time), baseline), time);
    }
}

void RealtimeTranscriptTextView::contextMenuEvent(QContextMenuEvent* event)
{
    // The caller owns this menu, hence the delete below. The hold action belongs to the text view,
    // so it outlives the menu and can be added again next time.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->addSeparator();
    menu->addAction(m_holdText);
    menu->exec(event->globalPos());
    delete menu;
}

// ---- Viewport

RealtimeTranscriptViewport::RealtimeTranscriptViewport(
    RealtimePresentation& presentation, bool expanded, bool fillsAvailableHeight, RealtimeStyle style, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_expanded(expanded)
    , m_fillsAvailableHeight(fillsAvailableHeight)
    , m_style(std::move(style))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_text = new RealtimeTranscriptTextView(this);
    // The menu entry and the scroll intent both end in beginReading(), which ignores the second of
    // two calls.
    m_text->setOnHoldText([this] { beginReading(); });
    m_scrollIntent = new RealtimeScrollIntent(m_text, [this] { beginReading(); });
    column->addWidget(m_text, 1);

    m_backToLive = new QPushButton(this);
    m_backToLive->setObjectName(QStringLiteral("recording.realtime.latest"));
    m_backToLive->setFlat(true);
    m_backToLive->setCursor(Qt::PointingHandCursor);
    m_backToLive->setMinimumHeight(44);
    m_backToLive->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_backToLive->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_backToLive->setAccessibleName(realtimeText("realtime.back_to_live"));
    m_backToLive->setAccessibleDescription(realtimeText("realtime.back_to_live_hint"));
    auto* label = new QHBoxLayout(m_backToLive);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(7);
    label->addStretch(1);
    m_backToLiveSymbol = new QLabel(m_backToLive);
    m_backToLiveTitle = new QLabel(realtimeText("realtime.back_to_live"), m_backToLive);
    m_backToLiveTitle->setTextFormat(Qt::PlainText);
    m_backToLiveCount = new QLabel(m_backToLive);
    m_backToLiveCount->setTextFormat(Qt::PlainText);
    for (QLabel* part : { m_backToLiveSymbol, m_backToLiveTitle, m_backToLiveCount }) {
        // Lets clicks on the labels through to the button beneath them.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    connect(m_backToLive, &QPushButton::clicked, this, &RealtimeTranscriptViewport::returnToLive);
    column->addWidget(m_backToLive);

    m_hint = new QLabel(this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_scroll = new QVariantAnimation(this);
    m_scroll->setDuration(scrollMs);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    // The animation runs over a fraction from 0 to 1, not over scroll positions, so
    // scrollToLatest() can work out the target afresh at each step.
    m_scroll->setStartValue(0.0);
    m_scroll->setEndValue(1.0);

    if (const std::optional<int> height = fixedListHeight())
        m_text->setFixedHeight(*height);
    else
        m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    connect(&m_presentation, &RealtimePresentation::recordingIDChanged, this, &RealtimeTranscriptViewport::startAfresh);
    connect(&m_presentation, &RealtimePresentation::turnsChanged, this, &RealtimeTranscriptViewport::render);
    // The phase and the pause state can change the empty message as well as the hint, so both the
    // text and the controls are brought up to date.
    for (auto changed : { &RealtimePresentation::phaseChanged, &RealtimePresentation::isPausedChanged }) {
        connect(&m_presentation, changed, this, [this] {
            render();
            refreshControls();
        });
    }
    for (auto changed :
        { &RealtimePresentation::hasOlderTextChanged, &RealtimePresentation::receivedWordCountChanged }) {
        connect(&m_presentation, changed, this, &RealtimeTranscriptViewport::refreshControls);
    }
    connect(&m_presentation, &RealtimePresentation::revisionChanged, this, [this] {
        if (m_followsLatest)
            scrollToLatest();
    });
    // setStyle() writes the text for the first time; startAfresh() then finds it unchanged and
    // mainly puts the view at the bottom.
    setStyle(m_style);
    startAfresh();
}

// While reading, the reference points into m_readingSnapshot, so it must not be kept across
// returnToLive() or startAfresh(), which reset it.
const QList<RealtimePresentedTurn>& RealtimeTranscriptViewport::shownTurns() const
{
    return m_readingSnapshot ? *m_readingSnapshot : m_presentation.turns();
}

QString RealtimeTranscriptViewport::emptyMessageKey() const
{
    return QString::fromUtf8(corvane::emptyMessageKey(realtimeDisplayState(m_presentation)));
}

const char* RealtimeTranscriptViewport::hintKey() const { return realtimeHintKey(m_presentation); }

QString RealtimeTranscriptViewport::newWordCountText() const
{
    if (m_followsLatest)
        return {};
    // With 120 words at the start of reading and 135 now, the text is "+15". A total that has
    // stayed the same or fallen gives an empty text.
    const qint64 arrived = m_presentation.receivedWordCount() - m_wordCountAtReading;
    return arrived > 0 ? QStringLiteral("+") + QString::number(arrived) : QString();
}

int RealtimeTranscriptViewport::compactHeight(double textScale)
{
    return int(std::lround(compactHeightPoints * textScale));
}

std::optional<int> RealtimeTranscriptViewport::fixedListHeight() const
{
    if (m_expanded || m_fillsAvailableHeight)
        return std::nullopt;
    // The height grows with the text up to a limit: scale 1.35 gives 178, while scale 2.0 would
    // give 264 and is held at 260.
    return std::min(compactHeight(m_style.textScale), maximumCompactHeight);
}

bool RealtimeTranscriptViewport::isScrollAnimating() const { return m_scroll->state() == QAbstractAnimation::Running; }

void RealtimeTranscriptViewport::setStyle(const RealtimeStyle& style)
{
    m_style = style;
    QFont subheadline = QApplication::font();
    subheadline.setPointSizeF(m_style.scaled(kRealtimeViewportSubheadlinePoints));
    subheadline.setWeight(QFont::Medium);
    for (QLabel* part : { m_backToLiveTitle, m_backToLiveCount }) {
        part->setFont(subheadline);
        // The button's style sheet reaches its labels: colour them the same way.
        const QColor color = part == m_backToLiveCount ? m_style.secondary : m_style.tint;
        part->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    }
    m_backToLiveSymbol->setPixmap(
        m_style.symbolPixmap(QStringLiteral("arrow.down"), m_style.tint, kRealtimeViewportSymbolSize));
    QFont caption = QApplication::font();
    // The hint is capped only where the viewport fills its space: at scale 2.0 it is 14.85 points
    // there and 22 elsewhere.
    caption.setPointSizeF(m_style.scaled(kRealtimeViewportCaptionPoints, m_fillsAvailableHeight));
    m_hint->setFont(caption);
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, m_style.secondary);
    m_hint->setPalette(palette);
    if (const std::optional<int> height = fixedListHeight())
        m_text->setFixedHeight(*height);
    // Fonts and colours are written into the text itself, so equal turns must still be written
    // again. Without the reset, render() would see no difference and keep the old look.
    m_rendered.reset();
    render();
    refreshControls();
}

void RealtimeTranscriptViewport::startAfresh()
{
    // The reading state is cleared before render(), which would otherwise show the previous
    // recording's snapshot.
    m_followsLatest = true;
    m_readingSnapshot.reset();
    m_wordCountAtReading = 0;
    m_scroll->stop();
    render();
    refreshControls();
    scrollToBottomNow();
}

void RealtimeTranscriptViewport::render()
{
    const QList<RealtimePresentedTurn>& turns = shownTurns();
    const QString empty
        = turns.isEmpty() ? realtimeText(corvane::emptyMessageKey(realtimeDisplayState(m_presentation))) : QString();
    // The message is compared too, because the list can stay empty while the state moves on, say
    // from connecting to listening. While reading, the snapshot equals what was rendered, so new
    // live turns end here without touching the text.
    if (m_rendered && *m_rendered == turns && empty == m_renderedEmptyMessage)
        return;
    m_text->showTurns(turns, empty, m_style);
    m_rendered = turns;
    m_renderedEmptyMessage = empty;
}

void RealtimeTranscriptViewport::refreshControls()
{
    // The button shows only while reading, and the count beside its title only once new words have
    // arrived.
    m_backToLive->setVisible(!m_followsLatest);
    const QString count = newWordCountText();
    m_backToLiveCount->setText(count);
    m_backToLiveCount->setVisible(!count.isEmpty());
    const char* hint = hintKey();
    m_hint->setVisible(hint != nullptr);
    if (hint)
        m_hint->setText(realtimeText(hint));
}

// Does nothing if reading has already begun; a second snapshot would replace the held text with
// newer turns and reset the word count. An empty list has nothing to hold, so it goes on
// following.
void RealtimeTranscriptViewport::beginReading()
{
    if (!m_followsLatest)
        return;
    if (m_presentation.turns().isEmpty())
        return;
    m_readingSnapshot = m_presentation.turns();
    m_wordCountAtReading = m_presentation.receivedWordCount();
    m_followsLatest = false;
    // The reader has taken over the scrolling.
    m_scroll->stop();
    refreshControls();
}

void RealtimeTranscriptViewport::returnToLive()
{
    m_readingSnapshot.reset();
    m_followsLatest = true;
    // Rendering comes after the snapshot is dropped, so the live turns are written, and before
    // scrolling, so the bar's range covers them. showTurns() keeps the old position, so the
    // animation sets off from where the reader was.
    render();
    refreshControls();
    scrollToLatest();
}

void RealtimeTranscriptViewport::scrollToLatest()
{
    // Users who want less motion or very large text get a jump instead of an animation.
    if (m_style.reduceMotion || m_style.isAccessibilityTextSize()) {
        scrollToBottomNow();
        return;
    }
    QScrollBar* bar = m_text->verticalScrollBar();
    m_scroll->stop();
    // Removes the handler connected by the previous call. Otherwise handlers would pile up, each
    // moving the bar from its own outdated starting point.
    m_scroll->disconnect(this);
    const int from = bar->value();
    // The end is read as it goes: rows may still grow on the way.
    connect(m_scroll, &QVariantAnimation::valueChanged, this, [this, from](const QVariant& value) {
        QScrollBar* scrollBar = m_text->verticalScrollBar();
        const double t = value.toDouble();
        // From 200 with the end at 500, a fraction of 0.5 gives 350; if the end has moved to 600
        // by then, it gives 400. At 1 the bar is exactly at the current end.
        scrollBar->setValue(int(std::lround(from + (scrollBar->maximum() - from) * t)));
    });
    m_scroll->start();
}

void RealtimeTranscriptViewport::scrollToBottomNow()
{
    m_scroll->stop();
    QScrollBar* bar = m_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void RealtimeTranscriptViewport::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A position set before the first show may rest on a size that was not yet final. Later shows
    // leave the position alone, so a reader's place survives hiding.
    if (!m_shownOnce) {
        m_shownOnce = true;
        scrollToBottomNow();
    }
}

void RealtimeTranscriptViewport::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A following list stays on its newest words as its size changes.
    if (m_followsLatest && !isScrollAnimating())
        scrollToBottomNow();
}

} // namespace corvane
