#include "app/screen-recording/ScreenRecordingPictureRelease.h"

#include <QSemaphore>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

QThreadPool* ScreenRecordingPictureRelease::pool()
{
    static QThreadPool pool;
    static const bool ready = [] {
        pool.setMaxThreadCount(1);
        pool.setThreadPriority(QThread::LowPriority);
        pool.setObjectName(QStringLiteral("Picture release"));
        // Kept for the process: pictures are let go all the time.
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(ready);
    return &pool;
}

namespace {

struct Waiting {
    std::mutex mutex;
    std::vector<std::function<void()>> releases;
    bool taking = false; // the worker has been asked, and has not seen the queue empty yet
};

// Never destroyed: the worker may still take from it while the process's
// statics go.
Waiting& waiting()
{
    static auto* queue = new Waiting;
    return *queue;
}

} // namespace

void ScreenRecordingPictureRelease::hand(std::function<void()> release)
{
    Waiting& queue = waiting();
    {
        std::lock_guard lock(queue.mutex);
        queue.releases.push_back(std::move(release));
        if (std::exchange(queue.taking, true))
            return;
    }
    pool()->start([] {
        Waiting& queue = waiting();
        for (;;) {
            std::vector<std::function<void()>> taken;
            {
                std::lock_guard lock(queue.mutex);
                if (queue.releases.empty()) {
                    queue.taking = false;
                    return;
                }
                taken.swap(queue.releases);
            }
            for (auto& release : taken)
                release();
        }
    });
}

void ScreenRecordingPictureRelease::prepare() { startThreads(*pool(), 1); }

void ScreenRecordingPictureRelease::startThreads(QThreadPool& pool, int count)
{
    // Each task holds its thread until all are started, so the pool makes
    // `count` threads instead of reusing the first; none is waited for here.
    auto started = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i)
        pool.start([started] { started->acquire(); });
    started->release(count);
}

} // namespace corvane
