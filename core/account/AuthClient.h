#pragma once

#include "core/account/AuthClientError.h"
#include "core/account/KeychainHelper.h"
#include "core/net/HttpCall.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class Clock;
class RefreshFlight;

// The token pair answer of the token endpoints.
struct TokenResponse {
    QString accessToken;
    QString refreshToken;

    // Throws DecodingError when either key is missing or not text.
    static TokenResponse decode(const QByteArray& json);
    QByteArray encode() const;
};

// The holder of the signed-in token pair (kept in the keychain) and of the
// signed-in e-mail (kept in the standard defaults), with the single-flight
// refresh and the account operations against the service's server. Lives on
// the main thread; nothing of the session is cached in the object.
class AuthClient : public QObject {
    Q_OBJECT
public:
    struct ProfilePayload {
        QString id;
        QString email;
    };
    struct UserProfileInfo {
        QUuid id;
        QString email;
    };
    struct Payload {
        QString shareToken;
        QString shareUrl;
    };
    struct ShareLinkResponse {
        QString shareToken;
        QString shareURL;
    };

    struct Options {
        // The service's API origin, without a trailing slash. Default: the
        // build's API address.
        std::function<QString()> baseURL;
        Clock* clock = nullptr; // for waits between attempts; default: the system clock
        QNetworkAccessManager* network = nullptr; // default: one of its own
    };

    explicit AuthClient(QObject* parent = nullptr);
    explicit AuthClient(Options options, QObject* parent = nullptr);
    ~AuthClient() override;

    // Created on first use with the default options.
    static AuthClient& shared();

    QString baseURL() const;

    // Hooks, called on the main thread.
    std::function<void(const QString& accessToken)> onTokenRefreshed;
    std::function<void()> onUserAuthenticated;
    std::function<void()> onUserLoggedOut;

    // Refreshes the pair against "/auth/refresh". Callers that ask while a
    // refresh is in flight share its outcome; a 401 is retried once after 2 s
    // and a second 401 clears the session (AuthClientError::sessionExpired).
    QCoro::Task<> refreshToken();
    // Stores the pair, reads it back and compares it with what was saved, and
    // reports the outcome. A failed verification is reported, never thrown.
    void storeTokens(
        const QString& accessToken, const QString& refreshToken, const std::optional<QString>& email, bool notify);
    void clearTokens();
    // Whether the user is to be treated as signed in; never fails.
    QCoro::Task<bool> restoreSession();
    KeychainHelper::AccessCheckResult checkKeychainAccess(const QString& reason);

    // Sends `request` up to `maxAttempts` times, waiting 2^attempt seconds
    // after a 502/503/504 or a transient network failure. With
    // `retryOnlyUndelivered`, only failures that prove the request never
    // reached the server are retried. Returns the last HTTP answer as it is;
    // throws the UrlError of a failure it gives up on.
    QCoro::Task<HttpResponse> sendWithRetry(HttpRequest request, int maxAttempts, bool retryOnlyUndelivered = false);

    // Token queries: read the keychain or the defaults each time; any thread.
    static bool isAuthenticated();
    static std::optional<QString> accessToken();
    static bool hasStoredTokens();
    static std::optional<QString> userEmail();

    // Account operations.
    QCoro::Task<> loginWithEmail(const QString& email, const QString& password);
    QCoro::Task<> registerAccount(const QString& email, const QString& password);
    QCoro::Task<> loginWithApple(const QString& identityToken, const QString& rawNonce,
        const std::optional<QString>& firstName = std::nullopt, const std::optional<QString>& lastName = std::nullopt);
    QCoro::Task<> loginWithGoogle(const QString& idToken);
    QCoro::Task<UserProfileInfo> fetchProfile();
    QCoro::Task<ShareLinkResponse> createShareLink(const QUuid& noteId);
    QCoro::Task<> revokeShareLink(const QUuid& noteId);
    QCoro::Task<> deleteAccount();

    // The "email" claim of a JSON Web Token's payload; the signature is not
    // checked here (the server checks the token).
    static std::optional<QString> emailFromIdentityToken(const QString& token);

private:
    QCoro::Task<> performRefresh(std::shared_ptr<RefreshFlight> flight, QString baseUrl, QString refreshToken);
    QCoro::Task<> signIn(const QString& path, const QJsonObject& body, std::optional<QString> email,
        AuthClientError::Case rejection, int rejectionStatus, QString successLine);
    QCoro::Task<HttpResponse> sendAuthorized(const QByteArray& method, const QString& path, bool jsonBody);
    HttpRequest makeRequest(const QByteArray& method, const QString& path) const;
    // Account answers are tokens, a profile or a link: anything near this
    // size is not one.
    static constexpr qint64 maxResponseBytes = qint64(1) * 1024 * 1024;

    Options m_options;
    Clock& m_clock;
    QNetworkAccessManager* m_network = nullptr;
    std::shared_ptr<RefreshFlight> m_refreshTask;
};

} // namespace corvane
