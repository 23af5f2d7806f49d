#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

namespace corvane {

// A multipart form body read straight from the file it carries: the text
// before the file, the file's bytes, the closing text. It never holds the
// file in memory, so an upload costs the same whatever the file's size.
// Random access with a known size, so the network layer streams it.
class MultipartBody : public QIODevice {
public:
    // Opens `filePath` for reading; false (with the file's error) on failure.
    MultipartBody(QByteArray head, const QString& filePath, qint64 fileSize, QByteArray tail);

    bool openBody(QFileDevice::FileError* error = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_head.size() + m_fileSize + m_tail.size(); }
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    QFile m_file;
    qint64 m_fileSize;
    QByteArray m_tail;
    qint64 m_offset = 0;
};

} // namespace corvane
