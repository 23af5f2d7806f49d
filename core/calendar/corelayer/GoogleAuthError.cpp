/*
 * Words a Google sign-in or calendar failure for display and for code that only knows
 * std::exception. An error of the application's client is copied case by case, message and status
 * code included, so a single switch describes both. what() serves that same text as UTF-8, built
 * on first use.
 */
#include "core/calendar/corelayer/GoogleAuthError.h"

#include "core/util/Localized.h"

namespace corvane::CoreCalendar {

GoogleAuthError::GoogleAuthError(Case errorCase, QString message, int statusCode)
    : m_case(errorCase)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
{
}

GoogleAuthError::GoogleAuthError(const ::corvane::GoogleAuthError& error)
    : GoogleAuthError(error.errorCase(), error.message(), error.statusCode())
{
}

QString GoogleAuthError::errorDescription() const
{
    switch (m_case) {
    case Case::sessionError:
        return localizedFormat("Authentication error: %@", { m_message });
    case Case::authorizationError:
        return localizedFormat("Authorization error: %@", { m_message });
    case Case::tokenExchangeFailed:
        // The code is passed as text although the key says %lld; the key is also the translation
        // key, so changing it loses the translation. Status 400 with "bad code" reads "Token
        // exchange failed (400): bad code" in English.
        return localizedFormat("Token exchange failed (%lld): %@", { QString::number(m_statusCode), m_message });
    case Case::calendarError:
        return localizedFormat("Calendar API error (%lld): %@", { QString::number(m_statusCode), m_message });
    case Case::notConfigured:
        return localized("Google Sign-In not configured. Waiting for credentials from Google Cloud Console.");
    case Case::notAuthenticated:
        return localized("Not authenticated with Google. Please sign in first.");
    case Case::cancelled:
        return localized("Sign-in was cancelled");
    case Case::failedToStart:
        return localized("Failed to start authentication session");
    case Case::noCallback:
        return localized("No callback received from Google");
    case Case::invalidCallback:
        return localized("Invalid callback URL");
    case Case::noAuthorizationCode:
        return localized("No authorization code received");
    case Case::invalidResponse:
        return localized("Invalid response from Google");
    }
    return {};
}

const char* GoogleAuthError::what() const noexcept
{
    // The bytes are kept in the member because the returned pointer must stay valid after the
    // call; a local QByteArray would be gone by then.
    if (m_what.isEmpty())
        m_what = errorDescription().toUtf8();
    return m_what.constData();
}

} // namespace corvane::CoreCalendar
