/*
 * Holds the session's token pair and sends HTTP requests authorised with it, with two layers of
 * recovery. The inner one repeats a request once with a refreshed token after a 401; the outer
 * one, `retryLoop`, repeats a whole operation after network failures and 429 answers. Token
 * changes go through `setTokens`, which keeps the locked static copy and the REST client's
 * delegate in step with the members. Saving and clearing also raise a generation counter, by which
 * a stored pair read before such a change is recognised and dropped.
 */
#include "app/server/HTTPClient.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/MultipartBody.h"
#include "app/server/generated/APIConfiguration.h"
#include "app/settings/DeveloperSettings.h"
#include "core/account/KeychainHelper.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/TextValues.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QFileInfo>
#include <QMutex>
#include <QUuid>

#include <cmath>

namespace corvane {

namespace {

QString bundleId() { return Bundle::main().identifier().value_or(QStringLiteral("unknown")); }

// Lets the access token be read under a mutex without going through a client object, whose own
// members have no lock here.
struct TokenCopy {
    QMutex mutex;
    std::optional<QString> token;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
TokenCopy& tokenCopy()
{
    static TokenCopy copy;
    return copy;
}

// Rounds up and never gives 0, the value the event stream connection uses to run without a time
// limit: 1.5 s gives 1500, while 0.0004 s, zero or a negative rest gives 1.
qint64 toMs(double seconds) { return std::max<qint64>(1, qint64(std::ceil(seconds * 1000.0))); }

QByteArray bearer(const QString& token) { return "Bearer " + token.toUtf8(); }

const QByteArray kCrlf = "\r\n";

} // namespace

HTTPClient::HTTPClient(QObject* parent)
    : HTTPClient(Options(), parent)
{
}

HTTPClient::HTTPClient(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_clock(options.clock ? *options.clock : Clock::system())
{
    if (options.loadTokens)
        loadTokens();
}

HTTPClient::~HTTPClient() = default;

// Created on first use and never deleted, so no destructor runs at exit. As a QObject it belongs
// to the thread of the first caller. It starts without tokens: the stored pair has to be loaded
// separately.
HTTPClient& HTTPClient::shared()
{
    static HTTPClient* const instance = [] {
        Options options;
        options.loadTokens = false;
        return new HTTPClient(options);
    }();
    return *instance;
}

std::optional<QString> HTTPClient::currentAccessToken()
{
    // The return value is copied before the lock is released.
    QMutexLocker lock(&tokenCopy().mutex);
    return tokenCopy().token;
}

void HTTPClient::setCurrentAccessToken(const std::optional<QString>& token)
{
    QMutexLocker lock(&tokenCopy().mutex);
    tokenCopy().token = token;
}

QString HTTPClient::baseURL()
{
    // The setting is read on each call, so a changed environment applies from the next address
    // built. The trailing slash is stripped because callers append a path directly.
    const APIEnvironment environment = DeveloperSettings::storedApiEnvironment(UserDefaults::standard());
    return API::environmentBaseURL(environment).toString(QUrl::StripTrailingSlash);
}

void HTTPClient::setTokens(std::optional<QString> access, std::optional<QString> refresh)
{
    // Both comparisons have to come before the moves, which overwrite the old values.
    const bool accessChanged = access != m_accessToken;
    const bool refreshChanged = refresh != m_refreshToken;
    m_accessToken = std::move(access);
    m_refreshToken = std::move(refresh);
    setCurrentAccessToken(m_accessToken);
    // The REST client authorises with the same token.
    AuthDelegate::shared().accessToken = m_accessToken;
    // Signals go out only after the members, the static copy and the delegate all hold the new
    // pair, so a slot never sees them disagree.
    if (accessChanged)
        Q_EMIT accessTokenChanged();
    if (refreshChanged)
        Q_EMIT refreshTokenChanged();
}

void HTTPClient::saveTokens(const QString& accessToken, const QString& refreshToken)
{
    // Raised first, so that a stored pair read under the earlier number can no longer replace this
    // newer one.
    ++m_tokenGeneration;
    // The new pair is in use before it is stored. If storing fails, the session still works in
    // this process, and `setKeepsSession(false)` tells that it may not last beyond it.
    setTokens(accessToken, refreshToken);
    const auto saved = KeychainHelper::saveAuthTokens(accessToken, refreshToken);
    const bool verified = saved.verified();
    setKeepsSession(verified);

    RemoteLogger::Metadata diagnostics;
    if (verified) {
        qCInfo(AppLogs::api, "HTTPClient: token persistence verified");
    } else {
        qCCritical(AppLogs::api, "HTTPClient: token persistence verification failed");
        // The keychain check runs only after a failed verification. Otherwise `diagnostics` stays
        // empty and the report below says "not_checked".
        diagnostics
            = KeychainHelper::checkAccessAndReport(QStringLiteral("token_save_verification_failed")).diagnostics();
    }

    // For the tokens, only whether each was read back is reported, not its text.
    RemoteLogger::Metadata metadata {
        { QStringLiteral("verified"), boolText(verified) },
        { QStringLiteral("persisted_access"), boolText(saved.readBack.access.has_value()) },
        { QStringLiteral("persisted_refresh"), boolText(saved.readBack.refresh.has_value()) },
        { QStringLiteral("keychain_access_ok"),
            diagnostics.value(QStringLiteral("healthy"), QStringLiteral("not_checked")) },
        { QStringLiteral("bundle_id"), bundleId() },
    };
    if (diagnostics.contains(QStringLiteral("dp")))
        metadata.insert(QStringLiteral("keychain_dp"), diagnostics.value(QStringLiteral("dp")));
    if (diagnostics.contains(QStringLiteral("access_group")))
        metadata.insert(QStringLiteral("keychain_access_group"), diagnostics.value(QStringLiteral("access_group")));
    RemoteLogger::shared().log(
        QStringLiteral("Keychain save"), RemoteLogger::Level::info, RemoteLogger::Category::api, metadata);
}

// Reads and applies in one go, so the generation passed is the current one and the pair is not
// refused.
void HTTPClient::loadTokens() { applyStoredTokens(readStoredTokens(), m_tokenGeneration); }

// Uses no member of the client, so it can run apart from `applyStoredTokens`. The generation
// handed over there must then be the one noted before this read.
HTTPClient::StoredTokens HTTPClient::readStoredTokens()
{
    StoredTokens stored;
    stored.check = KeychainHelper::checkAccessAndReport(QStringLiteral("startup"));
    stored.pair = KeychainHelper::loadAuthTokens();
    return stored;
}

// For example, a read begins at generation 4 and a sign-in raises it to 5 before the result is
// applied: 4 no longer matches, and the older stored pair is ignored. Loading does not raise the
// counter itself.
void HTTPClient::applyStoredTokens(const StoredTokens& stored, quint64 generation)
{
    // Comes before the generation check, so the health result is taken over even when the pair is
    // then ignored.
    setKeepsSession(stored.check.isHealthy());
    if (generation != m_tokenGeneration) {
        qCInfo(AppLogs::api, "HTTPClient: keychain pair ignored; the session changed while it was read");
        return;
    }
    const auto& pair = stored.pair;
    setTokens(pair.access, pair.refresh);
    RemoteLogger::shared().log(QStringLiteral("Keychain load"), RemoteLogger::Level::info, RemoteLogger::Category::api,
        { { QStringLiteral("has_access"), boolText(pair.access.has_value()) },
            { QStringLiteral("has_refresh"), boolText(pair.refresh.has_value()) },
            { QStringLiteral("keychain_access_ok"), boolText(stored.check.isHealthy()) },
            { QStringLiteral("bundle_id"), bundleId() } });
}

void HTTPClient::setKeepsSession(bool keeps)
{
    if (m_keepsSession == keeps)
        return;
    m_keepsSession = keeps;
    Q_EMIT keepsSessionChanged();
}

void HTTPClient::clearTokens()
{
    qCInfo(AppLogs::api, "HTTPClient: Clearing all auth tokens...");
    ++m_tokenGeneration;
    // The change signals are sent from here, before the stored entries below are removed. A slot
    // that reads the keychain at that moment can still find the old pair.
    setTokens(std::nullopt, std::nullopt);
    KeychainHelper::remove(KeychainHelper::accessTokenAccount);
    KeychainHelper::remove(KeychainHelper::refreshTokenAccount);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.remove(QStringLiteral("corvane_user_email"));
    defaults.remove(QStringLiteral("corvane_cached_user_profile"));
}

// Without a token the request simply goes out with no Authorization header; unlike
// `eventStreamRequest`, this does not throw. The general time limit set here can be replaced by
// the caller, as the multipart variant does.
HttpRequest HTTPClient::makeRequest(const QUrl& url, const QByteArray& method) const
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeoutMs = toMs(requestTimeoutSeconds);
    if (m_accessToken)
        request.setHeader("Authorization", bearer(*m_accessToken));
    return request;
}

// Builds the text around the file in memory and leaves the file itself to a device that is read
// while sending. Missing, oversized and unreadable files are all refused here, before any network
// traffic.
HttpRequest HTTPClient::makeMultipartRequest(const QUrl& url, const QString& filePath,
    const std::optional<QString>& fileName, const Fields& fields, double timeoutSeconds) const
{
    // The boundary must not occur inside the file. A random UUID makes that practically impossible
    // without scanning the content.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    HttpRequest request = makeRequest(url, "POST");
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.timeoutMs = toMs(timeoutSeconds);

    const QFileInfo info(filePath);
    if (!info.exists()) {
        throw UrlError(UrlError::fileDoesNotExist,
            QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(info.fileName()),
            QUrl::fromLocalFile(filePath));
    }
    const qint64 size = info.size();
    // A file of exactly `maxUploadBytes` still passes.
    if (size > maxUploadBytes) {
        qCCritical(AppLogs::api, "Rejecting oversized file upload: %llu bytes exceeds %llu byte limit (%s)",
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxUploadBytes),
            qUtf8Printable(info.fileName()));
        throw APIError::fileTooLarge(maxUploadMegabytes);
    }

