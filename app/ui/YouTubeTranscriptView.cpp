/*
 * Lists a transcript as scrollable rows, with a button on stamped lines that opens the video at
 * that second. The text is parsed on a worker thread, started by the first showEvent; applyParse
 * then runs in the GUI thread and builds one row widget per parsed line. A click goes from the
 * row's button through watchUrl to an action that the view looks up at that moment, with the
 * desktop's URL handler as fallback. Two flags, for a parse running and a parse done, see to it
 * that a view parses its transcript once.
 */
#include "app/ui/YouTubeTranscriptView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

constexpr int kTextPixelSize = 14;
constexpr int kTimePixelSize = 13;
constexpr int kTimeButtonWidth = 48;
constexpr int kRowSpacing = 8;

QFont textFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kTextPixelSize);
    return font;
}

QLabel* selectableText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Transcript words are shown as they stand, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(textFont());
    label->setForegroundRole(QPalette::WindowText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QString withoutBrackets(QString stamp)
{
    // Loops, so doubled brackets go too: "[[1:23]]" becomes "1:23". An empty string ends both
    // loops at once.
    while (stamp.startsWith(u'['))
        stamp.remove(0, 1);
    while (stamp.endsWith(u']'))
        stamp.chop(1);
    return stamp;
}

OpenUrlAction orDesktop(OpenUrlAction action)
{
    // The caller can invoke the result without checking for an empty action.
    if (action)
        return action;
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

} // namespace

YouTubeTimestampLine::YouTubeTimestampLine(
    QString timestamp, QString text, qint64 seconds, QString videoId, OpenUrlAction openURL, QWidget* parent)
    : QWidget(parent)
    , m_timestamp(std::move(timestamp))
    , m_lineText(std::move(text))
    , m_seconds(seconds)
    , m_videoId(std::move(videoId))
    , m_openURL(orDesktop(std::move(openURL)))
{
    auto* row = new QHBoxLayout(this);
    row->setSpacing(kRowSpacing);
    row->setContentsMargins(0, 14, 0, 2);
    row->setAlignment(Qt::AlignTop);

    const QString bare = withoutBrackets(m_timestamp);
    m_button = new QPushButton(bare, this);
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFixedWidth(kTimeButtonWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(kTimePixelSize);
    mono.setWeight(QFont::Medium);
    m_button->setFont(mono);
    m_button->setToolTip(QStringLiteral("Open YouTube at ") + bare);
    // Without a video id watchUrl has no address to build, so the button can't be clicked.
    m_button->setEnabled(!m_videoId.isEmpty());
    m_button->installEventFilter(this);
    connect(m_button, &QPushButton::clicked, this, &YouTubeTimestampLine::openInYouTube);
    // Has to come after the font is set, because setHovering copies the button's font and changes
    // only the underline. It also gives the button its first colour.
    setHovering(false);
    row->addWidget(m_button, 0, Qt::AlignLeft | Qt::AlignTop);

    m_text = selectableText(m_lineText, this);
    row->addWidget(m_text, 1, Qt::AlignTop);
}

// Returns an empty QUrl for a missing id or an invalid address, which openInYouTube takes as
// nothing to open. The id "abc" with 90 seconds gives the query v=abc&t=90, and an id "a&b" is
// written as a%26b.
QUrl YouTubeTimestampLine::watchUrl(const QString& videoId, qint64 seconds)
{
    if (videoId.isEmpty())
        return {};
    // The id comes from the note: encoded, it can only ever be the "v" value.
    const QString text = QStringLiteral("https://www.youtube.com/watch?v=")
        + QString::fromLatin1(QUrl::toPercentEncoding(videoId)) + QStringLiteral("&t=") + QString::number(seconds);
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

void YouTubeTimestampLine::openInYouTube()
{
    const QUrl url = watchUrl(m_videoId, m_seconds);
    if (url.isEmpty())
        return;
    m_openURL(url);
}

bool YouTubeTimestampLine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_button) {
        if (event->type() == QEvent::Enter)
            setHovering(true);
        else if (event->type() == QEvent::Leave)
            setHovering(false);
    }
    // The event is only watched, not consumed, so the button still handles it.
    return QWidget::eventFilter(watched, event);
}

void YouTubeTimestampLine::setHovering(bool hovering)
{
    m_isHovering = hovering;
    QFont font = m_button->font();
    font.setUnderline(hovering);
    m_button->setFont(font);
    const QColor colour = hovering ? QColor(0x00, 0x7a, 0xff) : palette().color(QPalette::PlaceholderText);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }").arg(colour.name()));
}

YouTubeTranscriptView::YouTubeTranscriptView(QString transcript, QString videoId, QWidget* parent)
    : QScrollArea(parent)
    , m_transcript(std::move(transcript))
    , m_videoId(std::move(videoId))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    m_stack = new QVBoxLayout(content);
    m_stack->setSpacing(2);
    m_stack->setContentsMargins(16, 8, 16, 8 + 60);
    m_stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setWidget(content);
}

void YouTubeTranscriptView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Showing the view again, even while the parse still runs, must not start a second one, which
    // would add the rows twice.
    if (m_hasParsed || m_parsing)
        return;
    m_parsing = true;
    // As a child of the view the watcher goes away with it, and then no result is delivered. The
    // worker reads its own copy of the transcript and isn't affected.
    auto* watcher = new QFutureWatcher<QList<ParsedTranscriptLine>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        applyParse(watcher->result());
        // Deleted later, since the watcher is still emitting its signal here.
        watcher->deleteLater();
    });
    // Set only after finished is connected, so that a quick parse can't end unheard.
    watcher->setFuture(QtConcurrent::run(&YouTubeTranscriptParser::parseLines, m_transcript));
}

void YouTubeTranscriptView::applyParse(QList<ParsedTranscriptLine> lines)
{
    m_parsedLines = std::move(lines);
    m_hasParsed = true;
    m_parsing = false;
    for (const ParsedTranscriptLine& line : std::as_const(m_parsedLines)) {
        QWidget* row = makeRow(line);
        m_rows.append(row);
        m_stack->addWidget(row);
    }
    Q_EMIT parsed();
}

QWidget* YouTubeTranscriptView::makeRow(const ParsedTranscriptLine& line)
{
    QWidget* content = widget();
    if (const auto* stamped = std::get_if<ParsedTranscriptLine::Timestamp>(&line.type)) {
        // The view's action is read at click time, so it may be set late.
        OpenUrlAction open = [view = QPointer<YouTubeTranscriptView>(this)](const QUrl& url) {
            // The QPointer is null once the view is gone, and the click then does nothing.
            if (view)
                orDesktop(view->m_openURL)(url);
        };
        return new YouTubeTimestampLine(
            stamped->timestamp, stamped->text, stamped->seconds, m_videoId, std::move(open), content);
    }
    if (const auto* text = std::get_if<ParsedTranscriptLine::Text>(&line.type)) {
        // Indented so plain lines start where the stamped lines' words do.
        auto* row = new QWidget(content);
        auto* layout = new QHBoxLayout(row);
        // 48 for the button plus 8 of spacing puts the text at x = 56, as in a stamped row.
        layout->setContentsMargins(kTimeButtonWidth + kRowSpacing, 0, 0, 0);
        layout->addWidget(selectableText(text->line, row));
        return row;
    }
    // A line that is neither stamped nor text becomes an 8 pixel gap.
    auto* spacer = new QWidget(content);
    spacer->setFixedHeight(8);
    return spacer;
}

} // namespace corvane
