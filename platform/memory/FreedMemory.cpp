#include "platform/memory/FreedMemory.h"

#include "platform/memory/ResidentMemory.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::FreedMemory {

namespace {

Q_LOGGING_CATEGORY(lcMemory, "io.velbor.corvane.Memory")

std::atomic<quint64> releases { 0 };
std::atomic<bool> waiting { false };

// Resident memory of this process, in kilobytes (0 if unknown).
qint64 residentKilobytes() { return ResidentMemory::bytes().value_or(0) / 1024; }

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
