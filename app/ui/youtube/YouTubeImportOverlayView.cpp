/*
 * Draws the YouTube import card as a header above a stack of four pages, with the page picked from
 * the current state. The constructor builds every widget once. After that, `setState` stores a new
 * state and `refresh` derives the phase from it, fills that page's texts and refits the height.
 * `restyle` sets the colours that depend only on the theme, while the action button's colours
 * depend on the state too and belong to `refresh`, so a theme change runs both. Clicks change
 * nothing here: they call the functions in `m_actions`, and the card changes when its owner passes
 * in a new state.
 */
#include "app/ui/youtube/YouTubeImportOverlayView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/youtube/YouTubeActivityIndicator.h"
#include "app/ui/youtube/YouTubeCardButton.h"
#include "app/ui/youtube/YouTubeThumbnailView.h"
#include "core/util/Localized.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Room left for the title, channel and caption beside the thumbnail.
constexpr int youTubeTextColumnWidth = YouTubeImportOverlayView::cardWidth - 16 - 16 - 240 - 14;

// The link sheet's `youTubeSheetRed` holds the same two values, so change both together to keep
// the card and the sheet matching.
QColor youTubeRed(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor::fromRgbF(1.0f, 0.27f, 0.23f) : QColor::fromRgbF(1.0f, 0.23f, 0.19f);
}

QColor youTubeTertiary(ColorScheme scheme) { return withOpacity(primaryLabel(scheme), 0.3); }

// At most `maxLines` lines of `width`, the last one cut with an ellipsis.
QString youTubeElidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // A line break in the text would force a new line of its own and upset the count, so breaks
    // become spaces and wrapping depends on width alone.
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        // An invalid line means the text is used up, so short text returns fewer than `maxLines`
        // lines.
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just what the layout would fit,
        // so that `elidedText` can see the overflow and add the ellipsis. With `maxLines` 2, the
        // first line is wrapped normally and the second is elided; with 1, the first pass already
        // ends here.
        if (lines.size() == maxLines - 1) {
            const QString rest = flat.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // Wrapping leaves the space at the break on the end of the line, and trimming removes it.
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The labels that show this have no word wrap set, so these joined line breaks are what splits
    // the text over lines.
    return lines.join(QLatin1Char('\n'));
}

// Starts from the interface font and replaces only its family. The style hint lets Qt choose
// another fixed-width font when no family of that name is installed.
QFont youTubeMonospaced(qreal size)
{
    QFont font = uiFont(size);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

void youTubeSetColor(QLabel* label, const QColor& color)
{
    // Works on a copy of the label's own palette, so the other colour roles stay as they were.
    // WindowText is the role a QLabel draws its text with.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

QWidget* youTubeDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // Makes the plain widget paint a style sheet background, which is how `restyle` colours the
    // dividers.
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

} // namespace

YouTubeImportOverlayView::YouTubeImportOverlayView(
    State state, Actions actions, QNetworkAccessManager& network, YouTubeSites sites, QWidget* parent)
    : QWidget(parent)
    , m_state(std::move(state))
    , m_actions(std::move(actions))
    , m_sites(std::move(sites))
{
    setObjectName(QStringLiteral("youtube.card"));
    setFixedWidth(cardWidth);
    // Keeps the corners outside the rounded shape drawn by `paintEvent` see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // Alpha 51 of 255 is a black at 20%.
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Ties the card's size to the layout's size hint, so the card grows and shrinks with the page
    // that `refresh` selects.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 14, 16, 12);
    header->setSpacing(6);
    m_headerIcon = new QLabel(this);
    m_headerIcon->setFixedSize(16, 16);
    header->addWidget(m_headerIcon);
    m_headerTitle = new QLabel(localized("youtube.label_video", "YouTube Video"), this);
    m_headerTitle->setFont(uiFont(13, QFont::DemiBold));
    header->addWidget(m_headerTitle);
    header->addStretch();
    auto* close = new YouTubeCardButton(this);
    close->setObjectName(QStringLiteral("youtube.dismiss"));
    close->setFixedSize(28, 28);
    close->setCircle(true);
    close->setSymbol(QStringLiteral("xmark"), 12);
    close->setAccessibleName(QStringLiteral("Dismiss YouTube import"));
    close->setToolTip(QStringLiteral("Dismiss YouTube import"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        // An empty std::function throws when called, so each click handler tests its action first
        // and a missing one makes the button do nothing.
        if (m_actions.onDismiss)
            m_actions.onDismiss();
    });
    m_close = close;
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = youTubeDivider(this);
    // Collected because `restyle` colours the dividers through this list; a divider left out of it
    // would get no colour.
    m_dividers << divider;
    column->addWidget(divider);

    // Must exist before the `make` methods run, since they use it as the parent of their pages.
    m_content = new QStackedWidget(this);
    m_empty = new QWidget(m_content);
    m_empty->setFixedHeight(0);
    m_content->addWidget(m_empty);
    m_loading = makeLoading();
    m_content->addWidget(m_loading);
    m_failed = makeFailed();
    m_content->addWidget(m_failed);
    m_ready = makeReady(network);
    m_content->addWidget(m_ready);
    column->addWidget(m_content);

    // Both calls touch widgets on all the pages, so they can run only after every `make` method
    // has set its members.
    restyle();
    refresh();
    // With `this` as the context object, Qt drops the connection when the card is destroyed,
    // although the shared theme lives on.
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        restyle();
        refresh();
    });
}

