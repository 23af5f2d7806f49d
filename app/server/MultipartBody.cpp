/*
 * Serves one upload body as a random-access device made of three ranges laid end to end: head,
 * file, tail. openBody() must succeed before anything is read. readData() then picks the range
 * from m_offset alone, so seek() has to move m_offset and the base class position together.
 */
#include "app/server/MultipartBody.h"

#include <algorithm>
#include <cstring>

namespace corvane {

MultipartBody::MultipartBody(QByteArray head, const QString& filePath, qint64 fileSize, QByteArray tail)
    : m_head(std::move(head))
    , m_file(filePath)
    , m_fileSize(fileSize)
    , m_tail(std::move(tail))
{
}

bool MultipartBody::openBody(QFileDevice::FileError* error)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = m_file.error();
        setErrorString(m_file.errorString());
        return false;
    }
    // Unbuffered stops QIODevice from reading ahead, which would let m_offset run past the
    // position the reader sees.
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool MultipartBody::seek(qint64 position)
{
    if (position < 0 || position > size())
        return false;
    QIODevice::seek(position);
    m_offset = position;
    return true;
}

qint64 MultipartBody::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    // One call may cross ranges. With a 100-byte head and a 1000-byte file, 200 bytes asked at
    // offset 90 give 10 from the head and 190 from the file.
    while (done < maxSize && m_offset < size()) {
        const qint64 want = maxSize - done;
        qint64 got = 0;
        if (m_offset < m_head.size()) {
            got = std::min(want, m_head.size() - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, size_t(got));
        } else if (m_offset < m_head.size() + m_fileSize) {
            const qint64 inFile = m_offset - m_head.size();
            if (m_file.pos() != inFile && !m_file.seek(inFile))
                return done > 0 ? done : -1;
            got = m_file.read(data + done, std::min(want, m_fileSize - inFile));
            // A file that shrank or failed under us cannot make a body of the
            // announced size.
            if (got <= 0) {
                setErrorString(m_file.errorString());
                return done > 0 ? done : -1;
            }
        } else {
            const qint64 inTail = m_offset - m_head.size() - m_fileSize;
            got = std::min(want, m_tail.size() - inTail);
            std::memcpy(data + done, m_tail.constData() + inTail, size_t(got));
        }
        done += got;
        m_offset += got;
    }
    return done;
}

} // namespace corvane