    // The caller's name wins over the one in the path, and both go through the sanitiser because
    // the result ends up inside a quoted header value.
    const QString name = NoteRecording::sanitizedFileName(fileName.value_or(info.fileName()), info.suffix());
    QByteArray head;
    // Each field becomes one part: the delimiter line, its disposition, an empty line, then the
    // value. The file part comes last and its head stays open, so that the file's bytes follow
    // directly.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        head += "--" + boundary + kCrlf;
        head += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\"" + kCrlf + kCrlf;
        head += it.value().toUtf8() + kCrlf;
    }
    head += "--" + boundary + kCrlf;
    head += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"" + kCrlf;
    head += "Content-Type: " + mimeType(filePath).toUtf8() + kCrlf + kCrlf;
    // The leading line break belongs to the delimiter, not to the file. Without it the closing
    // boundary would run on from the file's last byte and not be recognised.
    const QByteArray tail = kCrlf + "--" + boundary + "--" + kCrlf;

    auto body = std::make_shared<MultipartBody>(head, filePath, size, tail);
    QFileDevice::FileError error = QFileDevice::NoError;
    // Opening now turns a permission problem into an error of its own instead of a failed
    // transfer.
    if (!body->openBody(&error)) {
        throw UrlError(
            error == QFileDevice::PermissionsError ? UrlError::noPermissionsToReadFile : UrlError::cannotOpenFile,
            body->errorString(), QUrl::fromLocalFile(filePath));
    }
    request.bodyDevice = std::move(body);
    return request;
}