QWidget* YouTubeImportOverlayView::makeLoading()
{
    auto* page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("youtube.loading"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(16, 24, 16, 24);
    row->setSpacing(12);
    row->addStretch();
    // The colour given here covers only the first display; `restyle` later finds the spinner by
    // its type, so no member is kept for it.
    row->addWidget(new YouTubeActivityIndicator(16, secondaryLabel(Theme::shared().colorScheme()), page));
    m_loadingText = new QLabel(localized("youtube.label_loading", "Loading video info..."), page);
    m_loadingText->setFont(uiFont(13));
    row->addWidget(m_loadingText);
    row->addStretch();
    return page;
}

QWidget* YouTubeImportOverlayView::makeFailed()
{
    auto* page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("youtube.failed"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 20, 16, 20);
    col->setSpacing(10);
    m_failedIcon = new QLabel(page);
    m_failedIcon->setFixedSize(26, 26);
    col->addWidget(m_failedIcon, 0, Qt::AlignHCenter);
    m_failedTitle = new QLabel(localized("youtube.label_failed_metadata", "Failed to load video info"), page);
    m_failedTitle->setFont(uiFont(13, QFont::Medium));
    col->addWidget(m_failedTitle, 0, Qt::AlignHCenter);
    m_error = new QLabel(page);
    m_error->setObjectName(QStringLiteral("youtube.error"));
    // The error text is not fixed by the card. Plain text mode shows characters such as <
    // literally, where a QLabel would otherwise guess whether to read them as rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(uiFont(12));
    m_error->setAlignment(Qt::AlignHCenter);
    col->addWidget(m_error, 0, Qt::AlignHCenter);
    auto* retry = new YouTubeCardButton(page);
    retry->setObjectName(QStringLiteral("youtube.retry"));
    retry->setSymbol(QStringLiteral("arrow.clockwise"), 12);
    retry->setText(localized("youtube.button_retry", "Retry"));
    retry->setTextFont(uiFont(12, QFont::Medium));
    retry->setSpacing(4);
    retry->setPadding(QMargins(0, 2, 0, 0));
    connect(retry, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onRetry)
            m_actions.onRetry();
    });
    // The member has the base type QAbstractButton, but `restyle` casts it back to
    // YouTubeCardButton, so nothing else may be stored in it.
    m_retry = retry;
    col->addWidget(retry, 0, Qt::AlignHCenter);
    return page;
}

