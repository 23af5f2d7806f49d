#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace corvane {

// One contestant of `race`: it must stop soon, with any outcome, once its
// token is cancelled.
template <typename T> using Racer = std::function<QCoro::Task<T>(CancellationToken)>;

namespace detail {

template <typename T> struct RaceState {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool decided = false;
    Promise<> decision;
};

template <typename T>
QCoro::Task<> runRacer(Racer<T> racer, CancellationToken token, std::shared_ptr<RaceState<T>> state, Promise<> ended)
{
    using Value = typename RaceState<T>::Value;
    std::optional<Value> value;
    std::exception_ptr error;
    try {
        QCoro::Task<T> running = racer(token);
        if constexpr (std::is_void_v<T>) {
            co_await std::move(running);
            value.emplace();
        } else {
            T result = co_await std::move(running);
            value.emplace(std::move(result));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!state->decided) {
        state->decided = true;
        state->value = std::move(value);
        state->error = error;
        state->decision.resolve();
    }
    ended.resolve();
}

} // namespace detail

// Runs both contestants at once; the first to end, with a value or an error,
// decides the outcome. The other is then cancelled and awaited, so nothing
// outlives the call. Cancelling `cancellation` cancels both. Main thread.
template <typename T> QCoro::Task<T> race(Racer<T> first, Racer<T> second, CancellationToken cancellation = {})
{
    auto state = std::make_shared<detail::RaceState<T>>();
    const CancellationToken firstToken;
    const CancellationToken secondToken;
    const Promise<> firstEnded;
    const Promise<> secondEnded;
    {
        CancellationRegistration forward(cancellation, [firstToken, secondToken] {
            firstToken.cancel();
            secondToken.cancel();
        });
        QCoro::Task<> a = detail::runRacer<T>(std::move(first), firstToken, state, firstEnded);
        QCoro::Task<> b = detail::runRacer<T>(std::move(second), secondToken, state, secondEnded);
        const Promise<> decision = state->decision;
        co_await decision;
        firstToken.cancel();
        secondToken.cancel();
        co_await firstEnded;
        co_await secondEnded;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace corvane
