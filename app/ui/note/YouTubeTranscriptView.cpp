/*
 * Parses a transcript in the background on first show and lays it out as one text document in
 * which block i shows parsed entry i. Hover styling, time rectangles and pointer lookups all rest
 * on that match between block numbers and entry indices. Control runs from showEvent to the parse,
 * then through applyParse to buildDocument, and only then to the parsed signal. Pointer moves and
 * tool tips go through timeAt, while clicks arrive as anchors carrying the address that timeFormat
 * built. Without a video id the times are drawn disabled and carry no anchor.
 */
#include "app/ui/note/YouTubeTranscriptView.h"
#include "app/ui/common/PlainText.h"
#include "platform/desktop/BrowserOpener.h"

#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QToolTip>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

constexpr int kTextPixelSize = 14;
constexpr int kTimePixelSize = 13;
// The time column, and the gap after it: words start 56 in.
constexpr qreal kTimeWidth = 48;
constexpr qreal kTimeGap = 8;
constexpr qreal kWordsIndent = kTimeWidth + kTimeGap;

// Each block remembers which entry of the parse it shows.
constexpr int kNoEntry = -1;

// The inserted text and the lengths measured in styleTime and timeRect both come from here, so
// they agree: "[1:05]" becomes "1:05", four characters. A change made in only one of those places
// would style or measure the wrong span.
QString withoutBrackets(QString stamp)
{
    while (stamp.startsWith(u'['))
        stamp.remove(0, 1);
    while (stamp.endsWith(u']'))
        stamp.chop(1);
    return stamp;
}

// A carriage return left by Windows line ends is kept by the parse but
// would show as a line break.
QString shown(QString text)
{
    text.remove(u'\r');
    return text;
}

QTextCharFormat wordsFormat(const QPalette& palette)
{
    QTextCharFormat format;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kTextPixelSize);
    format.setFont(font);
    format.setForeground(palette.color(QPalette::Text));
    return format;
}

} // namespace

YouTubeTranscriptView::YouTubeTranscriptView(QString transcript, QString videoId, QWidget* parent)
    : QTextBrowser(parent)
    , m_transcript(std::move(transcript))
    , m_videoId(std::move(videoId))
{
    setFrameShape(QFrame::NoFrame);
    // With links kept closed, a click does no more than emit anchorClicked, which openTime
    // answers; otherwise the browser would try to load the address as its own document.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    connect(this, &QTextBrowser::anchorClicked, this, &YouTubeTranscriptView::openTime);
}

// For the id "abc" and 65 seconds the address ends in "watch?v=abc&t=65". An id of "a&b" is
// written "a%26b".
QUrl YouTubeTranscriptView::watchUrl(const QString& videoId, qint64 seconds)
{
    if (videoId.isEmpty())
        return {};
    // The id comes from the note: encoded, it can only ever be the "v" value.
    const QString text = QStringLiteral("https://www.youtube.com/watch?v=")
        + QString::fromLatin1(QUrl::toPercentEncoding(videoId)) + QStringLiteral("&t=") + QString::number(seconds);
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void YouTubeTranscriptView::showEvent(QShowEvent* event)
{
    QTextBrowser::showEvent(event);
    // Show events come again whenever the view is hidden and shown; the two flags cover a parse
    // still running and one already done.
    if (m_hasParsed || m_parsing)
        return;
    m_parsing = true;
    // The watcher is a child of the view, so a view destroyed during the parse receives no result.
    // The worker has its own copy of the transcript and does not touch the view.
    auto* watcher = new QFutureWatcher<QList<ParsedTranscriptLine>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        applyParse(watcher->result());
        // Deleted later because this runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&YouTubeTranscriptParser::parseLines, m_transcript));
}

void YouTubeTranscriptView::applyParse(QList<ParsedTranscriptLine> lines)
{
    m_parsedLines = std::move(lines);
    // Set before the signal below, so a listener finds hasParsed() true and the document in place.
    m_hasParsed = true;
    m_parsing = false;
    buildDocument();
    Q_EMIT parsed();
}

void YouTubeTranscriptView::buildDocument()
{
    auto* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    frame.setLeftMargin(16);
    frame.setRightMargin(16);
    frame.setTopMargin(8);
    frame.setBottomMargin(8 + 60);
    doc->rootFrame()->setFrameFormat(frame);

    const QTextCharFormat words = wordsFormat(palette());
    QTextCursor cursor(doc);
    // One edit block groups the insertions, so the document is not laid out anew after each of
    // thousands of lines.
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < m_parsedLines.size(); ++i) {
        const ParsedTranscriptLine& line = m_parsedLines.at(i);
        QTextBlockFormat block;
        block.setBottomMargin(2);
        if (std::holds_alternative<ParsedTranscriptLine::Timestamp>(line.type)) {
            // The time hangs in the margin; a tab takes the words to the
            // column where every other line starts.
            block.setLeftMargin(kWordsIndent);
            // Margin 56 and indent -56 start the first line at 0, while lines wrapped from it fall
            // back to 56.
            block.setTextIndent(-kWordsIndent);
            block.setTabPositions({ QTextOption::Tab(kWordsIndent, QTextOption::LeftTab) });
            block.setTopMargin(14);
            block.setBottomMargin(2 + 2);
        } else if (std::holds_alternative<ParsedTranscriptLine::Text>(line.type)) {
            block.setLeftMargin(kWordsIndent);
        } else {
            // An entry that is neither kind still gets a block, though no text: skipping it would
            // shift each later block away from its entry's index.
            block.setLineHeight(8, QTextBlockFormat::FixedHeight);
        }
        // A new document already holds one empty block. Entry 0 takes it over; inserting there too
        // would put every entry one block too far down.
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        // Read back by timeAt. A block whose state was never set reports -1, which is kNoEntry.
        cursor.block().setUserState(int(i));

        if (const auto* stamped = std::get_if<ParsedTranscriptLine::Timestamp>(&line.type)) {
            // Inserted as text, never as markup.
            cursor.insertText(withoutBrackets(stamped->timestamp), timeFormat(stamped->seconds, false));
            cursor.insertText(QStringLiteral("\t") + shown(stamped->text), words);
        } else if (const auto* text = std::get_if<ParsedTranscriptLine::Text>(&line.type)) {
            cursor.insertText(shown(text->line), words);
        }
    }
    cursor.endEditBlock();
    setDocument(doc);
}

