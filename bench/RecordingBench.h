#pragma once

// What the recording benchmarks share: waiting on the manager's tasks and
// keeping its writers' encoders within reach of the audio fed to them.

#include "app/audio/AudioSegmentWriter.h"

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <thread>
#include <type_traits>

namespace corvane::bench {

// Runs the event loop until `task` is done.
template <typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    auto body = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out = true;
        } else {
            out = co_await std::move(task);
        }
        loop.quit();
    };
    auto running = body();
    if (!out)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*out);
}

// Keeps a writer within a second of what it was handed when feeding faster
// than real time, so neither its ring overflows nor the stall check fires.
inline void waitForEncoder(AudioSegmentWriter* writer)
{
    for (;;) {
        const auto a = writer ? writer->writeAccounting() : std::nullopt;
        if (!a || a->handedSeconds - a->storedSeconds < 1.0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace corvane::bench
