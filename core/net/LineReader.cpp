#include "core/net/LineReader.h"

#include <algorithm>

namespace corvane {

namespace {

QByteArray withoutCR(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

LineReader::LineReader(qsizetype maxLineLength)
    : m_maxLineLength(maxLineLength)
{
}

void LineReader::append(QByteArrayView bytes)
{
    if (m_overflowed || bytes.isEmpty())
        return;
    // Taken lines are dropped from the front only once they are at least half
    // the buffer, so each byte is moved a bounded number of times.
    if (m_position > 0 && m_position * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> LineReader::nextLine()
{
    if (m_overflowed)
        return std::nullopt;
    const qsizetype lf = m_buffer.indexOf('\n', m_position + m_scanned);
    const qsizetype length = (lf >= 0 ? lf : m_buffer.size()) - m_position;
    // A CR before the LF belongs to the line end, not to what the limit
    // counts; a pending line may end in the CR of its line end.
    const bool endsInCR = lf > m_position && m_buffer.at(lf - 1) == '\r';
    if (length > m_maxLineLength + (lf < 0 || endsInCR ? 1 : 0)) {
        overflow();
        return std::nullopt;
    }
    if (lf < 0) {
        m_scanned = length;
        return std::nullopt;
    }
    QByteArray line = m_buffer.mid(m_position, length);
    m_position = lf + 1;
    m_scanned = 0;
    if (m_position == m_buffer.size()) {
        m_buffer.clear();
        m_position = 0;
    }
    return withoutCR(std::move(line));
}

std::optional<QByteArray> LineReader::takeRest()
{
    if (m_overflowed || m_position >= m_buffer.size())
        return std::nullopt;
    QByteArray rest = withoutCR(m_buffer.mid(m_position));
    // The pending line may hold one byte more, the CR of a line end; without
    // its LF that byte is part of the line.
    if (rest.size() > m_maxLineLength) {
        overflow();
        return std::nullopt;
    }
    m_buffer.clear();
    m_position = 0;
    m_scanned = 0;
    return rest;
}

void LineReader::overflow()
{
    m_overflowed = true;
    m_buffer.clear();
    m_buffer.squeeze();
    m_position = 0;
    m_scanned = 0;
}

bool isLineEnd(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

namespace {

bool isContinuationByte(char c) { return (uchar(c) & 0xC0) == 0x80; }

} // namespace

TextLineReader::TextLineReader(qsizetype maxLineLength)
    : m_maxLineLength(maxLineLength)
{
}

void TextLineReader::append(QByteArrayView bytes)
{
    if (m_overflowed || bytes.isEmpty())
        return;
    if (m_position > 0 && m_position * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_position);
        m_decoded -= m_position;
        m_position = 0;
    }
    m_buffer.append(bytes);
}

qsizetype TextLineReader::findLineEnd(qsizetype& endLength)
{
    const auto* data = reinterpret_cast<const uchar*>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    for (qsizetype i = m_position + m_scanned; i < size; ++i) {
        const uchar c = data[i];
        if (c >= 0x0A && c <= 0x0D) {
            endLength = 1;
            return i;
        }
        // U+0085 and U+2028/U+2029 end lines too; a lead byte never continues
        // another sequence, so these bytes are the character wherever they stand.
        if (c == 0xC2 || c == 0xE2) {
            // Waits for the bytes that tell, as long as those here still match.
            const uchar* rest = data + i + 1;
            const qsizetype have = size - i - 1;
            const bool matches = c == 0xC2
                ? have < 1 || rest[0] == 0x85
                : (have < 1 || rest[0] == 0x80) && (have < 2 || rest[1] == 0xA8 || rest[1] == 0xA9);
            const qsizetype need = c == 0xC2 ? 1 : 2;
            if (matches && have < need) {
                m_scanned = i - m_position;
                return -1;
            }
            if (matches) {
                endLength = need + 1;
                return i;
            }
        }
    }
    m_scanned = size - m_position;
    return -1;
}

void TextLineReader::overflow()
{
    m_overflowed = true;
    m_buffer.clear();
    m_buffer.squeeze();
    m_pending.clear();
    m_position = 0;
    m_scanned = 0;
    m_decoded = 0;
}

std::optional<QString> TextLineReader::nextLine()
{
    if (m_overflowed)
        return std::nullopt;
    if (m_skipLF && m_position < m_buffer.size()) {
        m_skipLF = false;
        if (m_buffer.at(m_position) == '\n') {
            ++m_position;
            m_decoded = m_position;
        }
    }
    // Lines are found in the bytes and each is decoded whole, so where the
    // chunks were cut never changes the text: an invalid sequence at the end
    // of one chunk cannot swallow a character of the next.
    qsizetype endLength = 0;
    const qsizetype end = findLineEnd(endLength);
    if (end < 0) {
        // What is pending is decoded up to a byte that starts a character,
        // where decoding in parts gives the same text as decoding whole.
        // The end of the bytes is such a place after an ASCII byte.
        qsizetype boundary = m_position + m_scanned;
        if (boundary == m_buffer.size() && boundary > m_decoded && uchar(m_buffer.at(boundary - 1)) >= 0x80)
            --boundary;
        while (boundary > m_decoded && boundary < m_buffer.size() && isContinuationByte(m_buffer.at(boundary)))
            --boundary;
        if (boundary > m_decoded) {
            m_pending += QString::fromUtf8(m_buffer.constData() + m_decoded, boundary - m_decoded);
            m_decoded = boundary;
        }
        // The bytes after it give at least one unit each but the three a
        // lead byte may take.
        const qsizetype tail = m_buffer.size() - m_decoded;
        if (m_pending.size() + std::max<qsizetype>(0, tail - 3) > m_maxLineLength)
            overflow();
        return std::nullopt;
    }
    QString line = std::move(m_pending) + QString::fromUtf8(m_buffer.constData() + m_decoded, end - m_decoded);
    m_pending = QString();
    if (line.size() > m_maxLineLength) {
        overflow();
        return std::nullopt;
    }
    m_skipLF = m_buffer.at(end) == '\r';
    m_position = end + endLength;
    m_decoded = m_position;
    m_scanned = 0;
    if (m_position == m_buffer.size()) {
        m_buffer.clear();
        m_position = 0;
        m_decoded = 0;
    }
    return line;
}

std::optional<QString> TextLineReader::takeRest()
{
    if (m_overflowed)
        return std::nullopt;
    if (m_position >= m_buffer.size())
        return std::nullopt;
    QString rest
        = std::move(m_pending) + QString::fromUtf8(m_buffer.constData() + m_decoded, m_buffer.size() - m_decoded);
    if (rest.size() > m_maxLineLength) {
        overflow();
        return std::nullopt;
    }
    m_pending = QString();
    m_buffer.clear();
    m_position = 0;
    m_scanned = 0;
    m_decoded = 0;
    return rest;
}

} // namespace corvane
