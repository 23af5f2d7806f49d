/*
 * Runs the token life of the client: it loads, stores, verifies and clears the signed-in pair,
 * refreshes it against the server and offers a retrying send to the account operations. The pair
 * is read from the keychain whenever it is needed, so the state shared between calls here is the
 * current refresh flight, which concurrent callers join. A refresh ends in storeTokens, in
 * clearTokens after a second 401, or in an error that leaves the pair alone. restoreSession builds
 * on that refresh and turns its outcome into a yes or no.
 */
#include "core/account/AuthClient.h"

#include "core/account/UrlErrorDiagnostics.h"
#include "core/async/Clock.h"
#include "core/async/RefreshFlight.h"
#include "core/json/JsonReader.h"
#include "core/net/ServiceAddress.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>

namespace corvane {

namespace {

// The same key is spelled out as a literal in fetchProfile, so a change here must be made there
// too, or userEmail and clearTokens would miss the address written by a profile fetch.
const QString kUserEmailKey = QStringLiteral("corvane_user_email");
const QString kLoggerEmailKey = QStringLiteral("remote_logger_user_email");
const QString kLoggerUserIdKey = QStringLiteral("remote_logger_user_id");

QString bundleId() { return Bundle::main().identifier().value_or(QStringLiteral("unknown")); }

// A failure that shows the request never reached the server, so sending it
// again cannot act twice.
bool provesUndelivered(int code)
{
    // A timeout or a lost connection is left out because the server may already have acted on the
    // request by then.
    return code == UrlError::notConnectedToInternet || code == UrlError::cannotConnectToHost;
}

// Used when the caller accepts repeats. It overlaps with provesUndelivered only in
// notConnectedToInternet: timedOut is retried under this rule alone, cannotConnectToHost under the
// other alone.
bool isTransient(int code)
{
    return code == UrlError::timedOut || code == UrlError::networkConnectionLost
        || code == UrlError::notConnectedToInternet;
}

} // namespace

TokenResponse TokenResponse::decode(const QByteArray& json)
{
    const JsonReader reader = JsonReader::parse(json);
    return { reader.at(QStringLiteral("accessToken")).toString(),
        reader.at(QStringLiteral("refreshToken")).toString() };
}

QByteArray TokenResponse::encode() const
{
    return QJsonDocument(QJsonObject { { QStringLiteral("accessToken"), accessToken },
                             { QStringLiteral("refreshToken"), refreshToken } })
        .toJson(QJsonDocument::Compact);
}

AuthClient::AuthClient(QObject* parent)
    : AuthClient(Options(), parent)
{
}

// The clock and network initialisers read m_options, not the moved-from parameter, which works
// because m_options is declared first. A default network manager is a child of this object and is
// destroyed with it; one passed in the options keeps its own owner.
AuthClient::AuthClient(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
    , m_network(m_options.network ? m_options.network : new QNetworkAccessManager(this))
{
}

AuthClient::~AuthClient() = default;

AuthClient& AuthClient::shared()
{
    // Allocated once and not deleted, so its destructor does not run among the static objects torn
    // down at exit.
    static AuthClient* instance = new AuthClient();
    return *instance;
}

// The function is asked on each call, so a changed address applies from the next request on. A
// running refresh keeps the address it was started with.
QString AuthClient::baseURL() const { return m_options.baseURL ? m_options.baseURL() : builtInApiBaseUrl(); }

bool AuthClient::isAuthenticated() { return KeychainHelper::loadAuthTokens().access.has_value(); }

std::optional<QString> AuthClient::accessToken() { return KeychainHelper::loadAuthTokens().access; }

// Differs from isAuthenticated when only a refresh token is left: this gives true there,
// isAuthenticated false.
bool AuthClient::hasStoredTokens()
{
    const auto pair = KeychainHelper::loadAuthTokens();
    return pair.access || pair.refresh;
}

std::optional<QString> AuthClient::userEmail() { return UserDefaults::standard().string(kUserEmailKey); }

void AuthClient::storeTokens(
    const QString& accessToken, const QString& refreshToken, const std::optional<QString>& email, bool notify)
{
    const auto saved = KeychainHelper::saveAuthTokens(accessToken, refreshToken);
    // An absent email leaves the stored address and the logger's address as they are; it does not
    // erase them.
    if (email) {
        UserDefaults::standard().setString(kUserEmailKey, *email);
        RemoteLogger::setUserEmail(email);
    }
    const bool accessPersisted = saved.accessPersisted;
    const bool refreshPersisted = saved.refreshPersisted;
    const bool verified = saved.verified();

    // Stays "not_checked" when the save verified, since the access check runs only after a failed
    // verification, and also when the check reports no "healthy" entry.
    QString keychainHealthy = QStringLiteral("not_checked");
    if (verified) {
        qCInfo(Log::api(), "AuthClient: token persistence verified");
    } else {
        qCCritical(Log::api(), "AuthClient: token persistence verification failed");
        const auto check = checkKeychainAccess(QStringLiteral("auth_client_token_save_verification_failed"));
        keychainHealthy = check.diagnostics().value(QStringLiteral("healthy"), keychainHealthy);
    }

    RemoteLogger::shared().log(QStringLiteral("AuthClient keychain save"), RemoteLogger::Level::info,
        RemoteLogger::Category::api,
        { { QStringLiteral("verified"), boolText(verified) },
            { QStringLiteral("persisted_access"), boolText(accessPersisted) },
            { QStringLiteral("persisted_refresh"), boolText(refreshPersisted) },
            { QStringLiteral("keychain_access_ok"), keychainHealthy }, { QStringLiteral("bundle_id"), bundleId() } });

    // Runs after the save, so a hook that reads the keychain meets the new pair. Sign-ins pass
    // true; a refresh passes false and announces itself through onTokenRefreshed instead.
    if (notify && onUserAuthenticated)
        onUserAuthenticated();
}

void AuthClient::clearTokens()
{
    KeychainHelper::remove(KeychainHelper::accessTokenAccount);
    KeychainHelper::remove(KeychainHelper::refreshTokenAccount);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.remove(kUserEmailKey);
    defaults.remove(kLoggerEmailKey);
    defaults.remove(kLoggerUserIdKey);
    qCInfo(Log::api(), "AuthClient: tokens cleared");
    // Called last, so the hook finds the tokens and the stored addresses already removed.
    if (onUserLoggedOut)
        onUserLoggedOut();
}

KeychainHelper::AccessCheckResult AuthClient::checkKeychainAccess(const QString& reason)
{
    return KeychainHelper::checkAccessAndReport(reason);
}

QCoro::Task<> AuthClient::refreshToken()
{
    // The local copy keeps the flight alive while this caller waits, even after performRefresh has
    // reset the member.
    if (auto flight = m_refreshTask) {
        co_await RefreshFlight::wait(flight);
        co_return;
    }
    const auto pair = KeychainHelper::loadAuthTokens();
    if (!pair.refresh) {
        qCCritical(Log::api(), "Token refresh failed: no refresh token available");
        // This case also stands for a missing refresh token, even when an access token exists;
        // restoreSession depends on that meaning.
        throw AuthClientError(AuthClientError::Case::noAccessToken);
    }
    auto flight = std::make_shared<RefreshFlight>();
    // Must be set before performRefresh is called: a QCoro task runs at once up to its first
    // suspension, and the reset at its end has to find this flight in place.
    m_refreshTask = flight;
    // Runs on its own, so a caller that stops waiting does not stop the
    // refresh for the others.
    performRefresh(flight, baseURL(), *pair.refresh);
    co_await RefreshFlight::wait(flight);
}

// Takes its arguments by value because the coroutine can outlive the caller that started it.
// Failures of the request, the decoding or the server's answer are carried to the waiters through
// the flight, not thrown to the starter.
QCoro::Task<> AuthClient::performRefresh(std::shared_ptr<RefreshFlight> flight, QString baseUrl, QString refreshToken)
{
    // The object may be destroyed during any wait below, so members are reached through this guard
    // after each resumption, while network and clock are taken beforehand.
    QPointer<AuthClient> self(this);
    QNetworkAccessManager* network = m_network;
    Clock& waits = m_clock;
    std::exception_ptr outcome;
    try {
        HttpRequest request;
        request.url = QUrl(baseUrl + QStringLiteral("/auth/refresh"));
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.timeoutMs = 30000;
        request.maxResponseBytes = maxResponseBytes;
        request.body = QJsonDocument(QJsonObject { { QStringLiteral("refreshToken"), refreshToken } })
                           .toJson(QJsonDocument::Compact);
        qCInfo(Log::api(), "AuthClient: refreshing token...");

        HttpResponse response = co_await sendHttp(*network, request);
        // Only the first 401 is given a second try. If that try ends in a network error or a
        // status such as 500, the tokens stay; only a second 401 leads to clearTokens.
        if (response.statusCode == 401) {
            co_await waits.sleep(2000);
            if (!self)
                throw AuthClientError(AuthClientError::Case::invalidResponse);
            response = co_await sendHttp(*network, request);
            if (response.statusCode == 200)
                qCInfo(Log::api(), "AuthClient: refresh recovered after retry");
        }
        if (!self)
            throw AuthClientError(AuthClientError::Case::invalidResponse);
        if (!response.isHttp())
            throw AuthClientError(AuthClientError::Case::invalidResponse);
        if (response.statusCode == 200) {
            // Decoding comes before storing, so an answer without both tokens throws here and
            // leaves the old pair in the keychain.
            const TokenResponse tokens = TokenResponse::decode(response.body);
            // Passing the stored email back keeps the address unchanged and hands it to the logger
            // again.
            self->storeTokens(tokens.accessToken, tokens.refreshToken, userEmail(), false);
            if (self->onTokenRefreshed)
                self->onTokenRefreshed(tokens.accessToken);
            qCInfo(Log::api(), "AuthClient: token refreshed successfully");
        } else {
            const QString text = AuthClientError::responseText(response.body);
            qCCritical(Log::api(), "AuthClient: refresh failed %d: %s", response.statusCode, qUtf8Printable(text));
            if (response.statusCode == 401) {
                RemoteLogger::shared().warning(
                    QStringLiteral("AuthClient auto-logout: /auth/refresh returned 401 (after retry)"),
                    RemoteLogger::Category::api,
                    { { QStringLiteral("trigger"), QStringLiteral("refresh_401_after_retry") },
                        { QStringLiteral("response_excerpt"), text.left(200) } });
                self->clearTokens();
                throw AuthClientError(AuthClientError::Case::sessionExpired);
            }
            throw AuthClientError::serverError(response.statusCode, text);
        }
    } catch (...) {
        // Catches everything so that finish is always reached; otherwise callers waiting on the
        // flight would never be resumed. A null outcome means success.
        outcome = std::current_exception();
    }
    // Cleared before finish, so a waiter that resumes and asks for another refresh starts a new
    // flight instead of joining this ended one.
    if (self && self->m_refreshTask == flight)
        self->m_refreshTask.reset();
    flight->finish(outcome);
}

QCoro::Task<bool> AuthClient::restoreSession()
{
    checkKeychainAccess(QStringLiteral("auth_client_restore_session"));
    const auto pair = KeychainHelper::loadAuthTokens();
    if (!pair.access && !pair.refresh)
        co_return false;
    // Taken before the refresh, because the fallback answers below depend on what was stored at
    // the start.
    const bool hadAccessToken = pair.access.has_value();

    std::exception_ptr failure;
    try {
        co_await refreshToken();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return isAuthenticated();

    QString description;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthClientError& error) {
        // performRefresh has already cleared the tokens at this point.
        if (error.errorCase() == AuthClientError::Case::sessionExpired)
            co_return false;
        // There was no refresh token to use, so an access token on its own still counts as signed
        // in.
        if (error.errorCase() == AuthClientError::Case::noAccessToken)
            co_return hadAccessToken;
        description = error.description();
    } catch (const UrlError& error) {
        description = error.localizedDescription();
    } catch (const std::exception& error) {
        description = QString::fromUtf8(error.what());
    } catch (...) {
        description = QStringLiteral("unknown error");
    }
    qCCritical(Log::api(), "AuthClient: session restore transient failure: %s", qUtf8Printable(description));
    // A failure such as being offline does not sign the user out: with an access token the answer
    // is true, with only a refresh token it is false, and the stored pair remains in both cases.
    co_return hadAccessToken;
}

QCoro::Task<HttpResponse> AuthClient::sendWithRetry(HttpRequest request, int maxAttempts, bool retryOnlyUndelivered)
{
    const QString endpoint = request.url.isEmpty() ? QStringLiteral("unknown") : request.url.path();
    // Zero or a negative count still sends the request once.
    maxAttempts = std::max(1, maxAttempts);
    for (int attempt = 1;; ++attempt) {
        std::optional<HttpResponse> response;
        std::optional<UrlError> failure;
        try {
            response = co_await sendHttp(*m_network, request);
        } catch (const UrlError& error) {
            failure = error;
        }
        // Doubles with each attempt: 2 s after the first, 4 s after the second, 8 s after the
        // third. The cap of 30 keeps the shift within range for large attempt counts.
        const qint64 waitSeconds = qint64(1) << std::min(attempt, 30);
        if (response) {
            const int status = response->statusCode;
            // A gateway error says nothing about whether the server acted on
            // the request, so only callers that may repeat it retry.
            if (status >= 502 && status <= 504 && attempt < maxAttempts && !retryOnlyUndelivered) {
                qCCritical(Log::api(), "AuthClient: %d on attempt %d/%d, retrying in %llds...", status, attempt,
                    maxAttempts, waitSeconds);
                co_await m_clock.sleep(waitSeconds * 1000);
                continue;
            }
            // Other statuses, 401 and 500 included, go back to the caller unretried, as does a 502
            // to 504 on the last attempt.
            co_return *response;
        }
        // Reached only with a UrlError, so failure is set. An exception of another type has
        // already left the loop without a retry or a remote log entry.
        const bool retry = retryOnlyUndelivered ? provesUndelivered(failure->code()) : isTransient(failure->code());
        if (retry && attempt < maxAttempts) {
            qCCritical(Log::api(), "AuthClient: %d on attempt %d/%d, retrying in %llds...", failure->code(), attempt,
                maxAttempts, waitSeconds);
            co_await m_clock.sleep(waitSeconds * 1000);
            continue;
        }
        RemoteLogger::shared().error(QStringLiteral("AuthClient network failure"), RemoteLogger::Category::api,
            { { QStringLiteral("endpoint"), endpoint },
                { QStringLiteral("url_error_code"), QString::number(failure->code()) },
                { QStringLiteral("error_reason"), diagnosticReason(*failure) },
                { QStringLiteral("attempt"), QStringLiteral("%1/%2").arg(attempt).arg(maxAttempts) } });
        throw *failure;
    }
}

} // namespace corvane
