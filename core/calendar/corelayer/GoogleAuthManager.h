#pragma once

#include "core/account/KeychainHelper.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/calendar/corelayer/GoogleAuthError.h"
#include "core/calendar/corelayer/GoogleCalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane::CoreCalendar {

// The core library's Google client. It signs in, refreshes and reads the
// primary calendar through the application's client, so both keep and find
// the very same keychain items and expiry; what differs is its policy: any
// client identifier but a placeholder may sign in, a refresh token alone
// counts as connected, and its events keep their location. Main thread.
class GoogleAuthManager : public QObject {
    Q_OBJECT
public:
    // The application's client's options; its configuration test is this
    // client's own.
    using Options = ::corvane::GoogleAuthManager::Options;

    inline static const QString placeholderMarker = QStringLiteral("PLACEHOLDER");
    inline static const QString accessTokenKey = KeychainHelper::googleAccessTokenAccount;
    inline static const QString refreshTokenKey = KeychainHelper::googleRefreshTokenAccount;
    inline static const QString tokenExpirationKey = ::corvane::GoogleAuthManager::tokenExpirationKey;
    static constexpr qint64 refreshMarginSeconds = ::corvane::GoogleAuthManager::refreshMarginSeconds;

    explicit GoogleAuthManager(QObject* parent = nullptr);
    explicit GoogleAuthManager(Options options, QObject* parent = nullptr);

    static GoogleAuthManager& shared();

    // The bundle's "GIDClientID" unless given; empty when the bundle has none.
    const QString& clientID() const { return m_client.clientID(); }
    // False for a missing or empty identifier and one holding the placeholder.
    static bool isConfigured(const QString& clientID);

    const std::optional<QString>& cachedAccessToken() const { return m_client.accessToken(); }
    // Saves the token to its keychain item; none deletes the item.
    void setCachedAccessToken(const std::optional<QString>& token);
    const std::optional<QString>& cachedRefreshToken() const { return m_client.refreshToken(); }
    void setCachedRefreshToken(const std::optional<QString>& token);

    // An access or a refresh token is held.
    bool isConnected() const;
    // An access token held whose stored expiry, when readable, is more than
    // five minutes away.
    bool hasValidAccessToken() const;

    std::optional<QDateTime> tokenExpiration() const { return m_client.tokenExpiration(); }
    void setTokenExpiration(const std::optional<QDateTime>& expiry) { m_client.setTokenExpiration(expiry); }

    // The application's sign-in (the browser, the loopback answer with its
    // state, PKCE and the code exchange) and Google's ID token. Throws
    // GoogleAuthError (notConfigured before any page opens), the transport's
    // UrlError or a DecodingError.
    QCoro::Task<QString> signIn();
    // Ends a waiting sign-in with `cancelled`.
    void cancel() { m_client.cancel(); }
    bool isWaiting() const { return m_client.isWaiting(); }

    // As the application's client; its errors come as this client's.
    QCoro::Task<> refreshAccessTokenIfNeeded();
    // Forgets both tokens (deleting their items) and the expiry.
    void disconnect() { m_client.disconnect(); }
    // The primary calendar's events of the coming day, in Google's order.
    QCoro::Task<QList<GoogleCalendarEvent>> fetchEvents(int maxResults);

private:
    static Options withCorePolicy(Options options);

    ::corvane::GoogleAuthManager m_client;
};

} // namespace corvane::CoreCalendar
