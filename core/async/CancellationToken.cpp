/*
 * Keeps the flag and the handler table behind one mutex, in a state that copies of a token share.
 * A handler is either stored for cancel() to run or, when the flag is already set, run by onCancel
 * itself; both happen with the mutex released.
 */
#include "core/async/CancellationToken.h"

#include "core/async/CancellationError.h"

#include <QtGlobal>

#include <vector>

namespace corvane {

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::cancel() const
{
    std::map<quint64, std::function<void()>> handlers;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        // Flag and table change under one lock, so a concurrent onCancel either gets into the
        // swapped map or sees the flag and runs its handler itself.
        m_state->cancelled = true;
        handlers.swap(m_state->handlers);
    }
    // Outside the lock: a handler may test or register on this token.
    for (auto& [id, handler] : handlers)
        handler();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

quint64 CancellationToken::onCancel(std::function<void()> handler) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->next++;
            m_state->handlers.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void CancellationToken::removeHandler(quint64 id) const
{
    std::lock_guard lock(m_state->mutex);
    // An id that cancel() has already swapped out is simply not found; removal does not wait for a
    // running handler.
    m_state->handlers.erase(id);
}

} // namespace corvane
