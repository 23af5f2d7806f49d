/*
 * Turns one search result into a row of fixed height and paints it by hand. The constructor works
 * out title, subtitle, badge, key cap and recordings count once, through the static helpers, and
 * keeps the results, so the scored results and the date context are not consulted again. A change
 * of selection or theme only repaints. sizeHint() and paintEvent() measure the text with the same
 * fonts and gaps, so a change to one has to be made in the other.
 */
#include "app/ui/search/SearchResultRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// From the row's left edge the text column starts at 8 + 12 + 32 + 12 = 64: outer inset, inner
// inset, tile, spacing.
constexpr qreal kOuterInset = 8;
constexpr qreal kInsetX = 12;
constexpr qreal kInsetY = 8;
constexpr qreal kTile = 32;
constexpr qreal kSpacing = 12;

QColor purple(ColorScheme scheme) { return scheme == ColorScheme::dark ? QColor(191, 90, 242) : QColor(175, 82, 222); }

QColor tertiaryLabel(ColorScheme scheme) { return withOpacity(primaryLabel(scheme), 0.3); }

void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, color);
}

// A small text on a rounded fill, its right edge at `right`; returns its left edge.
qreal drawChip(QPainter& p, qreal right, qreal centreY, const QString& text, const QFont& font, const QColor& textColor,
    const QColor& fill, qreal padX, qreal padY)
{
    // The chip grows leftwards from its fixed right edge: a text 20 wide with padX 6 gives a chip
    // 32 wide, so a `right` of 540 returns 508. The caller takes off its own spacing.
    const QFontMetricsF m(font);
    const qreal w = m.horizontalAdvance(text) + 2 * padX;
    const qreal h = m.height() + 2 * padY;
    const QRectF r(right - w, centreY - h / 2, w, h);
    fillRounded(p, r, 4, fill);
    p.setFont(font);
    p.setPen(textColor);
    p.drawText(r, Qt::AlignCenter, text);
    return r.left();
}

} // namespace

