#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// Reads framed messages from standard input: lines ending in LF (an optional
// CR before it is dropped), header blocks and exact-length bodies. Keeps its
// own read buffer; nothing else reads the descriptor.
class StdioMessageReader {
public:
    // Largest body a Content-Length header may announce by default.
    static constexpr qint64 defaultMaxContentLength = qint64(64) * 1024 * 1024;

    // A line (a newline-framed message or a header) may be as long as a
    // body unless `maxLineLength` says otherwise.
    explicit StdioMessageReader(int input, qint64 maxContentLength = defaultMaxContentLength,
        std::optional<qint64> maxLineLength = std::nullopt);
    StdioMessageReader(const StdioMessageReader&) = delete;
    StdioMessageReader& operator=(const StdioMessageReader&) = delete;

    int input() const { return m_input; }

    // What becomes of a line over the line limit: it is always dropped up
    // to its LF, with one log line; then the line after it is read
    // (`skip`), or an empty line is returned at once and
    // `lastLineWasOverLimit` says so (`report`), for a reader that must
    // answer the message it could not take.
    enum class OverLimit { skip, report };

    // The next line, empty for a blank line, absent at the end of input. A
    // last line without LF still counts (and keeps a trailing CR).
    std::optional<QByteArray> readLine(OverLimit overLimit = OverLimit::skip);
    bool lastLineWasOverLimit() const { return m_lastLineOverLimit; }
    // Reads the rest of a header block that began with `firstHeaderLine` and
    // then the body it announces. Absent at the end of input, and when the
    // last Content-Length header gives no positive value (one log line says
    // why). A length above the limit gives an empty message at once, with
    // one log line, for a reader that must answer it; the announced body is
    // dropped unread before the next read (a chunk at a time).
    std::optional<QByteArray> readHeaders(const QString& firstHeaderLine);
    // Exactly `length` bytes, or absent when the input ends first.
    std::optional<QByteArray> readBody(qint64 length);

private:
    // Reads more input into the buffer; false at the end of input.
    bool fill();
    // Drops what is buffered and the input up to and including the next LF,
    // reading no more than a chunk at a time; false at the end of input.
    bool skipPastLineFeed();
    // Drops the rest of a body announced over the limit; false when the input
    // ends first.
    bool skipPendingBody();
    void logLineOverLimit() const;

    int m_input;
    qint64 m_maxContentLength;
    qint64 m_maxLineLength;
    QByteArray m_buffer;
    qsizetype m_position = 0; // first unconsumed byte
    bool m_ended = false;
    bool m_lastLineOverLimit = false;
    qint64 m_pendingSkip = 0; // bytes of an over-limit body not yet dropped
};

// The value of one "Content-Length: N" header line: an optional sign and ASCII
// digits after the first colon, white space around them trimmed. Absent for
// anything else and outside the 64-bit range.
std::optional<qint64> parseContentLength(const QString& line);

} // namespace corvane
