#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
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

// Counts the events delivered to objects of the main thread while installed.
class DeliveredEvents final : public QObject {
public:
    DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveredEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
};

// Runs the event loop until the work the code under test started is over:
// `idle` holds (its workers are done) and then a pass of the loop finds
// nothing to deliver, so every queued call and every call it queued in turn
// has run, however long the chain. A worker reports back before it counts as
// done, so `idle` is read before the pass. The global thread pool must be
// idle too (QtConcurrent's default). False when `timeoutMs` runs out first.
template <typename Predicate> bool settleUntil(Predicate idle, int timeoutMs = 10000)
{
    DeliveredEvents delivered;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const bool done = idle() && QThreadPool::globalInstance()->activeThreadCount() == 0;
        delivered.count = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done && delivered.count == 0)
            return true;
        if (deadline.hasExpired())
            return false;
        if (delivered.count == 0)
            QThread::usleep(200);
    }
}

// Queued work on the main thread and the global pool's workers, run out.
inline bool settleEvents(int timeoutMs = 10000)
{
    return settleUntil([] { return true; }, timeoutMs);
}

} // namespace corvane::test
