/*
 * Pins how transcript text is split into typed lines, how a stamp becomes seconds, and how a
 * note's video id, import flag and transcript text are derived. The tests walk tables of inputs
 * with expected answers, so a new case is one more row. The parser tests hand over strings alone,
 * while the note test builds a new Note for each row and puts all three questions to it. No state
 * passes from one row to the next.
 */
#include "core/model/Note.h"
#include "core/views/YouTubeNote.h"
#include "core/views/YouTubeTranscriptParser.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Line = ParsedTranscriptLine;
using Stamp = ParsedTranscriptLine::Timestamp;
using Text = ParsedTranscriptLine::Text;
using Empty = ParsedTranscriptLine::Empty;

// Renders parsed lines for failure messages; the second row of the line table reads
// "1:stamp([1:02:03]|Hello|3723) 2:text(Next) ".
std::string describe(const QList<Line>& lines)
{
    std::string out;
    for (const Line& line : lines) {
        out += std::to_string(line.id) + ":";
        // get_if yields null when the variant holds something else, so the branches fall through,
        // and whatever is neither Stamp nor Text prints as empty.
        if (const auto* s = std::get_if<Stamp>(&line.type))
            out += "stamp(" + s->timestamp.toStdString() + "|" + s->text.toStdString() + "|"
                + std::to_string(s->seconds) + ") ";
        else if (const auto* t = std::get_if<Text>(&line.type))
            out += "text(" + t->line.toStdString() + ") ";
        else
            out += "empty ";
    }
    return out;
}

// An id is the zero-based index of a source line. A bare stamp takes the next words and also their
// index: "[00:01]\n  \nwords" gives one entry with id 2, and the blank line is dropped. If another
// stamp or the end comes first, the stamp keeps its own id with empty text and the blanks stay as
// Empty entries.
TEST(YouTubeTranscriptParser, LineTable)
{
    const struct {
        const char* name;
        QString transcript;
        QList<Line> lines;
    } cases[] = {
        { "stamp and words", "[00:05] Hello", { { 0, Stamp { "[00:05]", "Hello", 5 } } } },
        { "bare stamp with hours, words on the next line", "[1:02:03]\nHello\nNext",
            { { 1, Stamp { "[1:02:03]", "Hello", 3723 } }, { 2, Text { "Next" } } } },
        { "bare stamp, blank, next stamp", "[00:01]\n\n[00:02] two",
            { { 0, Stamp { "[00:01]", "", 1 } }, { 1, Empty {} }, { 2, Stamp { "[00:02]", "two", 2 } } } },
        { "bare stamp, blanks dropped before its words", "[00:01]\n  \nwords",
            { { 2, Stamp { "[00:01]", "words", 1 } } } },
        { "bare stamp at the end", "[00:01]\n\n",
            { { 0, Stamp { "[00:01]", "", 1 } }, { 1, Empty {} }, { 2, Empty {} } } },
        { "indented stamp is text", "  [00:05] Hello", { { 0, Text { "  [00:05] Hello" } } } },
        { "three-digit minutes", "[100:05] Hello", { { 0, Text { "[100:05] Hello" } } } },
        { "bracket without a colon", "[Music]", { { 0, Text { "[Music]" } } } },
        { "CRLF keeps the carriage return", "[00:05] Hi\r\nplain\r",
            { { 0, Stamp { "[00:05]", "Hi\r", 5 } }, { 1, Text { "plain\r" } } } },
        { "tabs trimmed around the words", "[00:05]\tHi\t", { { 0, Stamp { "[00:05]", "Hi", 5 } } } },
        { "empty transcript", "", { { 0, Empty {} } } },
    };
    for (const auto& c : cases) {
        const auto parsed = YouTubeTranscriptParser::parseLines(c.transcript);
        // The lists are compared whole, so an extra or missing entry fails too.
        EXPECT_EQ(parsed, c.lines) << c.name << ": " << describe(parsed);
    }
}

