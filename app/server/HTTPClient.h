#pragma once

#include "app/server/DictationCloudBudget.h"
#include "core/account/KeychainHelper.h"
#include "core/async/CancellationToken.h"
#include "core/net/HttpCall.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>

class QNetworkAccessManager;

namespace corvane {

class Clock;
class UrlError;

// The transport under the server's domain services: the signed-in token pair
// (kept in the keychain, each save read back), the server's base address,
// authorised plain and multipart requests, a retry wrapper with back-off and
// rate-limit waits, and the paths that refresh the token once on a 401 and
// send once more. Main thread only, except `currentAccessToken`.
class HTTPClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        Clock* clock = nullptr; // waits and request time-outs; default: the system clock
        QNetworkAccessManager* network = nullptr; // default: the REST client's
        // Off for the shared client: the launch restores the pair off the
        // main thread (APIService).
        bool loadTokens = true;
    };

    // What the keychain held at launch: the access check and the pair.
    struct StoredTokens {
        KeychainHelper::AccessCheckResult check;
        KeychainHelper::TokenPair pair;
    };

    // The form fields of a multipart upload, written in key order.
    using Fields = QMap<QString, QString>;

    static constexpr qint64 maxUploadBytes = 524'288'000;
    static constexpr int maxUploadMegabytes = 500;
    static constexpr double requestTimeoutSeconds = 60.0;

    // Loads the pair from the keychain unless the options say otherwise.
    explicit HTTPClient(QObject* parent = nullptr);
    explicit HTTPClient(Options options, QObject* parent = nullptr);
    ~HTTPClient() override;

    // Created on first use; lives for the whole process.
    static HTTPClient& shared();

    const std::optional<QString>& accessToken() const { return m_accessToken; }
    const std::optional<QString>& refreshToken() const { return m_refreshToken; }

    // The process-wide copy of the access token, for code off the main
    // thread. Any thread.
    static std::optional<QString> currentAccessToken();
    static void setCurrentAccessToken(const std::optional<QString>& token);

    int maxRetries = 3;
    double maxRetryDelay = 8.0;
    int maxRateLimitRetries = 3;

    // The server's address without a trailing slash, from the developer
    // setting as it is now (the REST client's rule). Needs no instance.
    static QString baseURL();

    // Keeps the pair, saves it in the keychain and checks what comes back. A
    // failed save is reported, never thrown: the pair serves this run.
    void saveTokens(const QString& accessToken, const QString& refreshToken);
    // readStoredTokens then applyStoredTokens, blocking on the keychain.
    void loadTokens();
    // The access check and the pair. Blocks on the keychain; any thread.
    static StoredTokens readStoredTokens();
    // Takes the pair read elsewhere, unless the pair was saved or cleared
    // after `generation` (tokenGeneration when the read began).
    void applyStoredTokens(const StoredTokens& stored, quint64 generation);
    quint64 tokenGeneration() const { return m_tokenGeneration; }
    void clearTokens();

    // A request with the 60 s limit and, when signed in, the bearer token.
    HttpRequest makeRequest(const QUrl& url, const QByteArray& method) const;
    // A "POST" of `filePath` as the form part "file" after `fields`. The size
    // comes from the file system before anything is read: larger than
    // maxUploadBytes throws APIError::fileTooLarge(500). A file that cannot
    // be found or opened throws UrlError (fileDoesNotExist, cannotOpenFile).
    // The body is read from the file while it is sent (request.bodyDevice).
    HttpRequest makeMultipartRequest(const QUrl& url, const QString& filePath, const std::optional<QString>& fileName,
        const Fields& fields, double timeoutSeconds) const;

    // Sends once. Every HTTP status comes back; a non-HTTP answer throws
    // APIError::invalidResponse; transport failures throw UrlError.
    QCoro::Task<HttpResponse> perform(HttpRequest request);
    // On a 401: one refresh through AuthDelegate, then one resend.
    QCoro::Task<HttpResponse> performWithTokenRefresh(HttpRequest request, QString context);
    // The upload with the same rule; the request is built anew for the
    // resend. Under a deadline each step is checked against it and each
    // request's limit is cut to the time left.
    QCoro::Task<HttpResponse> uploadWithTokenRefresh(QUrl url, QString filePath, std::optional<QString> fileName,
        Fields fields, QString context, std::optional<DictationCloudBudget::Deadline> deadline, double timeoutSeconds);

    // Which transport failures a retry may follow. A request that is not
    // safe to send twice (one that creates something) repeats only after
    // failures that cannot have reached the server: after a time-out or a
    // lost connection the first one may have been carried out.
    enum class RetryOn { transientFailures, unsentFailures };

    // Runs `operation` up to `attempts` times (default maxRetries), waiting
    // after retryable transport failures and 429 answers. Cancelling
    // `cancellation` ends a wait at once with CancellationError.
    template <typename T>
    QCoro::Task<T> withRetry(QString operationName, std::optional<int> attempts,
        std::function<QCoro::Task<T>()> operation, CancellationToken cancellation = {},
        RetryOn retryOn = RetryOn::transientFailures)
    {
        if constexpr (std::is_void_v<T>) {
            co_await retryLoop(
                std::move(operationName), attempts, std::move(operation), std::move(cancellation), retryOn);
        } else {
            std::optional<T> result;
            std::function<QCoro::Task<>()> run
                = [&result, operation]() -> QCoro::Task<> { result = co_await operation(); };
            co_await retryLoop(std::move(operationName), attempts, std::move(run), std::move(cancellation), retryOn);
            co_return std::move(*result);
        }
    }

    static bool isRetryable(const UrlError& error);
    // Failures before anything was sent: no connection, no host, refused.
    static bool cannotHaveReachedServer(const UrlError& error);

    // Whether a sign-in outlives this run: false once the keychain failed its
    // launch check or a saved pair did not read back; none before either.
    std::optional<bool> keepsSession() const { return m_keepsSession; }
    static QString mimeType(const QString& filePath);

Q_SIGNALS:
    void accessTokenChanged();
    void refreshTokenChanged();
    void keepsSessionChanged();

private:
    QCoro::Task<> retryLoop(QString operationName, std::optional<int> attempts,
        std::function<QCoro::Task<>()> operation, CancellationToken cancellation, RetryOn retryOn);
    void setTokens(std::optional<QString> access, std::optional<QString> refresh);
    void setKeepsSession(bool keeps);

    Options m_options;
    Clock& m_clock;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    // Counts saves and clears, so a slow keychain read never undoes a sign-in
    // or a sign-out that happened meanwhile.
    quint64 m_tokenGeneration = 0;
    std::optional<bool> m_keepsSession;
};

} // namespace corvane
