/*
 * Walks the transcript's lines by index and turns them into typed entries. Most steps consume one
 * line, but a bare stamp can also take the blank lines and the words below it. The stamp pattern
 * decides what counts as a stamp, and timestampSeconds then works out the offset from the matched
 * text.
 */
#include "core/views/YouTubeTranscriptParser.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvane {

namespace {

// Spaces and tabs only: a carriage return stays part of the line.
QString trimBlanks(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

const QRegularExpression& stampPattern()
{
    // The third group is optional: "[2:05]" is minutes and seconds, "[1:02:05]" has hours in
    // front.
    static const QRegularExpression pattern(QStringLiteral("^\\[(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\]"));
    return pattern;
}

bool isDecimalInteger(const QString& part)
{
    // toLongLong also accepts blanks around the digits; this does not.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    return pattern.match(part).hasMatch();
}

} // namespace

qint64 YouTubeTranscriptParser::timestampSeconds(const QString& timestamp)
{
    QString bare = timestamp;
    bare.remove(u'[').remove(u']');
    QList<qint64> numbers;
    for (const QString& part : bare.split(u':')) {
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        // A part that is no plain number is left out, so "[ab:10]" leaves one number and ends as
        // 0.
        if (ok && isDecimalInteger(part))
            numbers.append(value);
    }
    // Minutes have no upper limit: "[90:00]" gives 5400. With hours, "[1:02:05]" gives 3600 + 120
    // + 5 = 3725.
    if (numbers.size() == 2)
        return numbers[0] * 60 + numbers[1];
    if (numbers.size() == 3)
        return numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
    return 0;
}

QList<ParsedTranscriptLine> YouTubeTranscriptParser::parseLines(const QString& transcript)
{
    using Line = ParsedTranscriptLine;
    const QStringList lines = transcript.split(u'\n');
    const QRegularExpression& pattern = stampPattern();
    const bool patternUsable = pattern.isValid();
    QList<Line> out;

    qsizetype i = 0;
    while (i < lines.size()) {
        const QString& line = lines.at(i);
        const QString trimmed = trimBlanks(line);
        if (trimmed.isEmpty()) {
            out.append({ i, Line::Empty {} });
            ++i;
            continue;
        }
        // Matched against the untrimmed line: an indented stamp is text.
        const QRegularExpressionMatch match
            = trimmed.startsWith(u'[') && patternUsable ? pattern.match(line) : QRegularExpressionMatch();
        if (!match.hasMatch()) {
            out.append({ i, Line::Text { line } });
            ++i;
            continue;
        }
        const QString stamp = match.captured(0);
        const qint64 seconds = timestampSeconds(stamp);
        const QString rest = trimBlanks(line.mid(match.capturedEnd(0)));
        if (!rest.isEmpty()) {
            out.append({ i, Line::Timestamp { stamp, rest, seconds } });
            ++i;
            continue;
        }

        // A bare stamp takes the next non-blank line as its words, unless
        // that line is the next stamp.
        qsizetype k = i + 1;
        while (k < lines.size() && trimBlanks(lines.at(k)).isEmpty())
            ++k;
        // Only blank lines are left. Moving on by one lets each of them still get its own Empty
        // entry.
        if (k >= lines.size()) {
            out.append({ i, Line::Timestamp { stamp, QString(), seconds } });
            ++i;
            continue;
        }
        const QString next = trimBlanks(lines.at(k));
        // The trimmed line is tested here, so an indented stamp also ends the search, although it
        // becomes a Text entry on its own turn.
        if (next.startsWith(u'[') && pattern.match(next).hasMatch()) {
            out.append({ i, Line::Timestamp { stamp, QString(), seconds } });
            ++i;
            continue;
        }
        // The entry takes the index of the words, and the blank lines between get no entries. With
        // "[0:05]" at 0, a blank at 1 and "Hello" at 2, the id is 2 and the walk goes on at 3.
        out.append({ k, Line::Timestamp { stamp, next, seconds } });
        i = k + 1;
    }
    return out;
}

} // namespace corvane
