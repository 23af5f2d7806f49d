/*
 * Turns a note into what a row or card shows: symbols, a sync badge, spoken names and the painted
 * cell itself. The three painters lay out fixed bands inside the given rect and hand each piece to
 * small helpers that return the width or height they used, which places the next piece. Nothing is
 * kept between calls; each painter saves the QPainter on entry and restores it at the end. The
 * heights and the star's position are also needed outside painting, so the numbers in those
 * functions and in the painters must change together.
 */
#include "app/ui/library/NoteCells.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"
#include "core/util/RelativeDate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace corvane::NoteCells {

namespace {

// The caller picks the style: the list row shows timeOrShortDate, while the compact row and the
// card use weekdayRelative.
QString created(const Note& note, RelativeDateStyle style) { return relativeString(note.createdAt(), style); }

// Draws `text` elided to `rect`'s width on one line; returns the width used.
qreal drawLine(QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    const QFontMetricsF fm(font);
    // The width returned below is that of the elided text, so whatever a caller puts after it
    // follows the visible end and not the end of the full string.
    const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
    return fm.horizontalAdvance(shown);
}

// Wraps plain text into at most `maxLines` lines that fit `rect`; the last
// line shown carries an ellipsis when text is left over. Returns the height
// used.
qreal drawWrapped(
    QPainter& p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color, int maxLines)
{
    p.setFont(font);
    p.setPen(color);
    const QFontMetricsF fm(font);
    // The half unit forgives rounding in the layout: a height of 29.7 with a line spacing of 15
    // gives 30.2 / 15, so two lines and not one.
    const int fitting = std::min(maxLines, int((rect.height() + 0.5) / fm.lineSpacing()));
    // At least one line is asked for, even when the rect is lower than a line, because
    // wrappedLines has no stop for a limit of zero.
    const QStringList lines = wrappedLines(text, font, rect.width(), std::max(fitting, 1));
    qreal y = rect.top();
    for (const QString& line : lines) {
        // Drawing at a point takes the baseline, hence the ascent added to the line's top.
        p.drawText(QPointF(rect.left(), y + fm.ascent()), line);
        y += fm.lineSpacing();
    }
    return y - rect.top();
}

void drawSymbol(QPainter& p, const QRectF& rect, const QString& symbol, const QColor& color)
{
    IconRegistry::paint(p, rect, symbol, color);
}

// Draws the folder's name and its 11 wide symbol with a gap of 3, in either order, and returns the
// full width used so that the caller can go on behind it. The name is what gives way when space is
// short.
qreal drawFolderPart(QPainter& p, QRectF rect, const NoteFolder& folder, const QColor& color, bool symbolFirst)
{
    const QFont font = uiFont(11);
    const qreal icon = 11;
    if (symbolFirst) {
        drawSymbol(p, QRectF(rect.left(), rect.center().y() - icon / 2, icon, icon), folder.icon(), color);
        rect.setLeft(rect.left() + icon + 3);
        return icon + 3 + drawLine(p, rect, folder.name(), font, color);
    }
    // The symbol's room is taken off before the name is elided: in a rect 100 wide the name gets
    // 86 and the symbol starts 3 after the name's visible end.
    const qreal w = drawLine(
        p, QRectF(rect.left(), rect.top(), rect.width() - icon - 3, rect.height()), folder.name(), font, color);
    drawSymbol(p, QRectF(rect.left() + w + 3, rect.center().y() - icon / 2, icon, icon), folder.icon(), color);
    return w + 3 + icon;
}

// Only the right edge and the vertical centre of `rightEdge` count; the symbol fills an 11 by 11
// box against that edge. Without a badge nothing is drawn.
void drawBadge(QPainter& p, const QRectF& rightEdge, const std::optional<SyncBadge>& badge)
{
    if (!badge)
        return;
    drawSymbol(p, QRectF(rightEdge.right() - 11, rightEdge.center().y() - 5.5, 11, 11), badge->symbol, badge->color);
}

} // namespace