// Two or three numbers count: 1:02:03 is 3600 + 120 + 3 = 3723. Any other number of parts gives 0,
// so 0 is also the answer for a malformed stamp.
TEST(YouTubeTranscriptParser, TimestampSeconds)
{
    const struct {
        const char* stamp;
        qint64 seconds;
    } cases[] = {
        { "[00:05]", 5 },
        { "[1:02:03]", 3723 },
        { "[12:34]", 754 },
        { "[5]", 0 },
        { "[1:2:3:4]", 0 },
        { "[a:05]", 0 }, // one number left
        { "[+1:05]", 65 },
        { "[ 1:05]", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(YouTubeTranscriptParser::timestampSeconds(QString::fromLatin1(c.stamp)), c.seconds) << c.stamp;
}

// For videoId, nullopt means no id at all, while QString() is an id that is present but empty; the
// table uses both.
std::shared_ptr<Note> note(std::optional<QString> videoId, const QString& transcription, const QString& userNotes)
{
    auto note = std::make_shared<Note>();
    note->setYoutubeVideoId(videoId);
    note->setTranscriptionText(transcription);
    note->setUserNotes(userNotes);
    return note;
}

// The answers can disagree: an empty stored id beside "[00:01] hi" is still an import, yet
// resolves to no id.
TEST(YouTubeNote, Queries)
{
    const struct {
        const char* name;
        std::optional<QString> videoId;
        QString transcription;
        QString userNotes;
        bool isImport;
        std::optional<QString> resolvedId;
        // Nullopt and an empty string differ here: without a marker or transcription there is no
        // transcript, while a marker followed by blank lines gives an empty one.
        std::optional<QString> transcript;
    } cases[] = {
        { "stored id", QStringLiteral("dQw4w9WgXcQ"), "words", "", true, QStringLiteral("dQw4w9WgXcQ"),
            QStringLiteral("words") },
        { "empty stored id, stamped transcription", QString(), "[00:01] hi", "", true, std::nullopt,
            QStringLiteral("[00:01] hi") },
        { "stamp with hours does not count", std::nullopt, "[1:00:01] hi", "", false, std::nullopt, std::nullopt },
        { "id from the notes", std::nullopt, "[00:01] hi", "Video ID: abc-DEF_123 more", true,
            QStringLiteral("abc-DEF_123"), QStringLiteral("[00:01] hi") },
        { "id in the notes too short", std::nullopt, "", "Video ID:\nabc", false, std::nullopt, std::nullopt },
        { "id in the notes with a bad character", std::nullopt, "", "Video ID: abc!DEF_123", false, std::nullopt,
            std::nullopt },
        { "ten characters and a line break", std::nullopt, "", "Video ID: abcdefghij\n", false, std::nullopt,
            std::nullopt },
        { "transcript after the marker", QStringLiteral("v"), "", "Intro\n--- Transcript ---\n  [00:01] a\n\n", true,
            QStringLiteral("v"), QStringLiteral("[00:01] a") },
        { "marker then only blank lines", QStringLiteral("v"), "", "--- Transcript ---\n\n\n", true,
            QStringLiteral("v"), QString("") },
        { "import without marker or transcription", QStringLiteral("v"), "", "notes", true, QStringLiteral("v"),
            std::nullopt },
        { "plain note", std::nullopt, "Hello", "notes", false, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        // Names the row in any failure of the three checks below.
        SCOPED_TRACE(c.name);
        const auto n = note(c.videoId, c.transcription, c.userNotes);
        EXPECT_EQ(YouTubeNote::isYouTubeImport(*n), c.isImport);
        EXPECT_EQ(YouTubeNote::resolvedYouTubeVideoId(*n), c.resolvedId);
        EXPECT_EQ(YouTubeNote::youTubeTranscriptText(*n), c.transcript);
    }
}

} // namespace
} // namespace corvane