QTextCharFormat YouTubeTranscriptView::timeFormat(qint64 seconds, bool hovering) const
{
    QTextCharFormat format;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kTimePixelSize);
    font.setWeight(QFont::Medium);
    font.setUnderline(hovering);
    format.setFont(font);
    const bool enabled = !m_videoId.isEmpty();
    format.setForeground(hovering ? QColor(0x00, 0x7a, 0xff)
            : enabled             ? palette().color(QPalette::PlaceholderText)
                                  : palette().color(QPalette::Disabled, QPalette::Text));
    // Only a time with a video becomes an anchor, so a disabled one cannot emit anchorClicked.
    if (enabled) {
        format.setAnchor(true);
        format.setAnchorHref(watchUrl(m_videoId, seconds).toString(QUrl::FullyEncoded));
    }
    return format;
}

// Needs a valid index, since the entry is read before any check; the indices come from timeAt,
// which has tested them. Setting the format replaces the old one whole, anchor included, so
// timeFormat supplies the link again.
void YouTubeTranscriptView::styleTime(qsizetype line, bool hovering)
{
    const auto* stamped = std::get_if<ParsedTranscriptLine::Timestamp>(&m_parsedLines.at(line).type);
    const QTextBlock block = document()->findBlockByNumber(int(line));
    if (!stamped || !block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + int(withoutBrackets(stamped->timestamp).size()), QTextCursor::KeepAnchor);
    cursor.setCharFormat(timeFormat(stamped->seconds, hovering));
}

QRect YouTubeTranscriptView::timeRect(qsizetype line) const
{
    const QTextBlock block = document()->findBlockByNumber(int(line));
    if (!block.isValid() || line < 0 || line >= m_parsedLines.size()
        || !std::holds_alternative<ParsedTranscriptLine::Timestamp>(m_parsedLines.at(line).type))
        return {};
    QTextCursor start(block);
    QTextCursor end(block);
    // For "[1:05]" the end cursor moves four characters, to just before the tab, so the words are
    // left out of the rectangle.
    end.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor,
        int(withoutBrackets(std::get<ParsedTranscriptLine::Timestamp>(m_parsedLines.at(line).type).timestamp).size()));
    const QRect first = cursorRect(start);
    const QRect last = cursorRect(end);
    return QRect(first.topLeft(), QPoint(last.left(), first.bottom()));
}

std::optional<qsizetype> YouTubeTranscriptView::timeAt(const QPoint& pos) const
{
    if (!m_hasParsed)
        return std::nullopt;
    // This gives the nearest text position even when the pointer is beside or below the text,
    // hence the test against the time's own rectangle further down.
    const QTextCursor cursor = cursorForPosition(pos);
    const int entry = cursor.block().userState();
    if (entry == kNoEntry || entry >= m_parsedLines.size())
        return std::nullopt;
    if (!timeRect(entry).contains(pos))
        return std::nullopt;
    return entry;
}

void YouTubeTranscriptView::setHovered(std::optional<qsizetype> line)
{
    // Moves within one time stop here and leave the document's formats alone.
    if (line == m_hovered)
        return;
    // A time without a video is disabled: it never lights up.
    if (line && m_videoId.isEmpty())
        line.reset();
    if (m_hovered)
        styleTime(*m_hovered, false);
    m_hovered = line;
    if (m_hovered)
        styleTime(*m_hovered, true);
}

void YouTubeTranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(timeAt(event->position().toPoint()));
    QTextBrowser::mouseMoveEvent(event);
}

void YouTubeTranscriptView::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QTextBrowser::leaveEvent(event);
}

bool YouTubeTranscriptView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto line = timeAt(help->pos())) {
            // The entry surely holds a timestamp: for other kinds timeRect is empty and timeAt
            // finds nothing.
            const auto& stamped = std::get<ParsedTranscriptLine::Timestamp>(m_parsedLines.at(*line).type);
            QToolTip::showText(help->globalPos(),
                PlainText::toolTip(QStringLiteral("Open YouTube at ") + withoutBrackets(stamped.timestamp)), viewport(),
                timeRect(*line));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // Moving onto the scroll bar leaves the viewport but not the view, so leaveEvent alone would
    // keep the time lit.
    if (event->type() == QEvent::Leave)
        setHovered(std::nullopt);
    return QTextBrowser::viewportEvent(event);
}

void YouTubeTranscriptView::openTime(const QUrl& url)
{
    // Only our own watch addresses are anchors; nothing else is opened.
    if (m_videoId.isEmpty() || url.scheme() != QLatin1String("https"))
        return;
    if (m_openURL)
        m_openURL(url);
    else
        BrowserOpener::system().openUrl(url);
}

} // namespace corvane
