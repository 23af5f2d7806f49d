#include "core/net/LineReader.h"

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
    QByteArray rest = m_buffer.mid(m_position);
    m_buffer.clear();
    m_position = 0;
    m_scanned = 0;
    return withoutCR(std::move(rest));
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
        m_position = 0;
    }
    m_buffer += m_decoder.decode(bytes);
}

std::optional<QString> TextLineReader::nextLine()
{
    if (m_overflowed)
        return std::nullopt;
    if (m_skipLF && m_position < m_buffer.size()) {
        m_skipLF = false;
        if (m_buffer.at(m_position) == u'\n')
            ++m_position;
    }
    qsizetype end = m_position;
    while (end < m_buffer.size() && !isLineEnd(m_buffer.at(end)))
        ++end;
    if (end - m_position > m_maxLineLength) {
        m_overflowed = true;
        m_buffer.clear();
        m_position = 0;
        return std::nullopt;
    }
    if (end == m_buffer.size())
        return std::nullopt;
    QString line = m_buffer.mid(m_position, end - m_position);
    m_skipLF = m_buffer.at(end) == u'\r';
    m_position = end + 1;
    return line;
}

std::optional<QString> TextLineReader::takeRest()
{
    if (m_overflowed)
        return std::nullopt;
    if (m_position >= m_buffer.size())
        return std::nullopt;
    QString rest = m_buffer.mid(m_position);
    m_buffer.clear();
    m_position = 0;
    return rest;
}

} // namespace corvane
