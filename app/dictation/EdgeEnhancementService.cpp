/*
 * Sends recorded speech or text to an edge worker over HTTP and turns its answers into result
 * records or typed errors. The dictate and enhance calls share one path: openRequest checks
 * cancellation, fetches the token and takes a grant from m_availability, authorizedRequest builds
 * the POST, send runs the transport, and successBody and decode read the answer. What send learns
 * about the route goes back into m_availability under the grant's numbers, and that state decides
 * whether later requests are let through. Warm-up uses the same grants and send, but carries no
 * token. Because these are coroutines, the service can be destroyed while one is suspended, so
 * send and the warm-up code recheck a QPointer before using members again.
 */
#include "app/dictation/EdgeEnhancementService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/HTTPClient.h"
#include "app/server/PreparedTranscriptionUpload.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/json/JsonReader.h"
#include "core/net/NetworkMonitor.h"
#include "core/net/ServiceAddress.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Localized.h"
#include "platform/network/UrlError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace corvane {

namespace {

// Ends a granted request in the route's books, whichever way it ends.
struct FinishRequest {
    // A QPointer because the coroutine that holds this guard can outlive the service; it then
    // reads as null and the destructor does nothing.
    QPointer<EdgeEnhancementService> service;
    EdgeRouteAvailability::Grant grant;
    ~FinishRequest()
    {
        if (service)
            service->availability().finishRequest(grant.generation, grant.isProbe);
    }
};

// Removes a re-encoded upload copy on every way out; never the recording.
struct UploadCleanup {
    // Only a reference, so the guard must be declared after the upload it points to. Locals die in
    // reverse order, which runs the cleanup while the upload still exists.
    const PreparedTranscriptionUpload& upload;
    ~UploadCleanup() { PreparedTranscriptionUpload::cleanup(upload); }
};

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Statuses that may pass on a repeat: 408, 429 and the whole 5xx range. 404 or 401 would fail the
// same way again, so they give false.
bool isRetryableStatus(int status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

// Reads a missing key, null or a value of another type as nullopt instead of failing the decode.
std::optional<QString> lenientString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Accepts only whole numbers: 3.0 gives 3, while 3.5, "3" and a missing key give nullopt.
std::optional<qint64> lenientInteger(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // NaN fails the first test because it never equals itself, and infinity fails the second. The
    // bound lies below 2^53, where a double still holds every integer exactly, so the cast neither
    // overflows nor rounds.
    if (number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

// One text part of a multipart body. The blank line ends the part's headers, and the closing CRLF
// lets the next boundary start on a line of its own.
QByteArray formField(const QByteArray& boundary, const char* name, const QString& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value.toUtf8()
        + "\r\n";
}

bool hasText(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// The body of a 2xx answer; anything else is the request's failure.
const QByteArray& successBody(const HttpResponse& response)
{
    // Some answers carry no HTTP status at all; these are reported as a network error rather than
    // as a status failure.
    if (!response.isHttp())
        throw EdgeEnhancementService::EdgeError::networkError(
            std::make_exception_ptr(UrlError(UrlError::badServerResponse)));
    if (!isSuccess(response.statusCode))
        throw EdgeEnhancementService::errorFromResponse(response.statusCode, response.body);
    // Returns a reference into the response, so the caller must keep that response alive while it
    // reads the body. Passing a temporary would leave the reference dangling.
    return response.body;
}

} // namespace

// MARK: - Records

EdgeEnhancementService::CloudDictationResult EdgeEnhancementService::CloudDictationResult::decode(
    const QByteArray& json)
{
    // The fields read with r.at are required, while edge and enhancementFallback may be absent.
    const JsonReader r = JsonReader::parse(json);
    return { r.at(QStringLiteral("rawText")).toString(), r.at(QStringLiteral("enhancedText")).toString(),
        r.at(QStringLiteral("model")).toString(), r.optionalString(QStringLiteral("edge")),
        r.at(QStringLiteral("whisperMs")).toInt64(), r.at(QStringLiteral("llmMs")).toInt64(),
        r.optionalString(QStringLiteral("enhancementFallback")) };
}

EdgeEnhancementService::EdgeEnhancementResult EdgeEnhancementService::EdgeEnhancementResult::decode(
    const QByteArray& json)
{
    const JsonReader r = JsonReader::parse(json);
    // The last two fields start as nullopt because they are filled in below by the lenient
    // readers.
    EdgeEnhancementResult result { r.at(QStringLiteral("enhancedText")).toString(),
        r.at(QStringLiteral("model")).toString(), r.optionalString(QStringLiteral("edge")),
        r.optionalInt64(QStringLiteral("duration")), std::nullopt, std::nullopt };
    // These two fields go around the strict reader, so a worker that sends them with an unexpected
    // type still yields a usable result. A dictationPolicyVersion of "2" as a string becomes
    // nullopt, not an error.
    const QJsonObject object = r.value().toObject();
    result.enhancementFallback = lenientString(object, "enhancementFallback");
    result.dictationPolicyVersion = lenientInteger(object, "dictationPolicyVersion");
    return result;
}

// MARK: - Errors

EdgeEnhancementService::EdgeError EdgeEnhancementService::EdgeError::httpError(int status, QString message)
{
    EdgeError error(Case::httpError);
    error.m_status = status;
    error.m_message = std::move(message);
    return error;
}

// The error class is stored in m_message, the field httpError uses for its text; description()
// reads it according to the case.
EdgeEnhancementService::EdgeError EdgeEnhancementService::EdgeError::providerFailure(
    int status, std::optional<int> upstreamStatus, QString errorClass, bool retryable)
{
    EdgeError error(Case::providerFailure);
    error.m_status = status;
    error.m_upstreamStatus = upstreamStatus;
    error.m_message = std::move(errorClass);
    error.m_retryable = retryable;
    return error;
}

// Keeps the original exception, so that isCancellation and isHostResolutionFailure can look
// through the wrapper at the real cause.
EdgeEnhancementService::EdgeError EdgeEnhancementService::EdgeError::networkError(std::exception_ptr underlying)
{
    EdgeError error(Case::networkError);
    error.m_underlying = std::move(underlying);
    return error;
}

QString EdgeEnhancementService::EdgeError::description() const
{
    switch (m_case) {
    case Case::httpError:
        return localized("service.edge_worker_error", "Edge Worker error ") + QString::number(m_status)
            + QStringLiteral(": ") + m_message;
    case Case::providerFailure:
        // A failure without an upstream status prints 0 in the brackets, as in "Edge provider
        // error: timeout (0)".
        return QStringLiteral("Edge provider error: %1 (%2)").arg(m_message).arg(m_upstreamStatus.value_or(0));
    case Case::networkError:
        return localized("service.edge_network_error", "Edge network error: ") + localizedDescription(m_underlying);
    case Case::notAuthenticated:
        return localized("service.not_authenticated_for_edge_enhancement", "Sign in to use cloud enhancement.");
    case Case::temporarilyUnavailable:
        return QStringLiteral("Edge DNS temporarily unavailable; use origin");
    case Case::invalidWarmupResponse:
        return QStringLiteral("Edge warmup did not confirm provider readiness");
    case Case::noEnhancedText:
        return localized(
            "service.edge_worker_returned_empty_enhanced_text", "The edge worker returned an empty enhanced text.");
    }
    return {};
}

// Sorts a non-2xx answer into providerFailure when the body names an errorClass, and into
// httpError otherwise.
EdgeEnhancementService::EdgeError EdgeEnhancementService::errorFromResponse(int status, const QByteArray& body)
{
    QString message;
    std::optional<qint64> upstream;
    std::optional<QString> errorClass;
    std::optional<bool> retryable;
    // The body need not be the worker's JSON. If reading any of the four fields raises
    // DecodingError, whatever was already read is dropped and only the status is kept.
    try {
        const JsonReader r = JsonReader::parse(body);
        message = r.at(QStringLiteral("error")).toString();
        upstream = r.optionalInt64(QStringLiteral("upstreamStatus"));
        errorClass = r.optionalString(QStringLiteral("errorClass"));
        retryable = r.optionalBool(QStringLiteral("retryable"));
    } catch (const DecodingError&) {
        return EdgeError::httpError(status, QStringLiteral("Unknown error"));
    }
    if (!errorClass)
        return EdgeError::httpError(status, message);
    const std::optional<int> upstreamStatus = upstream ? std::optional<int>(int(*upstream)) : std::nullopt;
    // The worker's retryable flag is not enough by itself; the status must agree. The upstream
    // status counts first: a 502 with upstreamStatus 429 and retryable true may be retried, but
    // with upstreamStatus 400 it may not. Without an upstream status the 502 itself decides, and a
    // missing flag means no retry.
    const bool retry = retryable.value_or(false) && isRetryableStatus(upstreamStatus.value_or(status));
    return EdgeError::providerFailure(status, upstreamStatus, *errorClass, retry);
}

// True if the token is cancelled, whatever the error is, or if the error itself stands for a
// cancellation. Passing nullptr as the error asks about the token alone.
bool EdgeEnhancementService::isCancellation(const std::exception_ptr& error, const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        return true;
    const auto cancels = [](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const CancellationError&) {
            return true;
        } catch (const UrlError& url) {
            return url.isCancelled();
        } catch (...) {
            return false;
        }
    };
    // std::rethrow_exception must not be given a null pointer, so this test has to come before the
    // rethrow below.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const EdgeError& edge) {
        // Looks one level inside a network error, since send wraps transport failures that way.
        // Other EdgeError cases never count as cancellation.
        return edge.errorCase() == EdgeError::Case::networkError && edge.underlying() && cancels(edge.underlying());
    } catch (...) {
        return cancels(error);
    }
}

// Tells whether a failed name lookup lies behind the error, by walking its chain of nested
// exceptions. send uses this to report the route, and warmUp to choose the logged reason.
bool EdgeEnhancementService::isHostResolutionFailure(const std::exception_ptr& error)
{
    std::exception_ptr current = error;
    try {
        std::rethrow_exception(current);
    } catch (const EdgeError& edge) {
        // Unwraps the service's own error first, so the wrapper does not use up one of the levels
        // examined below. For networkError(UrlError(dnsLookupFailed)) the first pass already sees
        // the UrlError.
        if (edge.errorCase() == EdgeError::Case::networkError)
            current = edge.underlying();
    } catch (...) {
    }
    // rethrow_if_nested throws the inner exception if there is one and otherwise just returns, so
    // a null result marks the end of the chain.
    const auto nestedIn = [](const std::exception& e) -> std::exception_ptr {
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    // The error and at most three below it.
    for (int examined = 0; examined < 4 && current; ++examined) {
        std::exception_ptr next;
        try {
            std::rethrow_exception(current);
        } catch (const UrlError& url) {
            if (url.code() == UrlError::cannotFindHost || url.code() == UrlError::dnsLookupFailed)
                return true;
            next = nestedIn(url);
        } catch (const std::exception& other) {
            next = nestedIn(other);
        } catch (...) {
        }
        // An exception not derived from std::exception leaves next null, which ends the loop with
        // false.
        current = next;
    }
    return false;
}

// MARK: - Service

EdgeEnhancementService::EdgeEnhancementService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system())
    , m_availability([clock = &m_clock] { return double(clock->monotonicMs()) / 1000.0; })
{
    // Transport and token source are replaced only when the caller supplied none, so a caller can
    // run the service without the real network or sign-in.
    if (!m_options.transport) {
        Clock* clock = &m_clock;
        m_options.transport = [clock](HttpRequest request, CancellationToken cancellation) {
            return sendHttp(API::network(), std::move(request), *clock, std::move(cancellation));
        };
    }
    if (!m_options.accessToken)
        m_options.accessToken = [] { return HTTPClient::shared().accessToken(); };
    if (m_options.networkMonitor) {
        // Connected before start(), so that the monitor's first report is not missed;
        // handlePathUpdate treats that one differently from the rest.
        connect(m_options.networkMonitor.get(), &NetworkMonitor::pathChanged, this, [this] { handlePathUpdate(); });
        m_options.networkMonitor->start();
    }
}

EdgeEnhancementService::~EdgeEnhancementService() = default;

EdgeEnhancementService& EdgeEnhancementService::shared()
{
    // Built once on first use and never deleted, so no destructor runs for it at program exit.
    static EdgeEnhancementService* instance = [] {
        Options options;
        options.workerBaseURL = builtInEdgeWorkerBaseUrl();
        options.networkMonitor = std::make_unique<SystemNetworkMonitor>();
        return new EdgeEnhancementService(std::move(options));
    }();
    return *instance;
}

void EdgeEnhancementService::handlePathUpdate()
{
    // The first report only tells where we start.
    if (m_receivedInitialPath)
        m_availability.networkPathChanged();
    m_receivedInitialPath = true;
}

// Hands out the token together with the grant. The caller must put the grant into a FinishRequest
// at once, before anything else can throw, or the request is never marked as finished.
std::pair<QString, EdgeRouteAvailability::Grant> EdgeEnhancementService::openRequest(
    const CancellationToken& cancellation)
{
    cancellation.throwIfCancelled();
    // The token is fetched before the grant is taken, so a signed-out user causes no grant that
    // would then need finishing.
    const std::optional<QString> token = m_options.accessToken ? m_options.accessToken() : std::nullopt;
    if (!token)
        throw EdgeError::notAuthenticated();
    // No grant means the route is closed for now. The distinct error lets callers tell this apart
    // from a request that was tried and failed.
    const std::optional<EdgeRouteAvailability::Grant> grant = m_availability.beginRequest();
    if (!grant)
        throw EdgeError::temporarilyUnavailable();
    return { *token, *grant };
}

HttpRequest EdgeEnhancementService::authorizedRequest(
    const QString& path, const std::optional<QString>& operationID, const QString& token) const
{
    const QUrl url(m_options.workerBaseURL + path, QUrl::StrictMode);
    // The host needs its own test: with an empty base address the text is just "/dictate", which
    // is a valid relative URL but names no server.
    if (!url.isValid() || url.host().isEmpty())
        throw EdgeError::networkError(std::make_exception_ptr(UrlError(UrlError::badURL)));
    // The sign-in token crosses the network only encrypted.
    if (!mayCarrySecrets(url))
        throw EdgeError::networkError(std::make_exception_ptr(UrlError(UrlError::secureConnectionRequired,
            QStringLiteral("The edge worker's address is not secure enough to send the sign-in token to."))));
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    if (operationID)
        request.setHeader("X-Dictation-Operation-ID", operationID->toUtf8());
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// Builds the multipart body by hand. The boundary must be the one named in the Content-Type
// header, or the receiver cannot split the parts.
QByteArray EdgeEnhancementService::dictationBody(const QByteArray& boundary, const QString& fileName,
    const QByteArray& audio, const std::optional<QString>& language, const std::optional<QString>& recognitionPrompt,
    const std::optional<QString>& screenContext, const std::optional<QString>& screenAppName)
{
    QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
        + fileName.toUtf8() + "\"\r\nContent-Type: audio/m4a\r\n\r\n";
    body += audio;
    body += "\r\n";
    if (language)
        body += formField(boundary, "language", *language);
    if (recognitionPrompt)
        body += formField(boundary, "recognitionPrompt", *recognitionPrompt);
    // The app name is sent only along with non-empty screen context; without that context it is
    // left out even when set.
    if (hasText(screenContext)) {
        body += formField(boundary, "screenContext", *screenContext);
        if (screenAppName)
            body += formField(boundary, "screenAppName", *screenAppName);
    }
    // The two dashes after the boundary mark the end of the whole body.
    body += "--" + boundary + "--\r\n";
    return body;
}

// Uploads a prepared copy of the recording and returns the decoded answer. Problems with the local
// file surface as plain UrlError, not wrapped in EdgeError.
QCoro::Task<EdgeEnhancementService::CloudDictationResult> EdgeEnhancementService::dictate(QString audioFile,
    std::optional<QString> screenContext, std::optional<QString> screenAppName, std::optional<QString> operationID,
    std::optional<QString> language, std::optional<QString> recognitionPrompt, std::optional<double> timeoutSeconds,
    CancellationToken cancellation)
{
    const auto opened = openRequest(cancellation);
    const EdgeRouteAvailability::Grant grant = opened.second;
    // Created right after the grant, so a bad address, a failed preparation or a cancellation
    // further down still finishes the request.
    const FinishRequest finish { this, grant };
    HttpRequest request = authorizedRequest(QStringLiteral("/dictate"), operationID, opened.first);
    // Seconds to whole milliseconds: 2.5 gives 2500. Without a caller's value cloudTimeout
    // applies.
    request.timeoutMs = qint64(timeoutSeconds.value_or(cloudTimeout) * 1000.0);
    // A fresh UUID per request makes it practically impossible for the boundary to occur inside
    // the audio bytes.
    const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);

    // The dictation waits on this copy: the encoder's quick search.
    QCoro::Task<PreparedTranscriptionUpload> preparing
        = PreparedTranscriptionUpload::prepare(audioFile, SpeechAudioExporter::Effort::quick);
    const PreparedTranscriptionUpload upload = co_await preparing;
    // Declared after both upload and finish, so on leaving the copy is removed first and the grant
    // finished after it.
    const UploadCleanup cleanup { upload };
    // Preparing the copy can take a while, so the token is checked again before the file is read
    // and the upload built.
    if (isCancellation(nullptr, cancellation))
        throw CancellationError();

    QFile file(upload.url);
    if (!file.exists())
        throw UrlError(UrlError::fileDoesNotExist, {}, QUrl::fromLocalFile(upload.url));
    if (!file.open(QIODevice::ReadOnly))
        throw UrlError(UrlError::cannotOpenFile, file.errorString(), QUrl::fromLocalFile(upload.url));
    // The whole file is held in memory, and dictationBody copies it into the request body.
    const QByteArray audio = file.readAll();
    file.close();

    const QString fileName = upload.uploadFileName();
    qCInfo(AppLogs::api, "Edge dictation upload: %s, upload=%lldKB, original=%lldKB, prepared=%d",
        qUtf8Printable(fileName), static_cast<long long>(upload.uploadSize / 1024),
        static_cast<long long>(upload.originalSize / 1024), int(upload.didReencode));
    request.body = dictationBody(boundary, fileName, audio, language, recognitionPrompt, screenContext, screenAppName);

    QCoro::Task<HttpResponse> sending = send(std::move(request), grant, cancellation);
    const HttpResponse response = co_await sending;
    co_return CloudDictationResult::decode(successBody(response));
}

// Sends the text as JSON along the same path as dictate, but with the fixed timeout and no file to
// prepare.
QCoro::Task<EdgeEnhancementService::EdgeEnhancementResult> EdgeEnhancementService::enhance(QString text,
    std::optional<QString> screenContext, std::optional<QString> screenAppName, std::optional<QString> operationID,
    CancellationToken cancellation)
{
    const auto opened = openRequest(cancellation);
    const EdgeRouteAvailability::Grant grant = opened.second;
    const FinishRequest finish { this, grant };
    HttpRequest request = authorizedRequest(QStringLiteral("/enhance"), operationID, opened.first);
    request.timeoutMs = qint64(timeout * 1000.0);
    request.setHeader("Content-Type", "application/json");
    QJsonObject body { { QStringLiteral("text"), text } };
    if (hasText(screenContext)) {
        body.insert(QStringLiteral("screenContext"), *screenContext);
        if (screenAppName)
            body.insert(QStringLiteral("screenAppName"), *screenAppName);
    }
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    QCoro::Task<HttpResponse> sending = send(std::move(request), grant, cancellation);
    const HttpResponse response = co_await sending;
    EdgeEnhancementResult result = EdgeEnhancementResult::decode(successBody(response));
    // A 2xx answer with empty text is treated as a failure, so a caller never receives an empty
    // string as the enhanced version.
    if (result.enhancedText.isEmpty())
        throw EdgeError::noEnhancedText();
    co_return result;
}

// Runs the transport and sorts the outcome: a response is returned whatever its status, a
// cancellation becomes CancellationError, and other failures become a networkError. Judging the
// status is left to successBody.
QCoro::Task<HttpResponse> EdgeEnhancementService::send(
    HttpRequest request, EdgeRouteAvailability::Grant grant, CancellationToken cancellation)
{
    if (isCancellation(nullptr, cancellation))
        throw CancellationError();
    // Taken before the wait, because this may be dangling afterwards and only the QPointer can
    // tell.
    const QPointer<EdgeEnhancementService> self(this);
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    // Catches both a transport that throws at once and one that fails while awaited. The failure
    // is only stored here, because the service must be known to be alive before it is recorded.
    try {
        QCoro::Task<HttpResponse> sending = m_options.transport(std::move(request), cancellation);
        HttpResponse answer = co_await sending;
        response = std::move(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer that comes after a cancellation is dropped unrecorded.
    if (!self || (response && cancellation.isCancelled()))
        throw CancellationError();
    if (response) {
        // Even a 500 is recorded, since any HTTP answer shows that the host was found and replied.
        // The generation and request ID tell m_availability which grant the news belongs to.
        if (response->isHttp())
            m_availability.recordHTTPResponse(grant.generation, grant.requestID);
        co_return std::move(*response);
    }
    // Must come before the recording below: a request that was called off says nothing about the
    // route.
    if (isCancellation(failure, cancellation))
        throw CancellationError();
    // Only name lookup failures are reported to the route. A timeout or a dropped connection still
    // reaches the caller as an error but records nothing.
    if (isHostResolutionFailure(failure))
        m_availability.recordHostResolutionFailure(grant.generation, grant.requestID);
    throw EdgeError::networkError(failure);
}

// Lets concurrent callers share one warm-up. The result is not remembered: once a run has ended,
// the next call starts another.
Promise<EdgeEnhancementService::WarmupOutcome> EdgeEnhancementService::warmUpIfNeeded()
{
    if (m_warmup)
        return *m_warmup;
    Promise<WarmupOutcome> promise;
    // Stored before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension and may even finish there. Stored afterwards, the promise of a finished run would
    // stay behind and block later warm-ups.
    m_warmup = promise;
    // The service and promise are passed as parameters, not captured. Parameters are copied into
    // the coroutine's frame, whereas captures live in the lambda object, which is gone once this
    // function returns.
    const auto run = [](QPointer<EdgeEnhancementService> self, Promise<WarmupOutcome> done) -> QCoro::Task<> {
        WarmupOutcome outcome = WarmupOutcome::cancelled;
        if (self) {
            QCoro::Task<WarmupOutcome> warming = self->warmUp();
            outcome = co_await warming;
        }
        // Cleared before the promise is resolved, so that code woken by the result can ask for a
        // new warm-up instead of getting the finished one. The service may have been destroyed
        // during the wait, hence the second test.
        if (self)
            self->m_warmup.reset();
        done.resolve(outcome);
    };
    // The task object is dropped on return, but a QCoro coroutine keeps running without it; the
    // result travels through the promise.
    [[maybe_unused]] QCoro::Task<> running = run(QPointer<EdgeEnhancementService>(this), promise);
    return promise;
}

// Asks the worker to get ready and reports the outcome as a value; failures from the request are
// caught and mapped below. It sets no Authorization header, so it does not depend on sign-in.
QCoro::Task<EdgeEnhancementService::WarmupOutcome> EdgeEnhancementService::warmUp()
{
    const QDateTime started = m_clock.now();
    const QPointer<EdgeEnhancementService> self(this);
    std::exception_ptr failure;
    try {
        const std::optional<EdgeRouteAvailability::Grant> grant = m_availability.beginRequest();
        if (!grant)
            throw EdgeError::temporarilyUnavailable();
        // Lives inside the try block, so the grant is already finished when the failure is
        // examined further down.
        const FinishRequest finish { this, *grant };
        const QUrl url(m_options.workerBaseURL + QStringLiteral("/warmup"), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            throw EdgeError::invalidWarmupResponse();
        HttpRequest request;
        request.url = url;
        request.timeoutMs = qint64(timeout * 1000.0);

        // The token passed here is empty, so a cancelled outcome comes from the transport or from
        // the service being destroyed.
        QCoro::Task<HttpResponse> sending = send(std::move(request), *grant, {});
        const HttpResponse response = co_await sending;
        const QByteArray& body = successBody(response);
        QString status;
        std::optional<QString> edge;
        bool groqTls = false;
        // Starts at -1, outside the accepted range, so zero remains a valid reported duration.
        qint64 duration = -1;
        try {
            const JsonReader r = JsonReader::parse(body);
            status = r.at(QStringLiteral("status")).toString();
            edge = r.optionalString(QStringLiteral("edge"));
            groqTls = r.at(QStringLiteral("groqTls")).toBool();
            duration = r.at(QStringLiteral("duration")).toInt64();
        } catch (const DecodingError&) {
            throw EdgeError::invalidWarmupResponse();
        }
        // A 2xx status alone does not count as ready.
        // {"status":"warm","groqTls":true,"duration":40} passes, while the same body with groqTls
        // false is rejected.
        if (status != QLatin1String("warm") || !groqTls || duration < 0)
            throw EdgeError::invalidWarmupResponse();

        // Using m_clock here relies on send, which throws when the service is gone; reaching this
        // line means the members still exist.
        const qint64 totalMs = started.msecsTo(m_clock.now());
        const QString pop = edge.value_or(QStringLiteral("?"));
        qCInfo(AppLogs::api, "Edge Worker warmed up: %s PoP, Groq TLS in %ldms, total %ldms", qUtf8Printable(pop),
            long(duration), long(totalMs));
        RemoteLogger::shared().log(QStringLiteral("Edge warmup"), RemoteLogger::Level::info,
            RemoteLogger::Category::dictation,
            { { QStringLiteral("edge_pop"), pop }, { QStringLiteral("groq_tls_ms"), QString::number(duration) },
                { QStringLiteral("total_ms"), QString::number(totalMs) },
                { QStringLiteral("outcome"), QStringLiteral("ready") } });
        co_return WarmupOutcome::ready;
    } catch (...) {
        failure = std::current_exception();
    }

    try {
        std::rethrow_exception(failure);
    } catch (const EdgeError& error) {
        // A refused grant means nothing was sent, so this is reported as skipped and not logged as
        // a failure.
        if (error.errorCase() == EdgeError::Case::temporarilyUnavailable)
            co_return WarmupOutcome::skipped;
    } catch (...) {
    }
    // Must stay ahead of the m_clock call below, which would touch a destroyed service.
    // Cancellations also leave here, so they do not appear in the logs as failures.
    if (!self || isCancellation(failure))
        co_return WarmupOutcome::cancelled;
    const qint64 totalMs = started.msecsTo(m_clock.now());
    const QString description = localizedDescription(failure);
    qCCritical(AppLogs::api, "Edge Worker warmup failed (%ldms): %s", long(totalMs), qUtf8Printable(description));
    RemoteLogger::shared().warning(QStringLiteral("Edge warmup failed"), RemoteLogger::Category::dictation,
        { { QStringLiteral("total_ms"), QString::number(totalMs) }, { QStringLiteral("error"), description },
            { QStringLiteral("reason"),
                isHostResolutionFailure(failure) ? QStringLiteral("dns") : QStringLiteral("unavailable") } });
    co_return WarmupOutcome::unavailable;
}

} // namespace corvane
