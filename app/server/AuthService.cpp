/*
 * Turns sign-ins, sign-out and token refreshes into one session state held by the HTTP client's
 * tokens, m_isAuthenticated and m_userEmail. Successful sign-ins and refreshes end in
 * storeSession(), while logout() and a refused refresh end in markSignedOut(). A refresh goes from
 * refreshToken() through runRefresh() to requestRefresh(), and m_refreshFlight lets callers that
 * arrive meanwhile wait for the same outcome. makeRefreshHandler() gives the network side a
 * callback into that path.
 */
#include "app/server/AuthService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/AppleWebAuthManager.h"
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIAuth.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/async/Clock.h"
#include "core/async/RefreshFlight.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/json/JsonReader.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace corvane {

namespace {

const QString kRefreshEndpoint = QStringLiteral("/auth/refresh");

} // namespace

bool AuthService::isSessionExpired(const std::exception_ptr& failure)
{
    // The type of a stored exception can be examined only by rethrowing it. `failure` must not be
    // null, as rethrowing a null pointer is undefined; runRefresh() checks that first.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        return error.errorCase() == APIError::Case::sessionExpired;
    } catch (...) {
    }
    return false;
}

namespace {

RemoteLogger::Metadata loginMethod(const QString& method) { return { { QStringLiteral("auth_method"), method } }; }

// Runs the refresh handler's work on the main thread.
QCoro::Task<> handleRefreshRequest(QPointer<AuthService> service, std::function<void(bool)> completion)
{
    qCInfo(AppLogs::api, "401 received - attempting token refresh...");
    // The service may be destroyed between queueing and running. The completion is still called,
    // so the request that waits for it gets an answer.
    if (!service) {
        qCCritical(AppLogs::api, "AuthService deallocated, cannot refresh token");
        completion(false);
        co_return;
    }
    // The failure is carried out of the try block so that the completion runs outside it. Were
    // completion(true) called inside, an exception from it would be caught as a failed refresh and
    // the completion called a second time.
    std::exception_ptr failure;
    try {
        co_await service->refreshToken();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCInfo(AppLogs::api, "Token refresh failed, not retrying: %s", qUtf8Printable(localizedDescription(failure)));
        completion(false);
    } else {
        qCInfo(AppLogs::api, "Token refresh succeeded, retrying request");
        completion(true);
    }
}

QCoro::Task<> reportExpiredSession()
{
    RemoteLogger::Metadata metadata;
    metadata.insert(QStringLiteral("endpoint"), kRefreshEndpoint);
    metadata.insert(QStringLiteral("http_status"), QStringLiteral("401"));
    metadata.insert(QStringLiteral("error_type"), QStringLiteral("sessionExpired"));
    metadata.insert(QStringLiteral("will_logout"), QStringLiteral("true"));
    QString message = QStringLiteral("Token refresh failed - session expired");
    co_await RemoteLogger::shared().appendError(std::move(message), RemoteLogger::Category::api, std::move(metadata));
    // Flushed after the append has finished, so that the flush covers this entry.
    co_await RemoteLogger::shared().flush();
}

} // namespace

AuthService::RefreshResponse AuthService::RefreshResponse::decode(const QByteArray& json)
{
    const JsonReader reader = JsonReader::parse(json);
    return { reader.at(QStringLiteral("accessToken")).toString(),
        reader.at(QStringLiteral("refreshToken")).toString() };
}

AuthService::AuthService(HTTPClient& client, QObject* parent)
    : AuthService(client, Options(), parent)
{
}

