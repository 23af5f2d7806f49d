#include "app/models/ErrorAlertState.h"

namespace corvane {

ErrorAlertState& ErrorAlertState::shared()
{
    static ErrorAlertState* const instance = new ErrorAlertState;
    return *instance;
}

void ErrorAlertState::show(const APIError& error, RetryAction retry)
{
    m_context.clear();
    m_error = error;
    m_retry = std::move(retry);
    Q_EMIT changed();
}

void ErrorAlertState::showError(const std::exception& error, const QString& context, RetryAction retry)
{
    const auto* api = dynamic_cast<const APIError*>(&error);
    m_error = api ? *api : APIError::unknown(0, QString::fromUtf8(error.what()));
    m_retry = std::move(retry);
    m_context = context;
    Q_EMIT changed();
}

void ErrorAlertState::dismiss()
{
    if (!m_error)
        return;
    m_error.reset();
    m_retry = {};
    Q_EMIT changed();
}

} // namespace corvane
