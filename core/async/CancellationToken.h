#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvane {

// A cooperative cancellation flag shared by a task and whoever may stop it.
// QCoro tasks cannot be cancelled from outside, so work that may be stopped
// takes a token and tests it at its own safe points. Copies share one flag;
// any thread may cancel or test it.
class CancellationToken {
public:
    CancellationToken();

    bool isCancelled() const;
    // Sets the flag and runs the registered handlers once, on this thread.
    void cancel() const;
    // Throws CancellationError when the flag is set.
    void throwIfCancelled() const;

    // Runs `handler` when the token is cancelled (at once when it already is).
    // The id removes it again; 0 when it ran at once.
    quint64 onCancel(std::function<void()> handler) const;
    void removeHandler(quint64 id) const;

private:
    struct State {
        mutable std::mutex mutex;
        bool cancelled = false;
        quint64 next = 1;
        std::map<quint64, std::function<void()>> handlers;
    };
    std::shared_ptr<State> m_state;
};

// Removes a cancellation handler when it goes out of scope.
class CancellationRegistration {
public:
    CancellationRegistration(const CancellationToken& token, std::function<void()> handler)
        : m_token(token)
        , m_id(token.onCancel(std::move(handler)))
    {
    }
    ~CancellationRegistration()
    {
        if (m_id)
            m_token.removeHandler(m_id);
    }
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

private:
    CancellationToken m_token;
    quint64 m_id;
};

} // namespace corvane
