#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace corvane {

// `co_await NextTurn()` lets the event loop run what is already queued (a
// button press, a cancel) and resumes on the next turn, after it.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

} // namespace corvane