// Lets QTextLayout find the breaks and copies each line's text out. `maxLines` must be at least 1,
// as the cut happens on the line whose number equals it; with 1 the whole text is simply elided.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const QFontMetricsF fm(font);
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read, since it decides where the
        // line ends.
        line.setLineWidth(width);
        if (out.size() + 1 == maxLines) {
            // The last line takes the rest, cut with an ellipsis.
            out << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // Trimmed because the space at which a line breaks still belongs to that line.
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QString kindSymbol(const Note& note)
{
    // The video is tested first, so an imported note that also has recordings keeps the video
    // symbol.
    if (note.youtubeVideoId())
        return QStringLiteral("play.rectangle.fill");
    if (note.recordingCount() >= 1)
        return QStringLiteral("waveform");
    return QStringLiteral("note.text");
}

std::optional<SyncBadge> syncBadge(const Note& note, bool screenshotMode, ColorScheme scheme)
{
    const SyncStatus status = note.syncStatus();
    if (screenshotMode || status == SyncStatus::synced)
        return std::nullopt;
    const QColor secondary = secondaryLabel(scheme);
    SyncBadge badge;
    // Set ahead of the switch because each case rebuilds the whole badge and carries this text
    // over.
    badge.accessibleText = displayText(status);
    switch (status) {
    case SyncStatus::local:
        badge = { QStringLiteral("icloud.slash"), withOpacity(secondary, 0.4), badge.accessibleText };
        break;
    case SyncStatus::syncing:
        badge = { QStringLiteral("arrow.triangle.2.circlepath"), secondary, badge.accessibleText };
        break;
    case SyncStatus::conflict:
        // An alpha of 178 out of 255 is about 70 percent.
        badge = { QStringLiteral("exclamationmark.icloud"), QColor(255, 149, 0, 178), badge.accessibleText };
        break;
    case SyncStatus::failed:
        badge = { QStringLiteral("xmark.icloud"), QColor(255, 59, 48, 178), badge.accessibleText };
        break;
    // Already handled by the early return above; listed so that the switch names this status too.
    case SyncStatus::synced:
        break;
    }
    return badge;
}

QString recordingsPhrase(qsizetype count)
{
    // An empty result tells the callers to leave the part out, so no name reads as having zero
    // recordings.
    if (count <= 0)
        return {};
    return localizedFormat("%lld recordings", { QString::number(count) });
}

QString compactRowAccessibleName(const Note& note)
{
    QStringList parts { note.title() };
    if (const QString r = recordingsPhrase(note.recordingCount()); !r.isEmpty())
        parts << r;
    // The status is spoken for a synced note as well, although syncBadge paints nothing for it.
    parts << created(note, RelativeDateStyle::weekdayRelative) << displayText(note.syncStatus());
    return parts.join(QStringLiteral(", "));
}

// Leaves out the sync status, in line with paintListRow, which draws no sync badge.
QString listRowAccessibleName(const Note& note)
{
    QStringList parts { note.title() };
    if (note.isFavorite())
        parts << QStringLiteral("Favorite");
    if (const QString r = recordingsPhrase(note.recordingCount()); !r.isEmpty())
        parts << r;
    return parts.join(QStringLiteral(", "));
}

QString cardAccessibleName(const Note& note)
{
    QStringList parts { note.title() };
    if (note.isFavorite())
        parts << QStringLiteral("Favorite");
    if (note.youtubeVideoId())
        parts << QStringLiteral("YouTube import");
    if (const QString r = recordingsPhrase(note.recordingCount()); !r.isEmpty())
        parts << r;
    parts << displayText(note.syncStatus());
    return parts.join(QStringLiteral(", "));
}

// Adds up the same bands that paintCompactRow steps through. The fixed parts make 60, so a line
// spacing of 14.6 gives 60 + 29.2 and is rounded up to 90. A band changed in one of the two must
// be changed in the other, or the second preview line may no longer fit.
qreal compactRowHeight()
{
    // Padding, title, date line, two preview lines, padding.
    return std::ceil(8 + 18 + 6 + 14 + 6 + 2 * QFontMetricsF(uiFont(12)).lineSpacing() + 8);
}

// Works downwards with `y`: title band of 18, gap of 6, date band of 14, gap of 6, then the
// preview in what is left.
void paintCompactRow(QPainter& p, const QRectF& rect, const Note& note, const NoteFolder* folder, bool selected,
    bool screenshotMode, ColorScheme scheme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(rect.adjusted(4, 1, -4, -1), 8, 8);
        p.fillPath(path, withOpacity(primary, 0.08));
    }
    const QRectF content = rect.adjusted(14, 8, -14, -8);
    qreal y = content.top();
    // Title line.
    const QRectF titleLine(content.left(), y, content.width(), 18);
    drawSymbol(p, QRectF(titleLine.left(), titleLine.center().y() - 6.5, 13, 13), kindSymbol(note), secondary);
    // 18 leaves room for the 13 wide symbol and a gap of 5, and 16 for the 11 wide badge and the
    // same gap. The right side is reserved even when there is no badge, so titles end at the same
    // place in all rows.
    drawLine(p, titleLine.adjusted(18, 0, -16, 0), note.title(), uiFont(14, QFont::Medium), primary);
    drawBadge(p, titleLine, syncBadge(note, screenshotMode, scheme));
    y += 18 + 6;
    // Date line with the folder.
    const QRectF dateLine(content.left(), y, content.width(), 14);
    const qreal dateWidth = drawLine(
        p, dateLine, created(note, RelativeDateStyle::weekdayRelative), uiFont(11), withOpacity(primary, 0.7));
    // The folder starts 8 after the drawn date and its name is elided to the rest of the line.
    if (folder)
        drawFolderPart(p, dateLine.adjusted(dateWidth + 8, 0, 0, 0), *folder, withOpacity(primary, 0.45), true);
    y += 14 + 6;
    // simplified() folds line breaks and runs of blanks into single spaces, so they don't use up
    // the two lines.
    if (const auto preview = note.previewText(); preview && !preview->isEmpty())
        drawWrapped(p, QRectF(content.left(), y, content.width(), content.bottom() - y + 1), preview->simplified(),
            uiFont(12), withOpacity(secondary, 0.8), 2);
    p.restore();
}