// Any HTTP status counts as an answer, 401 and 500 included; judging it is up to the callers. Only
// a response that is not HTTP is turned into an error here.
QCoro::Task<HttpResponse> HTTPClient::perform(HttpRequest request)
{
    QNetworkAccessManager& network = m_options.network ? *m_options.network : API::network();
    HttpResponse response = co_await sendHttp(network, std::move(request), m_clock);
    if (!response.isHttp())
        throw APIError::invalidResponse();
    co_return response;
}

// Allows exactly one refresh and one repeat. 401 then 200 returns the 200; 401 then 401 ends the
// session; any other status, such as 500, is returned as it is. `context` only labels the log
// lines.
QCoro::Task<HttpResponse> HTTPClient::performWithTokenRefresh(HttpRequest request, QString context)
{
    // Sends a copy, because the request is needed again after a 401.
    HttpResponse response = co_await perform(request);
    if (response.statusCode != 401)
        co_return response;

    qCInfo(AppLogs::api, "401 in %s — refreshing token...", qUtf8Printable(context));
    const bool refreshed = co_await AuthDelegate::shared().refreshTokenAndWait();
    if (!refreshed) {
        qCCritical(AppLogs::api, "Token refresh failed in %s", qUtf8Printable(context));
        // A refusal that signed the user out is an ended session, not a
        // network failure the user could wait out.
        if (!m_accessToken)
            throw APIError::sessionExpired();
        throw APIError::connectionLost();
    }
    // The token is a member that can change while the refresh is awaited, for instance through a
    // sign-out, so it is looked at again even after a success.
    if (!m_accessToken) {
        qCCritical(AppLogs::api, "No token after refresh in %s", qUtf8Printable(context));
        throw APIError::sessionExpired();
    }
    // The kept request still carries the token that was refused.
    request.setHeader("Authorization", bearer(*m_accessToken));
    qCInfo(AppLogs::api, "Retrying %s with refreshed token...", qUtf8Printable(context));
    HttpResponse repeated = co_await perform(std::move(request));
    if (repeated.statusCode == 401) {
        qCCritical(AppLogs::api, "Still 401 after token refresh in %s — clearing session", qUtf8Printable(context));
        clearTokens();
        throw APIError::sessionExpired();
    }
    co_return repeated;
}

