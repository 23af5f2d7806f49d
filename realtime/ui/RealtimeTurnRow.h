#pragma once

#include "realtime/ui/RealtimePresentation.h"

#include <QFont>
#include <QString>

#include <optional>

class QTextCursor;

namespace corvane {

struct RealtimeStyle;

// One speaker turn of the live transcript: the speaker and the turn's start
// above its words. In the transcript's text view a row is one text block, so
// a selection runs across rows; the start time is drawn beside the block, not
// written into it, so it is neither read out nor copied.
struct RealtimeTurnRow {
    RealtimePresentedTurn turn;

    // "Speaker 3" for speakers 0 to 31, else the unknown speaker's text.
    static QString speakerLabel(const std::optional<qint64>& speaker);
    // "m:ss" below an hour, else "h:mm:ss"; seconds are truncated.
    static QString timeLabel(qint64 startMilliseconds);

    QString speakerLabel() const { return speakerLabel(turn.speaker); }
    QString timeLabel() const { return timeLabel(turn.startMilliseconds); }
    // The words exactly as received, never read as markup.
    QString wordsText() const { return turn.text(); }

    // Writes the row as a new block at `cursor` (the first row fills the
    // document's first block).
    void write(QTextCursor& cursor, const RealtimeStyle& style, bool first) const;

    static QFont captionFont(const RealtimeStyle& style, QFont::Weight weight);
    static QFont bodyFont(const RealtimeStyle& style);
};

} // namespace corvane
