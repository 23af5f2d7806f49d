/*
 * Keeps one shared error with its retry action and emits changed() once the stored state is new.
 */
#include "app/ui/ErrorAlertState.h"

namespace corvane {

ErrorAlertState& ErrorAlertState::shared()
{
    static ErrorAlertState* const instance = new ErrorAlertState;
    return *instance;
}

void ErrorAlertState::show(const APIError& error, RetryAction retry)
{
    m_error = error;
    m_retry = std::move(retry);
    Q_EMIT changed();
}

void ErrorAlertState::dismiss()
{
    // Dismissing twice must not emit changed() twice.
    if (!m_error)
        return;
    m_error.reset();
    m_retry = {};
    Q_EMIT changed();
}

} // namespace corvane
