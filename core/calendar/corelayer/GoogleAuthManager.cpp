/*
 * Wraps the application's Google client in the core layer's own policy. The options pass through
 * withCorePolicy() before the client is built, and tokens and expiry live in that client alone.
 * Its GoogleAuthError is rethrown as this namespace's type, and event replies are decoded here
 * into the core layer's records.
 */
#include "core/calendar/corelayer/GoogleAuthManager.h"

namespace corvane::CoreCalendar {

GoogleAuthManager::GoogleAuthManager(QObject* parent)
    : GoogleAuthManager(Options(), parent)
{
}

GoogleAuthManager::GoogleAuthManager(Options options, QObject* parent)
    : QObject(parent)
    , m_client(withCorePolicy(std::move(options)))
{
}

GoogleAuthManager& GoogleAuthManager::shared()
{
    static GoogleAuthManager* const instance = new GoogleAuthManager();
    return *instance;
}

// Replaces whatever configuration test the caller put in the options; the other options pass
// unchanged.
GoogleAuthManager::Options GoogleAuthManager::withCorePolicy(Options options)
{
    // A bundle without "GIDClientID" leaves the identifier empty, which signs
    // in as little as a placeholder does: the program goes on either way.
    options.isConfigured = &GoogleAuthManager::isConfigured;
    return options;
}

bool GoogleAuthManager::isConfigured(const QString& clientID)
{
    // The marker counts anywhere in the identifier and in capitals only: "my-PLACEHOLDER-id" is
    // refused, "my-placeholder-id" is accepted.
    return !clientID.isEmpty() && !clientID.contains(placeholderMarker);
}

void GoogleAuthManager::setCachedAccessToken(const std::optional<QString>& token) { m_client.setAccessToken(token); }

void GoogleAuthManager::setCachedRefreshToken(const std::optional<QString>& token) { m_client.setRefreshToken(token); }

bool GoogleAuthManager::isConnected() const
{
    // Expiry plays no part: an expired access token still counts as connected.
    return cachedAccessToken().has_value() || cachedRefreshToken().has_value();
}

bool GoogleAuthManager::hasValidAccessToken() const { return m_client.hasValidAccessToken(); }

QCoro::Task<QString> GoogleAuthManager::signIn()
{
    // Only the application's error is translated; other exceptions pass through as they are.
    try {
        co_return co_await m_client.signIn();
    } catch (const ::corvane::GoogleAuthError& error) {
        throw GoogleAuthError(error);
    }
}

QCoro::Task<> GoogleAuthManager::refreshAccessTokenIfNeeded()
{
    try {
        co_await m_client.refreshAccessTokenIfNeeded();
    } catch (const ::corvane::GoogleAuthError& error) {
        throw GoogleAuthError(error);
    }
}

QCoro::Task<QList<GoogleCalendarEvent>> GoogleAuthManager::fetchEvents(int maxResults)
{
    QByteArray body;
    try {
        body = co_await m_client.fetchEventsReply(maxResults);
    } catch (const ::corvane::GoogleAuthError& error) {
        throw GoogleAuthError(error);
    }
    // A reply without "items" yields an empty list, whereas one that cannot be decoded throws.
    co_return GoogleCalendarEventsResponse::decode(body).items.value_or(QList<GoogleCalendarEvent>());
}

} // namespace corvane::CoreCalendar