AuthService::AuthService(HTTPClient& client, Options options, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_options(options)
{
    // Signals emitted during construction have no receivers yet, so an owner has to read
    // isAuthenticated() and userEmail() once by itself.
    restoreSession();
}

AuthService::~AuthService() = default;

GoogleAuthManager& AuthService::googleManager() const
{
    return m_options.google ? *m_options.google : GoogleAuthManager::shared();
}

AppleWebAuthManager& AuthService::appleManager() const
{
    return m_options.apple ? *m_options.apple : AppleWebAuthManager::shared();
}

void AuthService::setAuthenticated(bool value)
{
    // Assigned before the signal, so a slot that asks isAuthenticated() sees the new value.
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged(value);
}

void AuthService::setUserEmail(std::optional<QString> value)
{
    m_userEmail = std::move(value);
    Q_EMIT userEmailChanged(m_userEmail);
}

void AuthService::restoreSession()
{
    setUserEmail(UserDefaults::standard().string(userEmailKey));
    // Having an access token is what counts as signed in here; whether the server still accepts it
    // shows at a later request.
    setAuthenticated(m_client.accessToken().has_value());
    RemoteLogger::setUserEmail(m_userEmail);
}

void AuthService::storeSession(
    const QString& accessToken, const QString& refreshToken, const std::optional<QString>& email)
{
    // The tokens and the e-mail are in place before setAuthenticated(true) emits, so a slot that
    // reacts by sending a request or reading the address finds both.
    m_client.saveTokens(accessToken, refreshToken);
    setUserEmail(email);
    if (email)
        UserDefaults::standard().setString(userEmailKey, *email);
    setAuthenticated(true);
    RemoteLogger::setUserEmail(email);
}

void AuthService::updateUserEmail(const QString& email)
{
    setUserEmail(email);
    UserDefaults::standard().setString(userEmailKey, email);
    RemoteLogger::setUserEmail(email);
}

// Purely local, which lets a refused refresh end the session without another request. The tokens
// go first, so slots of the signals below no longer find them in the client.
void AuthService::markSignedOut()
{
    m_client.clearTokens();
    setUserEmail(std::nullopt);
    const bool was = m_isAuthenticated;
    setAuthenticated(false);
    qCCritical(AppLogs::api, "Auth state changed: isAuthenticated %d → false", int(was));
    RemoteLogger::setUserEmail(std::nullopt);
}

QCoro::Task<> AuthService::registerAccount(
    QString email, QString password, std::optional<QString> firstName, std::optional<QString> lastName)
{
    APITokensDto tokens;
    try {
        auto request = Paths::AuthController_register(APIRegisterDto { email, password, firstName, lastName });
        tokens = co_await API::send(std::move(request));
    } catch (const APIStatusError& error) {
        // 409 means the address is taken; other statuses keep their number in registrationFailed.
        // Failures that are not an APIStatusError, such as a lost connection, pass this handler
        // unchanged.
        if (error.statusCode() == 409)
            throw APIError::userAlreadyExists();
        throw APIError::registrationFailed(error.statusCode());
    }
    storeSession(tokens.accessToken, tokens.refreshToken, email);
    qCInfo(AppLogs::api, "Registered successfully");
}

QCoro::Task<> AuthService::login(QString email, QString password)
{
    APITokensDto tokens;
    try {
        auto request = Paths::AuthController_login(APILoginDto { email, password });
        tokens = co_await API::send(std::move(request));
    } catch (const APIStatusError& error) {
        if (error.statusCode() == 401)
            throw APIError::invalidCredentials();
        throw APIError::loginFailed(error.statusCode());
    }
    // Reached only when the request succeeded, so a failed login leaves an existing session as it
    // was.
    storeSession(tokens.accessToken, tokens.refreshToken, email);
    qCInfo(AppLogs::api, "Logged in successfully");
    RemoteLogger::shared().log(QStringLiteral("User logged in"), RemoteLogger::Level::info,
        RemoteLogger::Category::general, loginMethod(QStringLiteral("email")));
}

QCoro::Task<> AuthService::signInWithGoogle()
{
    GoogleAuthManager& google = googleManager();
    // Outside the try block: a failure or cancellation in Google's own step reaches the caller as
    // it was thrown, before anything is sent to the server.
    const QString idToken = co_await google.signIn();
    APITokensDto tokens;
    try {
        auto request = Paths::AuthController_googleSignIn(APIGoogleAuthDto { idToken });
        tokens = co_await API::send(std::move(request));
    } catch (const APIStatusError& error) {
        if (error.statusCode() == 401)
            throw APIError::invalidCredentials();
        // Unlike login(), other statuses are rethrown as APIStatusError and not wrapped in
        // loginFailed.
        throw;
    }
    // No address is known at this point, so userEmail() becomes empty until something sets it,
    // such as updateUserEmail().
    storeSession(tokens.accessToken, tokens.refreshToken, std::nullopt);
    qCInfo(AppLogs::api, "Logged in with Google");
    RemoteLogger::shared().log(QStringLiteral("User logged in"), RemoteLogger::Level::info,
        RemoteLogger::Category::general, loginMethod(QStringLiteral("google")));
}

QCoro::Task<> AuthService::signInWithApple()
{
    AppleWebAuthManager& apple = appleManager();
    // The callback link already carries the server's token pair, so no exchange request follows as
    // it does for Google. An AppleWebAuthError goes to the caller unchanged.
    const AppleWebAuthManager::TokenPair tokens = co_await apple.signIn();
    storeSession(tokens.accessToken, tokens.refreshToken, std::nullopt);
    qCInfo(AppLogs::api, "Logged in with Apple (web)");
    RemoteLogger::shared().log(QStringLiteral("User logged in"), RemoteLogger::Level::info,
        RemoteLogger::Category::general, loginMethod(QStringLiteral("apple_web")));
}

QCoro::Task<> AuthService::logout()
{
    RemoteLogger::shared().log(
        QStringLiteral("User logged out"), RemoteLogger::Level::info, RemoteLogger::Category::general);
    if (m_client.accessToken()) {
        try {
            // Must come before markSignedOut(), which clears the tokens of the session this
            // request is meant to end.
            co_await API::sendVoid(Paths::AuthController_logout());
        } catch (...) {
            // Signing out here must not depend on the server hearing of it.
            qCInfo(AppLogs::api, "Logout request failed; signing out locally");
        }
    }
    markSignedOut();
    qCInfo(AppLogs::api, "Logged out");
}

QCoro::Task<> AuthService::refreshToken()
{
    // The local copy keeps the flight alive while this caller waits, because runRefresh() empties
    // the slot before it finishes the flight.
    if (auto flight = m_refreshFlight) {
        qCInfo(AppLogs::api, "Refresh already in progress, waiting...");
        co_await RefreshFlight::wait(flight);
        co_return;
    }
    // Without a refresh token no flight is created and the session state is left alone; the caller
    // just gets notAuthenticated.
    const std::optional<QString> refresh = m_client.refreshToken();
    if (!refresh) {
        qCCritical(AppLogs::api, "Token refresh failed: no refresh token available");
        throw APIError::notAuthenticated();
    }
    auto flight = std::make_shared<RefreshFlight>();
    // The slot must be filled before runRefresh() is called. A QCoro task starts at once, and an
    // invalid URL makes it finish before it returns; a slot filled afterwards would then hold a
    // finished flight that nothing clears.
    m_refreshFlight = flight;
    // Runs on its own, so a caller that stops waiting does not end the
    // refresh (or leave the slot filled) for the others.
    runRefresh(flight, HTTPClient::baseURL(), *refresh);
    co_await RefreshFlight::wait(flight);
}

// Strings and flight are taken by value because the coroutine outlives the call that started it.
// Nobody awaits its task, so errors of the request are caught and handed to the waiters through
// the flight.
QCoro::Task<> AuthService::runRefresh(std::shared_ptr<RefreshFlight> flight, QString baseURL, QString refreshToken)
{
    QPointer<AuthService> self(this);
    std::exception_ptr outcome;
    try {
        co_await requestRefresh(baseURL, refreshToken);
    } catch (...) {
        outcome = std::current_exception();
    }
    if (outcome && isSessionExpired(outcome)) {
        qCCritical(AppLogs::api, "Token refresh failed: server returned 401");
        qCCritical(AppLogs::api, "Session expired - clearing tokens and requiring re-login");
        // Started, not awaited, so the sign-out does not wait for the log to be sent.
        reportExpiredSession();
        if (self)
            self->markSignedOut();
    } else if (outcome) {
        // A time-out or a 500 lands here: the tokens stay, and a later call can try the refresh
        // again.
        const QString description = localizedDescription(outcome);
        qCCritical(AppLogs::api, "Token refresh failed (transient): %s", qUtf8Printable(description));
        RemoteLogger::shared().warning(QStringLiteral("Token refresh failed - transient error"),
            RemoteLogger::Category::api,
            { { QStringLiteral("endpoint"), kRefreshEndpoint }, { QStringLiteral("error_type"), description },
                { QStringLiteral("will_logout"), QStringLiteral("false") } });
    }
    // Emptied before finish(), so a waiter that wakes up and asks again starts a new refresh
    // instead of joining the finished one. The comparison keeps this run from clearing a flight
    // that is not its own.
    if (self && self->m_refreshFlight == flight)
        self->m_refreshFlight.reset();
    // Runs even when the service is gone, as waiters hold the flight themselves. A null outcome
    // stands for success.
    flight->finish(outcome);
}

QCoro::Task<> AuthService::requestRefresh(QString baseURL, QString refreshToken)
{
    QPointer<AuthService> self(this);
    // A base address without a scheme gives a relative URL, which is refused here before anything
    // is sent.
    const QUrl url(baseURL + kRefreshEndpoint, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw APIError::invalidParameters(QStringLiteral("Invalid refresh URL"));

    // Sent on its own, without the bearer token and outside the 401 rule of
    // the other clients: a refused refresh is never itself refreshed.
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.timeoutMs = refreshTimeoutMs;
    request.body = QJsonDocument(QJsonObject { { QStringLiteral("refreshToken"), refreshToken } })
                       .toJson(QJsonDocument::Compact);
    qCInfo(AppLogs::api, "Refreshing token via direct HTTP call...");

    QNetworkAccessManager& network = m_options.network ? *m_options.network : API::network();
    Clock& clock = m_options.clock ? *m_options.clock : Clock::system();
    HttpResponse response;
    try {
        response = co_await sendHttp(network, std::move(request), clock);
    } catch (const UrlError& error) {
        throw APIError::fromURLError(error, kRefreshEndpoint);
    }
    if (!response.isHttp())
        throw APIError::invalidResponse();
    // Tested before the general status check: as a serviceError, a 401 would count as transient in
    // runRefresh() and the session would not end.
    if (response.statusCode == 401)
        throw APIError::sessionExpired();
    if (response.statusCode != 200)
        throw APIError::serviceError(response.statusCode, QStringLiteral("Token refresh failed"));
    // Decoding comes before storing, so an answer that lacks one of the tokens throws and leaves
    // the old pair in place.
    const RefreshResponse tokens = RefreshResponse::decode(response.body);
    if (!self)
        throw APIError::invalidResponse();
    // The current address is passed along because storeSession() replaces m_userEmail with
    // whatever it is given.
    self->storeSession(tokens.accessToken, tokens.refreshToken, self->m_userEmail);
    qCInfo(AppLogs::api, "Token refreshed successfully");
}

AuthService::RefreshHandler AuthService::makeRefreshHandler()
{
    QPointer<AuthService> service(this);
    return [service](std::function<void(bool)> completion) {
        // The application object is the context, not the service: a call bound to a destroyed
        // service would be dropped and the completion not called. Queueing moves the work to the
        // application object's thread, whichever thread invoked the handler.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [service, completion = std::move(completion)] { handleRefreshRequest(service, completion); },
            Qt::QueuedConnection);
    };
}

} // namespace corvane