// Follows the same refresh rule as `performWithTokenRefresh`, but holds both sends and the refresh
// between them to one deadline.
QCoro::Task<HttpResponse> HTTPClient::uploadWithTokenRefresh(QUrl url, QString filePath,
    std::optional<QString> fileName, Fields fields, QString context,
    std::optional<DictationCloudBudget::Deadline> deadline, double timeoutSeconds)
{
    const auto check = [&] { DictationCloudBudget::checkDeadline(deadline, m_clock); };
    // Each send builds its request anew: the first has already read from its body device, and a
    // new request picks up the refreshed token and a shorter limit. With a 60 s timeout and 25 s
    // left, the first send gets 25 s; if its 401 arrives after 10 s, the repeat has at most 15 s.
    const auto send = [&]() -> QCoro::Task<HttpResponse> {
        const double limit = DictationCloudBudget::remainingTimeout(deadline, timeoutSeconds, m_clock);
        HttpRequest request = makeMultipartRequest(url, filePath, fileName, fields, limit);
        check();
        // The failure is stored so that the deadline is checked first; if that check throws, its
        // error takes the place of this one.
        std::exception_ptr failure;
        try {
            HttpResponse response = co_await perform(std::move(request));
            // An answer that came in after the deadline is not used.
            check();
            co_return response;
        } catch (...) {
            failure = std::current_exception();
        }
        // The request's limit was cut to the deadline: a failure once it has
        // passed is the deadline's, not the server's.
        check();
        std::rethrow_exception(failure);
    };

    HttpResponse response = co_await send();
    if (response.statusCode != 401)
        co_return response;

    qCInfo(AppLogs::api, "401 in %s — refreshing token...", qUtf8Printable(context));
    const bool refreshed = co_await AuthDelegate::shared().refreshTokenAndWait();
    // Refreshing uses up the same time. Checking before the result is looked at makes a passed
    // deadline win over the session and connection errors below.
    check();
    if (!refreshed) {
        qCCritical(AppLogs::api, "Token refresh failed in %s", qUtf8Printable(context));
        if (!m_accessToken)
            throw APIError::sessionExpired();
        throw APIError::connectionLost();
    }
    qCInfo(AppLogs::api, "Retrying %s with refreshed token...", qUtf8Printable(context));
    HttpResponse repeated = co_await send();
    if (repeated.statusCode == 401) {
        qCCritical(AppLogs::api, "Still 401 after token refresh in %s — clearing session", qUtf8Printable(context));
        clearTokens();
        throw APIError::sessionExpired();
    }
    co_return repeated;
}

