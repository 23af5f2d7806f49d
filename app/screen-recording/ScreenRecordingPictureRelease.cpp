#include "app/screen-recording/ScreenRecordingPictureRelease.h"

#include <QSemaphore>
#include <QThread>

#include <memory>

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
