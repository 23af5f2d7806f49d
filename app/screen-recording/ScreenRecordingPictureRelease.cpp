#include "app/screen-recording/ScreenRecordingPictureRelease.h"

#include <QThread>

namespace corvane {

QThreadPool* ScreenRecordingPictureRelease::pool()
{
    static QThreadPool pool;
    static const bool ready = [] {
        pool.setMaxThreadCount(1);
        pool.setThreadPriority(QThread::LowPriority);
        pool.setObjectName(QStringLiteral("Picture release"));
        return true;
    }();
    Q_UNUSED(ready);
    return &pool;
}

} // namespace corvane