// Calls `operation` afresh for each try, so it must be able to run more than once, and it hands
// over any result through what it captured. Network failures use up attempts, while 429 answers
// have their own count. The outcome is a normal return or an exception.
QCoro::Task<> HTTPClient::retryLoop(QString operationName, std::optional<int> attempts,
    std::function<QCoro::Task<>()> operation, CancellationToken cancellation, RetryOn retryOn)
{
    const int maxAttempts = attempts.value_or(maxRetries);
    const QByteArray name = operationName.toUtf8();
    int attempt = 0;
    // Never reset, so the limit covers the whole loop and not each attempt.
    int rateLimitCount = 0;
    std::optional<APIError> lastError;

    while (attempt < maxAttempts) {
        ++attempt;
        // A coroutine cannot `co_await` inside a catch handler. The failure is therefore kept,
        // sorted in a second try block, and the wait comes after both.
        std::exception_ptr failure;
        try {
            co_await operation();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }

        qint64 waitMs = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const UrlError& error) {
            // With `unsentFailures` only errors from before the request could arrive are repeated,
            // which suits operations that must not be carried out twice.
            const bool repeatable
                = retryOn == RetryOn::unsentFailures ? cannotHaveReachedServer(error) : isRetryable(error);
            if (!repeatable)
                throw APIError::fromURLError(error, operationName);
            lastError = APIError::fromURLError(error, operationName);
            const QString description = lastError->errorDescription();
            qCCritical(AppLogs::api, "%s failed (attempt %ld/%ld): %s", name.constData(), long(attempt),
                long(maxAttempts), description.isEmpty() ? "unknown" : qUtf8Printable(description));
            // Leaves the while loop for the report below, without waiting after the last failure.
            if (attempt >= maxAttempts)
                break;
            // Waits 1 s after the first attempt, 2 s after the second, then 4 s, up to
            // `maxRetryDelay`. With three attempts only the first two waits happen.
            const double wait = std::min(std::pow(2.0, attempt - 1), maxRetryDelay);
            qCInfo(AppLogs::api, "Retrying in %fs...", wait);
            waitMs = qint64(wait * 1000.0);
        } catch (const APIError& error) {
            // Other API errors are final and reach the caller unchanged, without the remote report
            // at the end.
            if (!error.isRateLimited())
                throw;
            ++rateLimitCount;
            const std::optional<double> retryAfter = error.retryAfter();
            const QString shown = retryAfter ? QStringLiteral("%1s").arg(qint64(*retryAfter)) : QStringLiteral("none");
            qCCritical(AppLogs::api, "%s rate limited (429 retry %ld/%ld), Retry-After: %s", name.constData(),
                long(rateLimitCount), long(maxRateLimitRetries), qUtf8Printable(shown));
            // Tested before waiting: with a limit of 3, the third 429 is thrown on after two
            // waits.
            if (rateLimitCount >= maxRateLimitRetries) {
                qCCritical(
                    AppLogs::api, "%s rate limit retries exhausted (%ld)", name.constData(), long(maxRateLimitRetries));
                throw;
            }
            // The server's own figure is used as given. Without one the waits start at 2 s, since
            // the count is already 1 here, and double up to `maxRetryDelay`.
            const double wait = retryAfter ? *retryAfter : std::min(std::pow(2.0, rateLimitCount), maxRetryDelay);
            qCInfo(AppLogs::api, "Rate limit: waiting %llds before retry...", static_cast<long long>(wait));
            waitMs = qint64(wait * 1000.0);
            // A 429 does not use up an attempt.
            --attempt;
        } catch (const CancellationError&) {
            // Stopping on purpose and a passed deadline reach the caller as
            // they are, so they are never taken for a server failure.
            throw;
        } catch (const DictationCloudBudget::Failure&) {
            throw;
        } catch (const std::exception& error) {
            // Remaining exceptions are wrapped, so that callers can handle them as `APIError`.
            throw APIError::unknown(0, QString::fromUtf8(error.what()));
        } catch (...) {
            throw APIError::unknown(0, QStringLiteral("unknown error"));
        }
        // Stands outside the try blocks, so whatever it throws goes straight to the caller and is
        // not counted as a failed attempt.
        co_await cancellableSleep(m_clock, waitMs, cancellation);
    }

    // Reached when the attempts are used up. `lastError` is empty only if `maxAttempts` was zero
    // or less, so that the operation never ran; `networkUnavailable` then stands in.
    const APIError outcome = lastError.value_or(APIError::networkUnavailable());
    const QString description = outcome.errorDescription();
    // The report goes out on its own; the caller hears of the failure now.
    RemoteLogger::shared().error(QStringLiteral("API request failed after %1 retries").arg(maxAttempts),
        RemoteLogger::Category::api,
        { { QStringLiteral("endpoint"), operationName }, { QStringLiteral("error_type"), QStringLiteral("APIError") },
            { QStringLiteral("retry_count"), QString::number(maxAttempts) },
            { QStringLiteral("error_message"), description.isEmpty() ? QStringLiteral("unknown") : description } });
    throw outcome;
}

