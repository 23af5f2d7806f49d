#pragma once

#include "app/look/Theme.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace corvane {

class Note;
class NoteFolder;

// What the note rows and cards show of a note, and how they are painted:
// the compact row beside an open note, the list row and the grid card.
namespace NoteCells {

// "play.rectangle.fill" for a YouTube import, else "waveform" with
// recordings, else "note.text".
QString kindSymbol(const Note& note);

struct SyncBadge {
    QString symbol;
    QColor color;
    QString accessibleText;
};
// None for a synced note and in screenshot mode.
std::optional<SyncBadge> syncBadge(const Note& note, bool screenshotMode, ColorScheme scheme);

// "%lld recordings"; empty for none.
QString recordingsPhrase(qsizetype count);
// Title, recordings, created date, sync status.
QString compactRowAccessibleName(const Note& note);
// Title, "Favorite", recordings.
QString listRowAccessibleName(const Note& note);
// Title, "Favorite", "YouTube import", recordings, sync status.
QString cardAccessibleName(const Note& note);

constexpr qreal cardHeight = 160;
constexpr qreal listRowHeight = 54;
// Room for the title, the date line and two lines of preview.
qreal compactRowHeight();

// `text` broken into at most `maxLines` lines of `width`; the last one ends
// in an ellipsis when text is left over.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines);

// `folder` is the live folder the note is filed in, or null.
void paintCompactRow(QPainter& painter, const QRectF& rect, const Note& note, const NoteFolder* folder, bool selected,
    bool screenshotMode, ColorScheme scheme);
void paintListRow(QPainter& painter, const QRectF& rect, const Note& note, const NoteFolder* folder, bool selected,
    ColorScheme scheme);
void paintGridCard(QPainter& painter, const QRectF& rect, const Note& note, const NoteFolder* folder, bool selected,
    bool screenshotMode, ColorScheme scheme);
// Where a card's star button sits: a click there toggles the favourite.
QRectF cardStarRect(const QRectF& card);

} // namespace NoteCells

} // namespace corvane
