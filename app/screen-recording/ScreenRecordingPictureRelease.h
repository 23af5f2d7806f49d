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

private:
    static QThreadPool* pool();
};

} // namespace corvane
