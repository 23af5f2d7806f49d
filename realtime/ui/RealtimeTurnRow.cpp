/*
 * Lays out one transcript turn as a single text block: a caption line naming the speaker, a line
 * separator, then the words. write() takes both strings from the row's turn and both fonts from
 * the style, so a change of scale shows only in rows written afterwards. timeLabel() stands apart
 * from that path and its result does not enter the block.
 */
#include "realtime/ui/RealtimeTurnRow.h"

#include "realtime/ui/RealtimeStyle.h"
#include "realtime/ui/RealtimeText.h"

#include <QApplication>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

namespace corvane {

namespace {

constexpr double kRealtimeRowCaptionPoints = 11;
constexpr double kRealtimeRowBodyPoints = 13;
constexpr int kRealtimeRowLineSpacing = 3;
constexpr int kRealtimeRowSpacing = 14;

} // namespace

QString RealtimeTurnRow::speakerLabel(const std::optional<qint64>& speaker)
{
    // Speakers count from zero but are shown from one: 0 reads as 1 and 31 as 32. No value, a
    // negative one or 32 and above falls through to the unknown text.
    if (speaker && *speaker >= 0 && *speaker <= 31)
        return realtimeText("realtime.speaker") + QLatin1Char(' ') + QString::number(*speaker + 1);
    return realtimeText("realtime.unknown_speaker");
}

QString RealtimeTurnRow::timeLabel(qint64 startMilliseconds)
{
    const qint64 m = startMilliseconds;
    // 3599999 gives "59:59" and 3600000 gives "1:00:00".
    if (m < 3600000)
        return QString::asprintf(
            "%lld:%02lld", static_cast<long long>(m / 60000), static_cast<long long>((m / 1000) % 60));
    const qint64 s = m / 1000;
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
        static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
}

QFont RealtimeTurnRow::captionFont(const RealtimeStyle& style, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(style.scaled(kRealtimeRowCaptionPoints));
    font.setWeight(weight);
    return font;
}

QFont RealtimeTurnRow::bodyFont(const RealtimeStyle& style)
{
    QFont font = QApplication::font();
    font.setPointSizeF(style.scaled(kRealtimeRowBodyPoints));
    return font;
}

void RealtimeTurnRow::write(QTextCursor& cursor, const RealtimeStyle& style, bool first) const
{
    QTextBlockFormat block;
    block.setTopMargin(first ? 0 : kRealtimeRowSpacing);
    block.setLineHeight(kRealtimeRowLineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCharFormat speaker;
    speaker.setFont(captionFont(style, QFont::DemiBold));
    speaker.setForeground(style.secondary);
    // A document already holds one empty block, so the first row formats that one; inserting
    // another would leave a blank line above the transcript.
    if (first)
        cursor.setBlockFormat(block);
    else
        cursor.insertBlock(block);
    cursor.insertText(speakerLabel(), speaker);
    QTextCharFormat words;
    words.setFont(bodyFont(style));
    words.setForeground(style.primary);
    // A line break inside the block: header and words stay one row.
    cursor.insertText(QString(QChar::LineSeparator), words);
    // insertText takes the text as it is, nothing in it is markup; only a
    // line feed would start a new block, so it breaks the line instead.
    QString text = wordsText();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(text, words);
}

} // namespace corvane
