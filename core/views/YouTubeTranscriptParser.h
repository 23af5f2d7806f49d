#pragma once

#include <QList>
#include <QString>

#include <variant>

namespace corvane {

// One entry of a parsed YouTube transcript.
struct ParsedTranscriptLine {
    // A stamped line: the stamp as written (brackets included), the words
    // after it (possibly empty) and the offset into the video in seconds.
    struct Timestamp {
        QString timestamp;
        QString text;
        qint64 seconds = 0;
        bool operator==(const Timestamp&) const = default;
    };
    // A source line shown as it stands, blanks included.
    struct Text {
        QString line;
        bool operator==(const Text&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    using LineType = std::variant<Timestamp, Text, Empty>;

    // Index of the last source line the entry consumed; unique within a parse.
    qint64 id = 0;
    LineType type;

    bool operator==(const ParsedTranscriptLine&) const = default;
};

// Turns an imported transcript ("[mm:ss] words" lines, or a bare stamp with
// its words on the next line) into typed lines. Pure; any thread.
class YouTubeTranscriptParser {
public:
    YouTubeTranscriptParser() = delete;

    static QList<ParsedTranscriptLine> parseLines(const QString& transcript);
    // "[h:mm:ss]" or "[m:ss]" in seconds; any other shape gives 0.
    static qint64 timestampSeconds(const QString& timestamp);
};

} // namespace corvane
