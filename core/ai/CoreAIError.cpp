#include "core/ai/CoreAIError.h"

#include "core/util/Localized.h"

namespace corvane {

CoreAIError::CoreAIError(Case errorCase)
    : m_case(errorCase)
{
}

CoreAIError CoreAIError::httpError(int statusCode)
{
    CoreAIError error(Case::httpError);
    error.m_statusCode = statusCode;
    return error;
}

CoreAIError CoreAIError::youtubeError(QString message)
{
    CoreAIError error(Case::youtubeError);
    error.m_message = std::move(message);
    return error;
}

CoreAIError CoreAIError::notAuthenticated() { return CoreAIError(Case::notAuthenticated); }

CoreAIError CoreAIError::invalidResponse() { return CoreAIError(Case::invalidResponse); }

QString CoreAIError::description() const
{
    switch (m_case) {
    case Case::httpError:
        return localizedFormat("Server error (%lld)", { QString::number(m_statusCode) });
    case Case::youtubeError:
        return m_message;
    case Case::notAuthenticated:
        return localized("Please sign in to use AI features");
    case Case::invalidResponse:
        return localized("Invalid response from server");
    }
    return {};
}

const char* CoreAIError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = description().toUtf8();
    return m_what.constData();
}

} // namespace corvane
