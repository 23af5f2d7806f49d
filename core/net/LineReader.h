#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

// LF, CR, VT, FF, U+0085, U+2028 or U+2029: every character that ends a line.
bool isLineEnd(QChar c);

// The reader of the service's job and user event streams: each line is
// decoded as UTF-8 (an invalid sequence becomes U+FFFD), and a
// line ends at LF, CR, CR LF (one end, even split over two chunks), VT, FF,
// U+0085, U+2028 or U+2029. Empty lines are reported; the framer decides what
// they mean. A line longer than `maxLineLength` UTF-16 units stops the reader
// as LineReader does.
class TextLineReader {
public:
    explicit TextLineReader(qsizetype maxLineLength = LineReader::defaultMaxLineLength);

    void append(QByteArrayView bytes);
    std::optional<QString> nextLine();
    bool overflowed() const { return m_overflowed; }
    // At the end of the input: the last line when it had no line end.
    std::optional<QString> takeRest();

private:
    // The offset of the next line end, its length in `endLength`; -1 until
    // one has arrived.
    qsizetype findLineEnd(qsizetype& endLength);
    void overflow();

    qsizetype m_maxLineLength;
    QByteArray m_buffer; // received bytes, not yet decoded from m_decoded on
    qsizetype m_position = 0; // start of the pending line
    qsizetype m_scanned = 0; // bytes from m_position known to hold no line end
    qsizetype m_decoded = 0; // bytes of the pending line decoded into m_pending end here
    QString m_pending;
    bool m_skipLF = false; // the last line ended at a CR: an LF next belongs to it
    bool m_overflowed = false;
};

} // namespace corvane
