#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::test {

// A small tmpfs mounted on a folder for the life of the object: a real file
// system that fills up, or that is made read-only, under the code a test
// drives. Mounting needs root (or CAP_SYS_ADMIN); `isMounted` says whether it
// worked and `failure` why not.
class TmpfsMount {
public:
    TmpfsMount(const QString& folder, qint64 bytes)
        : m_folder(QDir::cleanPath(folder))
    {
        QDir().mkpath(m_folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString failure() const { return m_failure; }
    QString folder() const { return m_folder; }

    // Makes the file system read-only (or writable again); false when the
    // remount fails.
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", flags, nullptr) == 0;
    }

    // Fills the file system to its last page with one file, as another
    // program filling the disk would; false when no write failed for space.
    bool fill()
    {
        const QByteArray path = QFile::encodeName(fillerPath());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        bool full = false;
        for (const qsizetype size : { qsizetype(64 * 1024), qsizetype(4096), qsizetype(1) }) {
            for (;;) {
                const ssize_t n = ::write(fd, chunk.constData(), size_t(size));
                if (n < 0) {
                    full = errno == ENOSPC;
                    break;
                }
            }
        }
        ::close(fd);
        return full;
    }
    // Gives the filled space back.
    void unfill() { ::unlink(QFile::encodeName(fillerPath()).constData()); }

private:
    QString fillerPath() const { return m_folder + QStringLiteral("/filler"); }

    QString m_folder;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace corvane::test
