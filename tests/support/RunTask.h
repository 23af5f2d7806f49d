#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane::test {

// Drives the event loop until `task` finishes or `timeoutMs` passes. An
// exception thrown by the task is rethrown here; a time-out throws too.
template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 5000)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    // On the heap: a task that finishes after a time-out still finds it,
    // where it would otherwise write into this function's finished frame.
    struct State {
        QPointer<QEventLoop> loop;
        bool done = false;
        std::exception_ptr error;
        std::optional<Value> result;
    };
    const auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->result = true;
            } else {
                s->result = co_await std::move(inner);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop)
            s->loop->quit();
    };
    auto running = wrapper(std::move(task), state);
    bool timedOut = false;
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
    }
    if (timedOut && !state->done)
        throw std::runtime_error("task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

// The exception `task` ends with, or null when it succeeds.
template <typename T> std::exception_ptr failureOf(QCoro::Task<T> task, int timeoutMs = 5000)
{
    try {
        runTask(std::move(task), timeoutMs);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Runs the event loop until `predicate` holds or `timeoutMs` passes.
template <typename Predicate> bool waitUntil(Predicate predicate, int timeoutMs = 5000)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (predicate())
        return true;
    poll.start();
    loop.exec();
    return predicate();
}

} // namespace corvane::test
