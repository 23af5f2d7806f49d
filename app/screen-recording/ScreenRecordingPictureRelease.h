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
        // Nothing held, nothing to hand over.
        if constexpr (requires { value.isNull(); }) {
            if (value.isNull())
                return;
        } else if constexpr (requires { value.isValid(); }) {
            if (!value.isValid())
                return;
        } else if constexpr (requires { value.has_value(); }) {
            if (!value.has_value())
                return;
        }
        pool()->start([held = std::move(value)]() mutable { held = T(); });
    }

    // Starts the release worker now, and `count` threads of `pool` with it.
    // A thread started from the main thread while another thread loads a
    // library waits for the loader's lock, for tens of milliseconds when a
    // media pipeline loads its plugins: the editor starts the threads it will
    // use before its player does that.
    static void prepare();
    static void startThreads(QThreadPool& pool, int count);

private:
    static QThreadPool* pool();
};

} // namespace corvane
