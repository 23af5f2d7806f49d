/*
 * Copies of a Promise share one state, so one copy can settle what coroutines await through
 * another. Awaiting parks a handle in that state unless it is already settled; settling stores the
 * outcome first and then wakes the parked handles. Nothing here locks, so all calls belong on one
 * thread.
 */
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane {

// A result that arrives later: settled once with a value or an error, awaited
// by any number of coroutines on the main thread. Waiters resume on a later
// turn of the event loop, never inside `resolve` or `reject`, so whoever
// settles finishes its own bookkeeping first.
template <typename T = void> class Promise {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        // Holds a monostate for void, so a filled optional means success for every T.
        std::optional<Value> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool settled() const { return value.has_value() || error; }
    };

public:
    Promise()
        : m_state(std::make_shared<State>())
    {
    }

    bool isSettled() const { return m_state->settled(); }

    template <typename U = T>
    requires(!std::is_void_v<U>) void resolve(U value)
    {
        // The first outcome stays: resolve(1) followed by resolve(2) or a reject leaves 1.
        if (isSettled())
            return;
        m_state->value.emplace(std::move(value));
        wakeAll();
    }
    template <typename U = T>
    requires std::is_void_v<U>
    void resolve()
    {
        if (isSettled())
            return;
        m_state->value.emplace();
        wakeAll();
    }
    void reject(std::exception_ptr error)
    {
        if (isSettled())
            return;
        // Must not be null: settled() tests this pointer, so a null one would wake the waiters
        // without an outcome.
        m_state->error = std::move(error);
        wakeAll();
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        // On a settled promise the coroutine carries on at once, without a turn of the event loop.
        bool await_ready() const noexcept { return m_state->settled(); }
        void await_suspend(std::coroutine_handle<> waiting) { m_state->waiters.push_back(waiting); }
        T await_resume() const
        {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            // Copied rather than moved, as other waiters may still read the same value.
            if constexpr (!std::is_void_v<T>)
                return *m_state->value;
        }

    private:
        // Keeps the outcome reachable even if the last Promise copy goes while a coroutine waits.
        std::shared_ptr<State> m_state;
    };

    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    void wakeAll()
    {
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        QCoreApplication* app = QCoreApplication::instance();
        for (std::coroutine_handle<> waiting : waiters) {
            // Without an application object there is nothing to post to, so the waiters then run
            // inside the settling call.
            if (app)
                QMetaObject::invokeMethod(
                    app, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
            else
                waiting.resume();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace corvane
