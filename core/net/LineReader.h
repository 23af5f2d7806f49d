#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace corvane {

// Splits a byte stream read off the network (server-sent events and other
// line-framed streams) into lines ending in LF; a CR before the LF is dropped.
// A line may be at most `maxLineLength` bytes: one that grows past it, with
// or without its LF yet, stops the reader, so a peer that never sends a line
// feed cannot make us buffer without end. Append what arrives, then take
// lines until there is none; holding at most one limit's worth plus the last
// piece appended.
class LineReader {
public:
    static constexpr qsizetype defaultMaxLineLength = qsizetype(4) * 1024 * 1024;

    explicit LineReader(qsizetype maxLineLength = defaultMaxLineLength);

    // Adds received bytes; ignored once the reader has overflowed.
    void append(QByteArrayView bytes);
    // The next complete line without its line end, or nothing until one is
    // complete (and always nothing after an overflow).
    std::optional<QByteArray> nextLine();
    // True once a line passed the limit; what was buffered is dropped.
    bool overflowed() const { return m_overflowed; }
    // At the end of the input: the last line when it had no LF (a trailing CR
    // dropped), else nothing. Call after `nextLine` has given nothing.
    std::optional<QByteArray> takeRest();

private:
    void overflow();

    qsizetype m_maxLineLength;
    QByteArray m_buffer;
    qsizetype m_position = 0; // start of the pending line
    qsizetype m_scanned = 0; // bytes from m_position known to hold no LF
    bool m_overflowed = false;
};

} // namespace corvane
