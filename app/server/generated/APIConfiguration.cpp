#include "app/server/generated/APIConfiguration.h"

#include "app/diagnostics/AppLogs.h"
#include "app/settings/AppNotifications.h"
#include "app/settings/DeveloperSettings.h"
#include "core/json/JSONCodec.h"
#include "core/net/ServiceAddress.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <coroutine>
#include <cstdio>

namespace corvane {

namespace {

struct SharedState {
    std::shared_ptr<const APIClient> client;
    std::function<QUrl(APIEnvironment)> resolver;
    std::function<void(const QString&)> writer;
    bool observing = false;
};

SharedState& state()
{
    static SharedState shared;
    return shared;
}

// Waits for a refresh callback's completion, which may come at once or later.
// The resumption is queued on an object the waiting frame owns, so a waiter
// that is destroyed meanwhile is never resumed.
struct RefreshOutcome {
    bool done = false;
    bool refreshed = false;
    QObject* context = nullptr;
    std::coroutine_handle<> waiting;
};

class RefreshAwaiter {
public:
    explicit RefreshAwaiter(std::shared_ptr<RefreshOutcome> outcome)
        : m_outcome(std::move(outcome))
    {
    }
    ~RefreshAwaiter()
    {
        if (m_outcome)
            m_outcome->context = nullptr;
    }
    RefreshAwaiter(RefreshAwaiter&&) noexcept = default;