// Fixes both ends first, the symbol tile on the left and the recordings badge on the right, and
// gives the text what remains between them.
void paintListRow(
    QPainter& p, const QRectF& rect, const Note& note, const NoteFolder* folder, bool selected, ColorScheme scheme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(rect.adjusted(8, 2, -8, -2), 8, 8);
        p.fillPath(path, withOpacity(primary, 0.08));
    }
    const QRectF content = rect.adjusted(16, 8, -16, -8);
    // Symbol tile.
    const QRectF tile(content.left(), content.center().y() - 17, 34, 34);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 8, 8);
    p.fillPath(tilePath, withOpacity(primary, 0.06));
    drawSymbol(p, tile.adjusted(10, 10, -10, -10), kindSymbol(note), secondary);
    // Recordings badge on the right.
    qreal right = content.right();
    // `right` stays at the content's edge without recordings and moves to 12 before the badge with
    // them, which is what narrows the text.
    if (const qsizetype count = note.recordingCount(); count >= 1) {
        const QFont font = uiFont(11, QFont::Medium);
        // Padding, symbol and gap come to 28. A number 10 wide would need 38 and gets the minimum
        // of 44; one 24 wide gets 52.
        const qreal w
            = std::max<qreal>(44, 8 + 9 + 3 + QFontMetricsF(font).horizontalAdvance(QString::number(count)) + 8);
        const QRectF badge(right - w, content.center().y() - 10, w, 20);
        QPainterPath capsule;
        capsule.addRoundedRect(badge, 10, 10);
        p.fillPath(capsule, withOpacity(primary, 0.06));
        drawSymbol(p, QRectF(badge.left() + 8, badge.center().y() - 4.5, 9, 9), QStringLiteral("waveform"), secondary);
        drawLine(p, badge.adjusted(8 + 9 + 3, 0, -8, 0), QString::number(count), font, secondary);
        right = badge.left() - 12;
    }
    const QRectF text(tile.right() + 12, content.top(), right - tile.right() - 12, content.height());
    // Title with the favourite star.
    const QRectF titleLine(text.left(), text.center().y() - 18, text.width(), 17);
    // A favourite gives up 15, the gap of 6 and the star of 9, so the star still fits behind a
    // title that had to be elided.
    const qreal titleWidth = drawLine(
        p, titleLine.adjusted(0, 0, note.isFavorite() ? -15 : 0, 0), note.title(), uiFont(13, QFont::Medium), primary);
    if (note.isFavorite())
        drawSymbol(p, QRectF(titleLine.left() + titleWidth + 6, titleLine.center().y() - 4.5, 9, 9),
            QStringLiteral("star.fill"), QColor(255, 204, 0));
    // Meta line: date, folder, preview.
    QRectF meta(text.left(), text.center().y() + 2, text.width(), 15);
    const QFont small = uiFont(11);
    const QString separator = localized("  ·  ");
    qreal used = drawLine(p, meta, created(note, RelativeDateStyle::timeOrShortDate), small, withOpacity(primary, 0.7));
    meta.setLeft(meta.left() + used);
    // With 20 or less left, the separator and the part behind it are both skipped.
    if (folder && meta.width() > 20) {
        used = drawLine(p, meta, separator, small, withOpacity(primary, 0.4));
        meta.setLeft(meta.left() + used);
        used = drawFolderPart(p, meta, *folder, secondary, false);
        meta.setLeft(meta.left() + used);
    }
    if (const auto preview = note.previewText(); preview && !preview->isEmpty() && meta.width() > 20) {
        used = drawLine(p, meta, separator, small, withOpacity(primary, 0.4));
        meta.setLeft(meta.left() + used);
        drawLine(p, meta, preview->simplified(), small, withOpacity(primary, 0.6));
    }
    p.restore();
}

