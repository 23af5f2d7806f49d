#pragma once

#include <QThreadPool>

#include <functional>
#include <utility>

namespace corvane {

// Frees what holds large pictures on a worker: handing megabytes back to
// the system takes the freeing thread milliseconds, too long for the main
// thread between two frames.
class ScreenRecordingPictureRelease {
public:
    // Takes `value` and lets it go on the release worker. Copyable values only.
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
        hand([held = std::move(value)]() mutable { held = T(); });
    }

    // Starts the release worker now, and `count` threads of `pool` with it.
    // A thread started from the main thread while another thread loads a
    // library waits for the loader's lock, for tens of milliseconds when a
    // media pipeline loads its plugins: the editor starts the threads it will
    // use before its player does that.
    static void prepare();
    static void startThreads(QThreadPool& pool, int count);

private:
    // Queues `release` for the worker, which takes what waits in one go:
    // the pictures of one step go with one wake of the worker, not one each.
    static void hand(std::function<void()> release);
    static QThreadPool* pool();
};

} // namespace corvane