// Connection problems that may pass by themselves. Codes not named here end `retryLoop` at once.
bool HTTPClient::isRetryable(const UrlError& error)
{
    switch (error.code()) {
    case UrlError::notConnectedToInternet:
    case UrlError::networkConnectionLost:
    case UrlError::timedOut:
    case UrlError::cannotFindHost:
    case UrlError::cannotConnectToHost:
    case UrlError::dnsLookupFailed:
        return true;
    default:
        return false;
    }
}

// Narrower than `isRetryable`: `timedOut` and `networkConnectionLost` are left out, because the
// server may have received and handled the request before either occurred. A code added here must
// rule that out.
bool HTTPClient::cannotHaveReachedServer(const UrlError& error)
{
    switch (error.code()) {
    case UrlError::notConnectedToInternet:
    case UrlError::cannotFindHost:
    case UrlError::cannotConnectToHost:
    case UrlError::dnsLookupFailed:
        return true;
    default:
        return false;
    }
}

// Goes by the file name alone, not by the content.
QString HTTPClient::mimeType(const QString& filePath)
{
    static const QMap<QString, QString> types {
        { QStringLiteral("m4a"), QStringLiteral("audio/x-m4a") },
        { QStringLiteral("mp4"), QStringLiteral("audio/mp4") },
        { QStringLiteral("mp3"), QStringLiteral("audio/mpeg") },
        { QStringLiteral("wav"), QStringLiteral("audio/wav") },
        { QStringLiteral("ogg"), QStringLiteral("audio/ogg") },
        { QStringLiteral("flac"), QStringLiteral("audio/flac") },
        { QStringLiteral("webm"), QStringLiteral("audio/webm") },
        { QStringLiteral("aac"), QStringLiteral("audio/aac") },
        { QStringLiteral("opus"), QStringLiteral("audio/opus") },
    };
    // Only the part after the last dot counts, in lower case: "Talk.v2.M4A" is looked up as "m4a".
    // No suffix or an unknown one gives the general binary type.
    return types.value(QFileInfo(filePath).suffix().toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace corvane