// Leaves space on its right for the sync badge. On a card from 0 to 200 the star spans 154 to 170,
// and the badge 175 to 186. The accessible star button takes its rect from here too, so the
// painted star and the reported one agree.
QRectF cardStarRect(const QRectF& card) { return QRectF(card.right() - 14 - 32, card.top() + 12, 16, 16); }

void paintGridCard(QPainter& p, const QRectF& rect, const Note& note, const NoteFolder* folder, bool selected,
    bool screenshotMode, ColorScheme scheme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    const QColor accent = Theme::shared().accentColor();
    QPainterPath card;
    // Half a unit inwards, so that the selection's outline of width 1 lies inside the rect.
    card.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(card, selected ? withOpacity(accent, 0.12) : withOpacity(primary, 0.05));
    if (selected) {
        p.setPen(QPen(withOpacity(accent, 0.3), 1));
        p.drawPath(card);
    }
    const QRectF content = rect.adjusted(14, 14, -14, -14);
    // Title line: symbol, up to two lines of title, star and badge.
    drawSymbol(p, QRectF(content.left(), content.top() + 3, 14, 14), kindSymbol(note), secondary);
    const QRectF star = cardStarRect(rect);
    // The star is painted for every card, filled or as a pale outline, because it is also the
    // button. It is drawn 2 smaller on each side than the area that counts as the button.
    drawSymbol(p, star.adjusted(2, 2, -2, -2), note.isFavorite() ? QStringLiteral("star.fill") : QStringLiteral("star"),
        note.isFavorite() ? QColor(255, 204, 0) : withOpacity(secondary, 0.5));
    drawBadge(
        p, QRectF(content.left(), star.top(), content.width(), star.height()), syncBadge(note, screenshotMode, scheme));
    // Runs from 19 behind the content's left edge to 6 before the star: 33 to 148, so 115 wide, on
    // a card of 200.
    const QRectF titleRect(content.left() + 19, content.top(), star.left() - 6 - content.left() - 19, 42);
    const qreal titleHeight = drawWrapped(p, titleRect, note.title(), uiFont(15, QFont::DemiBold), primary, 2);
    // A title lower than 20 counts as 20, which keeps the preview clear of the symbol and star
    // beside a single line.
    qreal y = content.top() + std::max<qreal>(titleHeight, 20) + 10;
    // Bottom line.
    const QRectF bottom(content.left(), content.bottom() - 14, content.width(), 14);
    const qreal dateWidth
        = drawLine(p, bottom, created(note, RelativeDateStyle::weekdayRelative), uiFont(11), withOpacity(primary, 0.7));
    if (folder) {
        const QFont font = uiFont(11);
        // The 14 is the symbol and gap of drawFolderPart. The part is set against the right edge
        // and capped so that it stays 8 away from the date: in 172 with a date of 60 it gets at
        // most 104.
        const qreal w
            = std::min(bottom.width() - dateWidth - 8, QFontMetricsF(font).horizontalAdvance(folder->name()) + 14);
        drawFolderPart(p, QRectF(bottom.right() - w, bottom.top(), w, bottom.height()), *folder,
            withOpacity(secondary, 0.8), true);
    }
    // Up to four lines, fewer when the title took more room. On a card 160 high with a title of 20
    // the preview runs from 44 to 124, leaving 80; at a line spacing of 16 five lines would fit
    // and four are drawn.
    if (const auto preview = note.previewText(); preview && !preview->isEmpty())
        drawWrapped(p, QRectF(content.left(), y, content.width(), bottom.top() - 8 - y), preview->simplified(),
            uiFont(13), secondary, 4);
    p.restore();
}

} // namespace corvane::NoteCells
