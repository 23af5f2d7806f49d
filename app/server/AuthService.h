#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class AppleWebAuthManager;
class Clock;
class GoogleAuthManager;
class HTTPClient;
class RefreshFlight;

// The signed-in session: the four sign-ins turn into a stored token pair (kept
// by the HTTP client), the observable `isAuthenticated` and `userEmail` are
// restored at creation and kept in step, sign-out tells the server or only
// this process, and one single-flight token refresh serves every caller.
// Main thread.
class AuthService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QNetworkAccessManager* network = nullptr; // for the refresh; the REST client's when null
        Clock* clock = nullptr; // the refresh's time-out; the system clock when null
        GoogleAuthManager* google = nullptr; // the shared one when null
        AppleWebAuthManager* apple = nullptr; // the shared one when null
    };

    // The refresh answer.
    struct RefreshResponse {
        QString accessToken;
        QString refreshToken;
        // Throws DecodingError when either key is missing or not text.
        static RefreshResponse decode(const QByteArray& json);
    };

    using RefreshHandler = std::function<void(std::function<void(bool refreshed)>)>;

    inline static const QString userEmailKey = QStringLiteral("corvane_user_email");
    static constexpr qint64 refreshTimeoutMs = 30000;

    // Restores the session from the client's tokens and the stored e-mail;
    // sends nothing.
    explicit AuthService(HTTPClient& client, QObject* parent = nullptr);
    AuthService(HTTPClient& client, Options options, QObject* parent = nullptr);
    ~AuthService() override;

    HTTPClient& client() const { return m_client; }
    // The web sign-ins this session runs, so a screen can end a waiting one.
    GoogleAuthManager& googleManager() const;
    AppleWebAuthManager& appleManager() const;
    bool isAuthenticated() const { return m_isAuthenticated; }
    // Takes the session from the client's pair and the stored e-mail; run at
    // creation and again once the launch has read the keychain.
    void restoreSession();
    const std::optional<QString>& userEmail() const { return m_userEmail; }

    // Throw APIError for the refusals the server gives them a meaning for;
    // other failures come unchanged. A failed sign-in changes nothing.
    QCoro::Task<> registerAccount(QString email, QString password, std::optional<QString> firstName = std::nullopt,
        std::optional<QString> lastName = std::nullopt);
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> signInWithGoogle();
    QCoro::Task<> signInWithApple();
    // Tells the server when signed in (its failure is dropped), then signs
    // out here. Never fails.
    QCoro::Task<> logout();
    void markSignedOut();
    void updateUserEmail(const QString& email);
    void storeSession(const QString& accessToken, const QString& refreshToken, const std::optional<QString>& email);

    // Exchanges the refresh token for a new pair. Callers that ask while a
    // refresh is in flight share its outcome. A 401 signs out and throws
    // APIError::sessionExpired; other failures keep the session.
    QCoro::Task<> refreshToken();
    // For AuthDelegate::onTokenRefreshNeeded: runs the refresh on the main
    // thread and calls the completion once. Holds the service weakly.
    RefreshHandler makeRefreshHandler();

    // Whether `failure` is the refusal that ended the session.
    static bool isSessionExpired(const std::exception_ptr& failure);

Q_SIGNALS:
    // Emitted on every assignment, also of an equal value.
    void isAuthenticatedChanged(bool isAuthenticated);
    void userEmailChanged(const std::optional<QString>& userEmail);

private:
    void setAuthenticated(bool value);
    void setUserEmail(std::optional<QString> value);
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshFlight> flight, QString baseURL, QString refreshToken);
    QCoro::Task<> requestRefresh(QString baseURL, QString refreshToken);

    HTTPClient& m_client;
    Options m_options;
    bool m_isAuthenticated = false;
    std::optional<QString> m_userEmail;
    std::shared_ptr<RefreshFlight> m_refreshFlight;
};

} // namespace corvane