// The helpers read m_result, not the parameter, which has been moved from by then. Members are
// initialised in the order of their declaration, so m_result has to stay declared ahead of the
// ones derived from it.
SearchResultRow::SearchResultRow(SearchResultType result, bool isSelected, const ScoredResults& scoredResults,
    const DateFormattingContext& dates, QWidget* parent)
    : QWidget(parent)
    , m_result(std::move(result))
    , m_selected(isSelected)
    , m_title(titleText(m_result))
    , m_subtitle(subtitle(m_result, scoredResults, dates))
    , m_badge(matchBadge(m_result, scoredResults))
    , m_cap(shortcutCap(m_result))
    , m_recordings(recordingsMark(m_result))
{
    setObjectName(QStringLiteral("search.row"));
    // A click on the row leaves the keyboard focus where it is.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The spoken name joins the parts that are there; an empty subtitle is left out, as it would
    // give two commas in a row. The recordings count is not spoken.
    QStringList spoken { m_title };
    if (m_subtitle && !m_subtitle->isEmpty())
        spoken << *m_subtitle;
    if (m_badge)
        spoken << *m_badge;
    if (m_cap)
        spoken << *m_cap;
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    // The height depends on whether there is a subtitle, so this has to come after m_subtitle is
    // set. The width is left to the layout.
    setFixedHeight(sizeHint().height());
    // qOverload picks the update() without arguments among its overloads. With the row as the
    // receiver, the connection ends when the row is destroyed.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void SearchResultRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QString SearchResultRow::titleText(const SearchResultType& result)
{
    if (const SearchCommand* command = result.commandValue())
        return command->name;
    // A note row without a note object is titled like a note with an empty title.
    const QString title = result.noteValue() ? result.noteValue()->title() : QString();
    return title.isEmpty() ? localized("component.untitled", "Untitled") : title;
}

std::optional<QString> SearchResultRow::subtitle(
    const SearchResultType& result, const ScoredResults& scoredResults, const DateFormattingContext& dates)
{
    const auto& note = result.noteValue();
    if (!note)
        return std::nullopt;
    // A recent row shows when its note last changed, even if the scored results hold an entry for
    // that note.
    if (result.kind() == SearchResultType::Kind::recent)
        return relativeString(note->updatedAt(), RelativeDateStyle::timeOrShortDate, dates);
    const auto hit = scoredResults.constFind(note->id());
    if (hit != scoredResults.constEnd() && hit->contextSnippet)
        return *hit->contextSnippet;
    // A note without preview text gets an empty subtitle, not none: sizeHint() tests only whether
    // there is one, so the row keeps the height of its neighbours.
    return note->previewText().value_or(QString());
}

std::optional<QString> SearchResultRow::matchBadge(const SearchResultType& result, const ScoredResults& scoredResults)
{
    // A recent row gets no badge, also when its note has an entry in the scored results.
    if (result.kind() != SearchResultType::Kind::note || !result.noteValue())
        return std::nullopt;
    const auto hit = scoredResults.constFind(result.noteValue()->id());
    if (hit == scoredResults.constEnd())
        return std::nullopt;
    switch (hit->matchType) {
    case GlobalSearchView::MatchType::contentMatch:
        return QStringLiteral("in notes");
    case GlobalSearchView::MatchType::transcription:
        return QStringLiteral("in transcript");
    // The title matches are listed in place of a default case, so a compiler that checks switches
    // over enums can point out a match type added later.
    case GlobalSearchView::MatchType::titleExact:
    case GlobalSearchView::MatchType::titlePrefix:
    case GlobalSearchView::MatchType::titleContains:
        break;
    }
    return std::nullopt;
}

std::optional<QString> SearchResultRow::shortcutCap(const SearchResultType& result)
{
    const SearchCommand* command = result.commandValue();
    return command ? command->shortcut : std::nullopt;
}

std::optional<qsizetype> SearchResultRow::recordingsMark(const SearchResultType& result)
{
    const auto& note = result.noteValue();
    if (!note)
        return std::nullopt;
    const qsizetype count = note->recordingCount();
    // Zero becomes none, so that painting draws no mark and leaves its space to the text.
    return count > 0 ? std::optional(count) : std::nullopt;
}

QSize SearchResultRow::sizeHint() const
{
    // With a title line of 17 and a subtitle line of 15, the text takes 17 + 2 + 15 = 34, more
    // than the tile's 32, and the row is 34 + 16 = 50 high. Without a subtitle the tile decides:
    // 32 + 16 = 48.
    qreal text = QFontMetricsF(uiFont(14, QFont::Medium)).height();
    if (m_subtitle)
        text += 2 + QFontMetricsF(uiFont(12)).height();
    return QSize(560, int(std::ceil(std::max(kTile, text) + 2 * kInsetY)));
}

void SearchResultRow::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset at the sides only: the selection fill takes the row's full height.
    const QRectF card = QRectF(rect()).adjusted(kOuterInset, 0, -kOuterInset, 0);
    if (m_selected)
        fillRounded(p, card, 8, withOpacity(Theme::shared().accentColor(), 0.15));
    const QRectF inner = card.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    const qreal centreY = inner.center().y();

    // Icon tile.
    const bool command = m_result.isCommand();
    const QColor tint = command ? systemBlue(scheme) : purple(scheme);
    const QRectF tile(inner.left(), centreY - kTile / 2, kTile, kTile);
    fillRounded(p, tile, 6, withOpacity(tint, 0.1));
    const QString symbol = command ? m_result.commandValue()->icon : QStringLiteral("note.text");
    IconRegistry::paint(p, QRectF(tile.center() - QPointF(8, 8), QSizeF(16, 16)), symbol, tint);

    // Trailing part, right to left.
    qreal right = inner.right();
    // A cap comes only from a command and a recordings count only from a note, so the two never
    // compete for this place.
    if (m_cap) {
        right = drawChip(p, right, centreY, *m_cap, uiFont(11, QFont::Medium), tertiaryLabel(scheme),
                    withOpacity(primaryLabel(scheme), 0.06), 6, 2)
            - kSpacing;
    } else if (m_recordings) {
        const QColor markColor = withOpacity(purple(scheme), 0.8);
        const QFont countFont = uiFont(11);
        const QString count = localizedFormat("%lld", { QString::number(*m_recordings) });
        const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
        p.setFont(countFont);
        p.setPen(markColor);
        p.drawText(QRectF(right - countWidth, inner.top(), countWidth, inner.height()), Qt::AlignCenter, count);
        // Two pixels between icon and count: from 540, a count 6 wide starts at 534, the icon
        // spans 521 to 532, and the free edge moves to 509.
        const qreal iconRight = right - countWidth - 2;
        IconRegistry::paint(p, QRectF(iconRight - 11, centreY - 5.5, 11, 11), QStringLiteral("waveform"), markColor);
        right = iconRight - 11 - kSpacing;
    }
    if (m_badge) {
        right = drawChip(p, right, centreY, *m_badge, uiFont(10, QFont::Medium),
                    withOpacity(secondaryLabel(scheme), 0.8), withOpacity(primaryLabel(scheme), 0.05), 6, 2)
            - kSpacing;
    }

    // Text column, elided to what is left.
    const qreal left = tile.right() + kSpacing;
    // In a very narrow row the trailing parts can reach past the text's left edge; the clamp keeps
    // the width from going negative.
    const qreal width = std::max<qreal>(0, right - left);
    const QFont titleFont = uiFont(14, QFont::Medium);
    const QFont subtitleFont = uiFont(12);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const qreal textHeight = titleMetrics.height() + (m_subtitle ? 2 + subtitleMetrics.height() : 0);
    // Title and subtitle are centred as one block: 34 of text in a row 50 high starts at 8, and
    // the subtitle at 8 + 17 + 2 = 27.
    qreal y = centreY - textHeight / 2;
    p.setFont(titleFont);
    p.setPen(primaryLabel(scheme));
    p.drawText(QRectF(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(m_title, Qt::ElideRight, width));
    if (m_subtitle) {
        y += titleMetrics.height() + 2;
        p.setFont(subtitleFont);
        p.setPen(secondaryLabel(scheme));
        // One line: what a snippet keeps of other line breaks shows as spaces.
        QString line = *m_subtitle;
        // Replaced before eliding, so that the text measured is the text drawn.
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QChar(0x2028), QLatin1Char(' '));
        p.drawText(QRectF(left, y, width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            subtitleMetrics.elidedText(line, Qt::ElideRight, width));
    }
}

} // namespace corvane
