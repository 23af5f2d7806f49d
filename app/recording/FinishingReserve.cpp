/*
 * Keeps disk blocks allocated in a placeholder file between hold and release. hold lets go of an
 * earlier file first, and the destructor releases whatever is still held.
 */
#include "app/recording/FinishingReserve.h"

#include "core/telemetry/Log.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

FinishingReserve::~FinishingReserve() { release(); }

bool FinishingReserve::hold(const QString& path, qint64 bytes)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    // Without O_EXCL or O_TRUNC, a file already at the path is opened with its blocks kept.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(Log::audio(), "No room kept for finishing the recording: %s", std::strerror(errno));
        return false;
    }
    // Allocated, not written: no disk traffic while the recording starts.
    const int rc = ::fallocate(fd, 0, 0, off_t(bytes));
    // Saved at once, since close and unlink below may overwrite errno.
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    if (rc != 0) {
        ::unlink(name.constData());
        qCWarning(Log::audio(), "No room kept for finishing the recording: %s", std::strerror(error));
        return false;
    }
    m_path = path;
    m_held = true;
    return true;
}

void FinishingReserve::release()
{
    if (!m_held)
        return;
    // Cleared before the unlink, so even a failed release is not tried again.
    m_held = false;
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        qCWarning(Log::audio(), "Could not give back the room kept for finishing: %s", std::strerror(errno));
}

} // namespace corvane
