/*
 * Splits a byte stream into messages over one buffer that readLine and readBody share, so bytes
 * read past a line remain for the body after it. m_position marks what is consumed; fill discards
 * that part, appends up to a chunk and is the only place that reads the descriptor. A caller reads
 * a line and, if it opens a header block, passes it to readHeaders, which reads on to the blank
 * line and then the body. A body over the limit is only noted in m_pendingSkip, and the next read
 * drops it first.
 */
#include "mcp/StdioMessageReader.h"

#include "core/json/JSONCodec.h"
#include "mcp/MCPLog.h"
#include "mcp/StdioWriter.h"

#include <cerrno>
#include <charconv>
#include <poll.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr qsizetype readChunk = 64 * 1024;

bool isContentLengthHeader(const QString& text) { return text.toLower().startsWith(QLatin1String("content-length:")); }

} // namespace

StdioMessageReader::StdioMessageReader(int input, qint64 maxContentLength, std::optional<qint64> maxLineLength)
    : m_input(input)
    , m_maxContentLength(maxContentLength)
    , m_maxLineLength(maxLineLength.value_or(maxContentLength))
{
}

bool StdioMessageReader::fill()
{
    if (m_ended)
        return false;
    // Moves the unread bytes to the front, which keeps the buffer from growing with consumed
    // input. Buffer indexes change here, so callers keep distances from m_position, as readLine
    // does with scanned.
    if (m_position > 0) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
    const qsizetype oldSize = m_buffer.size();
    m_buffer.resize(oldSize + readChunk);
    ssize_t n;
    for (;;) {
        n = ::read(m_input, m_buffer.data() + oldSize, size_t(readChunk));
        if (n >= 0)
            break;
        if (errno == EINTR)
            continue;
        // Standard input set not to block (by whoever started us) has
        // nothing yet: that is a wait, not the end of the input.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitUntilReady(m_input, POLLIN);
            continue;
        }
        break;
    }
    // Cuts the buffer back to the bytes that arrived; after an error n is -1 and the old size
    // returns.
    m_buffer.resize(oldSize + std::max<ssize_t>(n, 0));
    if (n <= 0) {
        // A read error ends the input like a closed pipe does.
        m_ended = true;
        return false;
    }
    return true;
}

