#pragma once

#include <QThreadPool>

#include <utility>

namespace corvane {

// Frees what holds large pictures on a worker: handing megabytes back to
// the system takes the freeing thread milliseconds, too long for the main
// thread between two frames.
class ScreenRecordingPictureRelease {
public:
    // Takes `value` and lets it go on the release worker.
    template <typename T> static void later(T value)
    {
        pool()->start([held = std::move(value)]() mutable { held = T(); });
    }

private:
    static QThreadPool* pool();
};

} // namespace corvane