    bool await_ready() const noexcept { return m_outcome->done; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_context = std::make_unique<QObject>();
        m_outcome->context = m_context.get();
        m_outcome->waiting = waiting;
    }
    bool await_resume() const noexcept { return m_outcome->refreshed; }

private:
    std::shared_ptr<RefreshOutcome> m_outcome;
    std::unique_ptr<QObject> m_context;
};

} // namespace

APIStatusError::APIStatusError(int statusCode, QByteArray body)
    : m_statusCode(statusCode)
    , m_body(std::move(body))
    , m_what(description().toUtf8())
{
}

QString APIStatusError::description() const
{
    return QStringLiteral("Response status code was unacceptable: %1.").arg(m_statusCode);
}

APIClient::APIClient(QUrl baseURL, QNetworkAccessManager& network, Clock& clock)
    : m_baseURL(std::move(baseURL))
    , m_network(network)
    , m_clock(clock)
{
}

QUrl APIClient::url(const APIRequestBase& request) const
{
    QByteArray text = m_baseURL.toEncoded(QUrl::StripTrailingSlash);
    text += request.path.isEmpty() ? QByteArray("/") : request.path.toLatin1();
    if (request.query && !request.query->isEmpty()) {
        QByteArray query;
        for (const APIQueryItem& item : *request.query) {
            if (!query.isEmpty())
                query += '&';
            query += QUrl::toPercentEncoding(item.name);
            if (item.value)
                query += '=' + QUrl::toPercentEncoding(*item.value);
        }
        text += '?' + query;
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QCoro::Task<HttpResponse> APIClient::perform(
    std::shared_ptr<const APIClient> client, APIRequestBase request, CancellationToken cancellation)
{
    HttpRequest http;
    http.url = client->url(request);
    // A parameter of "." or ".." would be resolved away on the way out and
    // send the call to another path; such a call is not sent at all.
    for (const QStringView segment : QStringView(request.path).split(u'/')) {
        if (segment.compare(u"%2E", Qt::CaseInsensitive) == 0 || segment.compare(u"%2E%2E", Qt::CaseInsensitive) == 0)
            throw UrlError(UrlError::badURL, QStringLiteral("The request's path has a dot segment."), http.url);
    }
    http.method = request.method;
    http.timeoutMs = 60000;
    http.headers = request.headers;
    if (request.body)
        http.body = writeJSON(request.body());
    else if (request.rawBody)
        http.body = request.rawBody;
    if (http.body && http.header("Content-Type").isEmpty())
        http.setHeader("Content-Type", "application/json");
    if (http.header("Accept").isEmpty())
        http.setHeader("Accept", "application/json");
    AuthDelegate::shared().willSendRequest(http);
    HttpResponse answer = co_await sendHttp(client->m_network, std::move(http), client->m_clock, cancellation);
    if (answer.statusCode < 200 || answer.statusCode > 299)
        throw APIStatusError(answer.statusCode, answer.body);
    co_return answer;
}

AuthDelegate& AuthDelegate::shared()
{
    // Lives for the whole process and is never released.
    static AuthDelegate* const instance = new AuthDelegate;
    return *instance;
}

void AuthDelegate::willSendRequest(HttpRequest& request) const
{
    if (accessToken)
        request.setHeader("Authorization", "Bearer " + accessToken->toUtf8());
}

QCoro::Task<bool> AuthDelegate::refreshTokenAndWait()
{
    if (!onTokenRefreshNeeded) {
        API::writeLine(QStringLiteral("⚠️ No onTokenRefreshNeeded callback registered"));
        co_return false;
    }
    auto outcome = std::make_shared<RefreshOutcome>();
    onTokenRefreshNeeded([outcome](bool refreshed) {
        if (outcome->done) {
            qCWarning(AppLogs::api) << "Token refresh completion called more than once; the later call is ignored";
            return;
        }
        outcome->done = true;
        outcome->refreshed = refreshed;
        if (outcome->context) {
            QMetaObject::invokeMethod(
                outcome->context, [waiting = outcome->waiting] { waiting.resume(); }, Qt::QueuedConnection);
        }
    });
    co_return co_await RefreshAwaiter(outcome);
}

std::shared_ptr<const APIClient> API::client()
{
    if (!state().client)
        state().client = makeClient();
    return state().client;
}

void API::setClient(std::shared_ptr<const APIClient> client) { state().client = std::move(client); }

std::shared_ptr<const APIClient> API::makeClient()
{
    const APIEnvironment environment = DeveloperSettings::storedApiEnvironment(UserDefaults::standard());
    const QUrl base = environmentBaseURL(environment);
    writeLine(QStringLiteral("🌐 API Client initialized: %1 → %2").arg(toRaw(environment), base.toString()));
    return std::make_shared<const APIClient>(base, network());
}

void API::rebuildClient() { setClient(makeClient()); }

QNetworkAccessManager& API::network()
{
    // Shared by every client, so a replaced client costs nothing and its
    // requests in flight finish on the same manager.
    static QNetworkAccessManager* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

QUrl API::baseURL()
{
    const QUrl base = client()->baseURL();
    return base.isEmpty() ? environmentBaseURL(APIEnvironment::production) : base;
}

void API::observeEnvironmentChanges()
{
    if (std::exchange(state().observing, true))
        return;
    QObject::connect(&AppNotifications::shared(), &AppNotifications::apiEnvironmentDidChange,
        &AppNotifications::shared(), [](APIEnvironment environment) { handleEnvironmentChange(environment); });
}

void API::handleEnvironmentChange(std::optional<APIEnvironment> environment)
{
    if (environment)
        writeLine(QStringLiteral("🔄 API Environment changed to: %1").arg(toRaw(*environment)));
    rebuildClient();
}

QCoro::Task<> API::sendVoid(APIRequestBase request, CancellationToken cancellation)
{
    co_await sendWithRefresh(std::move(request), std::move(cancellation));
}

QCoro::Task<HttpResponse> API::sendWithRefresh(APIRequestBase request, CancellationToken cancellation)
{
    std::exception_ptr unauthorized;
    try {
        co_return co_await APIClient::perform(client(), request, cancellation);
    } catch (const APIStatusError& error) {
        if (error.statusCode() != 401)
            throw;
        unauthorized = std::current_exception();
    }
    writeLine(QStringLiteral("🔄 Got 401 - attempting token refresh before retry..."));
    if (!co_await AuthDelegate::shared().refreshTokenAndWait()) {
        writeLine(QStringLiteral("🔄 Token refresh failed, propagating 401"));
        std::rethrow_exception(unauthorized);
    }
    writeLine(QStringLiteral("🔄 Token refreshed, retrying request..."));
    // The client current now: the environment may have changed meanwhile.
    co_return co_await APIClient::perform(client(), std::move(request), std::move(cancellation));
}

void API::setBaseURLResolver(std::function<QUrl(APIEnvironment)> resolver) { state().resolver = std::move(resolver); }

QUrl API::environmentBaseURL(APIEnvironment environment)
{
    if (state().resolver)
        return state().resolver(environment);
    if (environment == APIEnvironment::localhost)
        return QUrl(QStringLiteral("http://localhost:3000"));
    return QUrl(builtInApiBaseUrl());
}

void API::setOutputWriter(std::function<void(const QString&)> writer) { state().writer = std::move(writer); }

void API::writeLine(const QString& line)
{
    if (state().writer) {
        state().writer(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace corvane