bool StdioMessageReader::skipPendingBody()
{
    while (m_pendingSkip > 0) {
        const qsizetype available = m_buffer.size() - m_position;
        // The smaller of the two, so a message following the body is kept. With 1000 bytes
        // buffered and 5000 pending, 1000 go now and 4000 stay pending for the chunks fill brings.
        const qsizetype dropped = qsizetype(std::min<qint64>(available, m_pendingSkip));
        m_position += dropped;
        m_pendingSkip -= dropped;
        if (m_pendingSkip > 0 && !fill()) {
            m_pendingSkip = 0;
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> StdioMessageReader::readLine(OverLimit overLimit)
{
    m_lastLineOverLimit = false;
    if (!skipPendingBody())
        return std::nullopt;
    qsizetype scanned = 0; // bytes after m_position already searched for LF
    for (;;) {
        const qsizetype lf = m_buffer.indexOf('\n', m_position + scanned);
        if (lf >= 0) {
            qsizetype end = lf;
            // The first test keeps a blank line from looking at the byte before it, which belongs
            // to an earlier line or does not exist.
            if (end > m_position && m_buffer.at(end - 1) == '\r')
                --end;
            const qsizetype start = m_position;
            m_position = lf + 1;
            if (end - start > m_maxLineLength) {
                logLineOverLimit();
                if (overLimit == OverLimit::report) {
                    m_lastLineOverLimit = true;
                    return QByteArray();
                }
                scanned = 0;
                continue;
            }
            return m_buffer.mid(start, end - start);
        }
        // Everything buffered is now known to hold no LF, so the next search starts after it. With
        // a limit of 10, 11 bytes may still be ten and a CR, while 12 cannot fit and the line is
        // given up before its end arrives.
        scanned = m_buffer.size() - m_position;
        // One more byte may be the CR of the line end still to come.
        if (scanned > m_maxLineLength + 1) {
            logLineOverLimit();
            if (!skipPastLineFeed())
                return std::nullopt;
            if (overLimit == OverLimit::report) {
                m_lastLineOverLimit = true;
                return QByteArray();
            }
            scanned = 0;
            continue;
        }
        if (!fill()) {
            if (m_position >= m_buffer.size())
                return std::nullopt;
            QByteArray rest = m_buffer.mid(m_position);
            m_position = m_buffer.size();
            return rest;
        }
    }
}

bool StdioMessageReader::skipPastLineFeed()
{
    for (;;) {
        // No LF was found in the buffered bytes, so all of them belong to the dropped line;
        // marking them consumed lets fill discard them.
        m_position = m_buffer.size();
        if (!fill())
            return false;
        const qsizetype lf = m_buffer.indexOf('\n', m_position);
        if (lf >= 0) {
            m_position = lf + 1;
            return true;
        }
    }
}

void StdioMessageReader::logLineOverLimit() const
{
    mcpLog(QStringLiteral("ERROR: A line passed the limit of %1 bytes; it is dropped up to the next line feed")
               .arg(m_maxLineLength));
}

std::optional<QByteArray> StdioMessageReader::readHeaders(const QString& firstHeaderLine)
{
    std::optional<qint64> length = parseContentLength(firstHeaderLine);
    for (;;) {
        const std::optional<QByteArray> line = readLine();
        // A line that is not valid UTF-8 ends the block like a blank one, and the length found so
        // far decides.
        if (!line || line->isEmpty() || !isValidUTF8(*line))
            break;
        const QString text = QString::fromUtf8(*line);
        // The last Content-Length header counts, even one without a value.
        if (isContentLengthHeader(text))
            length = parseContentLength(text);
    }
    if (!length) {
        mcpLog(QStringLiteral("ERROR: Content-Length header without a valid number; no further input is read"));
        return std::nullopt;
    }
    if (*length <= 0) {
        mcpLog(QStringLiteral("ERROR: Content-Length %1 is not positive; no further input is read").arg(*length));
        return std::nullopt;
    }
    if (*length > m_maxContentLength) {
        // Answered before the body is read, so a client that waits for the
        // answer before it sends more is not left waiting.
        mcpLog(QStringLiteral("ERROR: Content-Length %1 exceeds the limit of %2 bytes; its body is skipped")
                   .arg(*length)
                   .arg(m_maxContentLength));
        m_pendingSkip = *length;
        return QByteArray();
    }
    return readBody(*length);
}

std::optional<QByteArray> StdioMessageReader::readBody(qint64 length)
{
    if (!skipPendingBody())
        return std::nullopt;
    // The buffer grows with what arrives, never to the announced size up front.
    while (m_buffer.size() - m_position < length) {
        if (!fill())
            return std::nullopt;
    }
    QByteArray body = m_buffer.mid(m_position, qsizetype(length));
    m_position += qsizetype(length);
    return body;
}

std::optional<qint64> parseContentLength(const QString& line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == line.size() - 1)
        return std::nullopt;
    const QString value = line.mid(colon + 1).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    QByteArray digits = value.toLatin1();
    qsizetype start = 0;
    bool negative = false;
    if (value.at(0) == QLatin1Char('+') || value.at(0) == QLatin1Char('-')) {
        negative = value.at(0) == QLatin1Char('-');
        start = 1;
    }
    if (start == value.size())
        return std::nullopt;
    // Checked on the text, not on its Latin-1 bytes. A second sign, as in "+-5", is refused here,
    // before from_chars could accept it.
    for (qsizetype i = start; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // The sign goes back on for from_chars, which takes "-" but not "+".
    if (negative)
        start = 0;
    qint64 result = 0;
    const char* begin = digits.constData() + start;
    const char* end = digits.constData() + digits.size();
    const auto [ptr, ec] = std::from_chars(begin, end, result);
    // "-12" is parsed from index 0 and gives -12, "+12" from index 1 and gives 12. A number
    // outside the 64-bit range sets ec and is treated as no value.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return result;
}

} // namespace corvane
