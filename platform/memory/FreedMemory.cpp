#include "platform/memory/FreedMemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThreadPool>

#include <atomic>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::FreedMemory {

namespace {

Q_LOGGING_CATEGORY(lcMemory, "io.velbor.corvane.Memory")

std::atomic<quint64> releases { 0 };
std::atomic<bool> waiting { false };

// Resident pages of this process, in kilobytes (0 if unknown).
qint64 residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace

void release(const char* job)
{
#if defined(__GLIBC__)
    QElapsedTimer clock;
    clock.start();
    const qint64 before = residentKilobytes();
    // 0: keep no slack at the top of the main heap; every arena, and the
    // free pages inside them, not only at their ends.
    malloc_trim(0);
    const qint64 after = residentKilobytes();
    qCInfo(lcMemory, "Gave back %lld kB of freed memory after %s in %lld ms", static_cast<long long>(before - after),
        job, static_cast<long long>(clock.elapsed()));
#else
    Q_UNUSED(job);
#endif
    releases.fetch_add(1);
}

void releaseInBackground(const char* job)
{
    if (waiting.exchange(true))
        return;
    QThreadPool::globalInstance()->start([job] {
        // Cleared first: a job that ends while this one runs asks again.
        waiting.store(false);
        release(job);
    });
}

quint64 releaseCount() { return releases.load(); }

} // namespace corvane::FreedMemory
