#pragma once

#include "app/dictation/EdgeRouteAvailability.h"
#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"
#include "core/net/HttpCall.h"
#include "core/net/NetworkMonitor.h"
#include "core/util/ErrorDescription.h"
#include "core/util/RawEnum.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;

// The client of the service's edge worker: "/dictate" transcribes a short
// dictation and cleans it up in one exchange, "/enhance" cleans up a text,
// "/warmup" asks whether the worker is ready. Every request passes the
// route's availability first, so after host-name failures callers go to the
// origin at once. Main thread.
class EdgeEnhancementService : public QObject {
    Q_OBJECT
public:
    enum class WarmupOutcome { ready, unavailable, skipped, cancelled };

    // The answer of "/dictate".
    struct CloudDictationResult {
        QString rawText;
        QString enhancedText;
        QString model;
        std::optional<QString> edge; // the worker's point of presence
        qint64 whisperMs = 0;
        qint64 llmMs = 0;
        std::optional<QString> enhancementFallback;

        friend bool operator==(const CloudDictationResult&, const CloudDictationResult&) = default;
        // Strict: a missing or mistyped field throws DecodingError.
        static CloudDictationResult decode(const QByteArray& json);
    };

    // The answer of "/enhance".
    struct EdgeEnhancementResult {
        QString enhancedText;
        QString model;
        std::optional<QString> edge;
        std::optional<qint64> duration; // milliseconds the model took
        std::optional<QString> enhancementFallback; // lenient: a mistyped value is none
        std::optional<qint64> dictationPolicyVersion; // lenient

        friend bool operator==(const EdgeEnhancementResult&, const EdgeEnhancementResult&) = default;
        static EdgeEnhancementResult decode(const QByteArray& json);
    };

    class EdgeError : public DescribedError {
    public:
        enum class Case {
            httpError,
            providerFailure,
            networkError,
            notAuthenticated,
            temporarilyUnavailable,
            invalidWarmupResponse,
            noEnhancedText,
        };

        static EdgeError httpError(int status, QString message);
        static EdgeError providerFailure(
            int status, std::optional<int> upstreamStatus, QString errorClass, bool retryable);
        static EdgeError networkError(std::exception_ptr underlying);
        static EdgeError notAuthenticated() { return EdgeError(Case::notAuthenticated); }
        static EdgeError temporarilyUnavailable() { return EdgeError(Case::temporarilyUnavailable); }
        static EdgeError invalidWarmupResponse() { return EdgeError(Case::invalidWarmupResponse); }
        static EdgeError noEnhancedText() { return EdgeError(Case::noEnhancedText); }

        Case errorCase() const { return m_case; }
        int status() const { return m_status; }
        std::optional<int> upstreamStatus() const { return m_upstreamStatus; }
        const QString& message() const { return m_message; } // httpError's message, providerFailure's class
        bool retryable() const { return m_retryable; }
        const std::exception_ptr& underlying() const { return m_underlying; }

        QString description() const override;

    private:
        explicit EdgeError(Case c)
            : m_case(c)
        {
        }
        Case m_case;
        int m_status = 0;
        std::optional<int> m_upstreamStatus;
        QString m_message;
        bool m_retryable = false;
        std::exception_ptr m_underlying;
    };

    // Sends one request; every HTTP status comes back, transport failures
    // throw, cancelling the token aborts with CancellationError.
    using Transport = std::function<QCoro::Task<HttpResponse>(HttpRequest, CancellationToken)>;
    using TokenSource = std::function<std::optional<QString>()>;

    struct Options {
        QString workerBaseURL; // scheme and host, no trailing slash
        Transport transport; // default: the REST client's network manager
        TokenSource accessToken; // default: the shared HTTP client's token
        Clock* clock = nullptr; // request time-outs and the route's cooldown
        // Owned; started at once. Its first report only says where we are;
        // each later one opens a cooled-down route.
        std::unique_ptr<NetworkMonitor> networkMonitor;
    };

    explicit EdgeEnhancementService(Options options, QObject* parent = nullptr);
    ~EdgeEnhancementService() override;

    // The worker at builtInEdgeWorkerBaseUrl(), the system's network
    // monitor; created on first use, lives for the process.
    static EdgeEnhancementService& shared();

    double timeout = 10; // "/enhance" and "/warmup", seconds
    double cloudTimeout = 15; // "/dictate" when the caller gives none

    // `language` and `recognitionPrompt` are sent when given, also empty;
    // the screen context only when not empty, and the application name only
    // with it. The upload copy of the audio is removed on every way out.
    QCoro::Task<CloudDictationResult> dictate(QString audioFile, std::optional<QString> screenContext,
        std::optional<QString> screenAppName, std::optional<QString> operationID, std::optional<QString> language,
        std::optional<QString> recognitionPrompt, std::optional<double> timeoutSeconds,
        CancellationToken cancellation = {});
    // Fails with noEnhancedText when the answer's text is empty.
    QCoro::Task<EdgeEnhancementResult> enhance(QString text, std::optional<QString> screenContext,
        std::optional<QString> screenAppName, std::optional<QString> operationID, CancellationToken cancellation = {});
    // One warm-up at a time: a call while one runs gets the same one. Never
    // fails.
    Promise<WarmupOutcome> warmUpIfNeeded();

    EdgeRouteAvailability& availability() { return m_availability; }

    // The "/dictate" form: the audio as "file" (always "audio/m4a"), then the
    // text fields in the worker's order.
    static QByteArray dictationBody(const QByteArray& boundary, const QString& fileName, const QByteArray& audio,
        const std::optional<QString>& language, const std::optional<QString>& recognitionPrompt,
        const std::optional<QString>& screenContext, const std::optional<QString>& screenAppName);
    const QString& workerBaseURL() const { return m_options.workerBaseURL; }

    // The error of a non-2xx answer, from its body.
    static EdgeError errorFromResponse(int status, const QByteArray& body);
    static bool isCancellation(const std::exception_ptr& error, const CancellationToken& cancellation = {});
    // "Cannot find host" or "DNS lookup failed", on the error or up to three
    // errors nested below it (a networkError is unwrapped first).
    static bool isHostResolutionFailure(const std::exception_ptr& error);

private:
    QCoro::Task<WarmupOutcome> warmUp();
    QCoro::Task<HttpResponse> send(
        HttpRequest request, EdgeRouteAvailability::Grant grant, CancellationToken cancellation);
    // Token, route gate and address: the common head of "/dictate" and "/enhance".
    HttpRequest authorizedRequest(
        const QString& path, const std::optional<QString>& operationID, const QString& token) const;
    std::pair<QString, EdgeRouteAvailability::Grant> openRequest(const CancellationToken& cancellation);
    void handlePathUpdate();

    Options m_options;
    Clock& m_clock;
    EdgeRouteAvailability m_availability;
    bool m_receivedInitialPath = false;
    std::optional<Promise<WarmupOutcome>> m_warmup;
};

template <> struct RawEnumTraits<EdgeEnhancementService::WarmupOutcome> {
    using W = EdgeEnhancementService::WarmupOutcome;
    static constexpr std::array values { RawCase<W> { W::ready, "ready" }, RawCase<W> { W::unavailable, "unavailable" },
        RawCase<W> { W::skipped, "skipped" }, RawCase<W> { W::cancelled, "cancelled" } };
};

} // namespace corvane
