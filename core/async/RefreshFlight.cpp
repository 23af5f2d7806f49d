/*
 * Records one outcome and gives it to waiters that come before or after it.
 */
#include "core/async/RefreshFlight.h"

#include "core/async/NextEmission.h"

namespace corvane {

void RefreshFlight::finish(std::exception_ptr outcome)
{
    if (m_done)
        return;
    m_error = std::move(outcome);
    m_done = true;
    Q_EMIT finished();
}

// The by-value pointer keeps the flight alive in the coroutine frame while it waits.
QCoro::Task<> RefreshFlight::wait(std::shared_ptr<RefreshFlight> flight)
{
    if (!flight->m_done)
        co_await NextEmission(flight.get(), &RefreshFlight::finished);
    if (flight->m_error)
        std::rethrow_exception(flight->m_error);
}

} // namespace corvane