// The network manager is only passed on to the thumbnail, which keeps a reference to it, so it has
// to outlive the card.
QWidget* YouTubeImportOverlayView::makeReady(QNetworkAccessManager& network)
{
    auto* page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("youtube.ready"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 12, 0, 14);
    col->setSpacing(12);

    auto* info = new QHBoxLayout();
    info->setContentsMargins(16, 0, 16, 0);
    info->setSpacing(14);
    m_thumbnail = new YouTubeThumbnailView(network, page);
    info->addWidget(m_thumbnail);
    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    // Together with the stretch after the caption, this centres the three texts vertically beside
    // the thumbnail.
    text->addStretch();
    m_title = new QLabel(page);
    m_title->setObjectName(QStringLiteral("youtube.title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(uiFont(14, QFont::Medium));
    // The column is 480 - 16 - 16 - 240 - 14 = 194 pixels wide. `refresh` elides to the same
    // constant, so label and text must keep sharing it.
    m_title->setFixedWidth(youTubeTextColumnWidth);
    text->addWidget(m_title);
    m_author = new QLabel(page);
    m_author->setObjectName(QStringLiteral("youtube.author"));
    m_author->setTextFormat(Qt::PlainText);
    m_author->setFont(uiFont(12));
    m_author->setFixedWidth(youTubeTextColumnWidth);
    text->addWidget(m_author);
    m_caption = new QLabel(page);
    m_caption->setObjectName(QStringLiteral("youtube.caption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(youTubeMonospaced(10));
    m_caption->setFixedWidth(youTubeTextColumnWidth);
    text->addWidget(m_caption);
    text->addStretch();
    info->addLayout(text);
    info->addStretch();
    col->addLayout(info);

    auto* dividerRow = new QHBoxLayout();
    dividerRow->setContentsMargins(16, 0, 16, 0);
    auto* divider = youTubeDivider(page);
    m_dividers << divider;
    dividerRow->addWidget(divider);
    col->addLayout(dividerRow);

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(16, 0, 16, 0);
    actions->addStretch();
    auto* action = new YouTubeCardButton(page);
    action->setObjectName(QStringLiteral("youtube.action"));
    action->setTextFont(uiFont(13, QFont::DemiBold));
    action->setSpacing(6);
    action->setPadding(QMargins(16, 8, 16, 8));
    action->setCornerRadius(8);
    connect(action, &QAbstractButton::clicked, this, [this] {
        // The choice is made at click time from the current state, so one connection serves both
        // roles of the button: cancel while a transcription runs, start otherwise.
        const auto& run = m_state.isTranscribing ? m_actions.onCancel : m_actions.onTranscribe;
        if (run)
            run();
    });
    m_action = action;
    actions->addWidget(action);
    col->addLayout(actions);
    return page;
}

// The order of the tests sets the priority. A retry that is loading while an old error is still
// set shows as loading, and an error hides metadata that is also present. `isTranscribing` counts
// only once there is metadata; without it the phase is empty.
YouTubeImportOverlayView::Phase YouTubeImportOverlayView::phaseOf(const State& state)
{
    if (state.isLoading)
        return Phase::loading;
    if (state.metadataError)
        return Phase::failed;
    if (state.metadata)
        return state.isTranscribing ? Phase::transcribing : Phase::ready;
    return Phase::empty;
}

YouTubeImportOverlayView::Phase YouTubeImportOverlayView::phase() const { return phaseOf(m_state); }

void YouTubeImportOverlayView::setState(const State& state)
{
    // An equal state skips eliding the texts and laying out the card again.
    if (state == m_state)
        return;
    m_state = state;
    refresh();
}

// Brings the stack in line with `m_state`. It can be repeated at will, as it sets each value
// afresh instead of building on the last one.
void YouTubeImportOverlayView::refresh()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor red = youTubeRed(scheme);
    switch (phase()) {
    case Phase::empty:
        m_content->setCurrentWidget(m_empty);
        break;
    case Phase::loading:
        m_content->setCurrentWidget(m_loading);
        break;
    case Phase::failed:
        // The dereference relies on `phaseOf`, which returns failed only when an error is set. The
        // width is 480 less the page's two 16 pixel margins, so 448.
        m_error->setText(youTubeElidedLines(*m_state.metadataError, m_error->font(), cardWidth - 32, 2));
        m_content->setCurrentWidget(m_failed);
        break;
    case Phase::ready:
    case Phase::transcribing: {
        // Present in both of these phases, because `phaseOf` returns them only after testing
        // `metadata`.
        const YouTubeVideoMetadata& video = *m_state.metadata;
        m_title->setText(youTubeElidedLines(video.title, m_title->font(), youTubeTextColumnWidth, 2));
        m_author->setText(youTubeElidedLines(video.author, m_author->font(), youTubeTextColumnWidth, 1));
        m_caption->setText(
            youTubeElidedLines(m_sites.watchCaption(video.videoId), m_caption->font(), youTubeTextColumnWidth, 1));
        // Called on each refresh, even when only the transcribing flag changed; the thumbnail
        // ignores an address it already has, so the image is not fetched again.
        m_thumbnail->setAddress(video.thumbnailUrl);
        auto* action = static_cast<YouTubeCardButton*>(m_action);
        // One button is reused for both looks, so what one branch sets the other has to set back.
        // Without the empty tooltip below, for example, "Click to cancel" would remain after a
        // transcription ended.
        if (m_state.isTranscribing) {
            action->setBusy(true);
            action->setText(localized("youtube.button_transcribing", "Transcribing..."));
            action->setForeground(withOpacity(Qt::white, 0.8));
            action->setFill(withOpacity(red, 0.6));
            action->setToolTip(QStringLiteral("Click to cancel"));
        } else {
            action->setBusy(false);
            action->setSymbol(QStringLiteral("text.quote"), 13);
            action->setText(localized("youtube.button_get_transcript", "Get Transcript"));
            action->setForeground(Qt::white);
            action->setFill(red);
            action->setToolTip(QString());
        }
        m_content->setCurrentWidget(m_ready);
        break;
    }
    }
    // The stack takes the height of the page shown, not of its tallest one.
    for (QWidget* page : { m_empty, m_loading, m_failed, m_ready })
        page->setSizePolicy(
            QSizePolicy::Preferred, page == m_content->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Read only after the right page is current and its texts are set, since the hint depends on
    // both. `adjustSize` then fits the card around the new height.
    m_content->setFixedHeight(m_content->currentWidget()->sizeHint().height());
    adjustSize();
}

// Sets colours and icons only, no texts and no page. The pixmaps are rendered in a fixed colour
// and for the current pixel ratio, so a theme change needs new ones.
void YouTubeImportOverlayView::restyle()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor red = youTubeRed(scheme);
    const QColor secondary = secondaryLabel(scheme);
    m_headerIcon->setPixmap(IconRegistry::pixmap(QStringLiteral("play.rectangle.fill"), red, 16, devicePixelRatioF()));
    youTubeSetColor(m_headerTitle, red);
    auto* close = static_cast<YouTubeCardButton*>(m_close);
    close->setForeground(secondary);
    close->setFill(withOpacity(primaryLabel(scheme), 0.06));
    youTubeSetColor(m_loadingText, secondary);
    m_failedIcon->setPixmap(
        IconRegistry::pixmap(QStringLiteral("exclamationmark.triangle"), secondary, 26, devicePixelRatioF()));
    youTubeSetColor(m_failedTitle, primaryLabel(scheme));
    youTubeSetColor(m_error, secondary);
    static_cast<YouTubeCardButton*>(m_retry)->setForeground(red);
    youTubeSetColor(m_title, primaryLabel(scheme));
    youTubeSetColor(m_author, secondary);
    youTubeSetColor(m_caption, youTubeTertiary(scheme));
    // HexArgb keeps the alpha in the colour's name; the default format would drop it and give a
    // solid line.
    for (QWidget* divider : m_dividers)
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(withOpacity(primaryLabel(scheme), 0.1).name(QColor::HexArgb)));
    // The search goes down through all descendants, so it reaches the thumbnail's spinner as well
    // as the loading page's.
    for (auto* spinner : findChildren<YouTubeActivityIndicator*>())
        spinner->setColor(secondary);
    update();
}

void YouTubeImportOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Theme::shared().colorScheme();
    // A 1 pixel pen is centred on its path. Moving the path in by half a pixel puts the left
    // stroke at 0 to 1 instead of -0.5 to 0.5, which would be cut off and blurred.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape, scheme == ColorScheme::dark ? QColor(44, 44, 48) : QColor(248, 248, 250));
    p.setPen(QPen(withOpacity(youTubeRed(scheme), 0.3), 1));
    p.drawPath(shape);
}

} // namespace corvane
