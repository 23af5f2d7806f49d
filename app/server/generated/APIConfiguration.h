#pragma once

#include "app/server/generated/APIRequest.h"
#include "app/settings/SettingsEnums.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/net/HttpCall.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

// An answer whose status is outside 200-299.
class APIStatusError : public std::exception {
public:
    APIStatusError(int statusCode, QByteArray body);
    int statusCode() const { return m_statusCode; }
    // The answer's body, for diagnostics; never part of the message.
    const QByteArray& body() const { return m_body; }
    // "Response status code was unacceptable: 404."
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_statusCode;
    QByteArray m_body;
    QByteArray m_what;
};

// One configured REST client: a base address, sending every request with the
// JSON headers, the delegate's authorisation and a 60-second limit.
class APIClient {
public:
    APIClient(QUrl baseURL, QNetworkAccessManager& network, Clock& clock = Clock::system());

    const QUrl& baseURL() const { return m_baseURL; }
    // The full address of `request` on this client.
    QUrl url(const APIRequestBase& request) const;

    // Sends `request` once through `client` and returns its 2xx answer.
    // Throws JSONEncodingError before sending when the body cannot be
    // written, UrlError (badURL) for a path parameter of "." or "..",
    // APIStatusError for any other status, UrlError for transport failures. The client stays alive until the answer is
    // in. Cancelling `cancellation` aborts the request (CancellationError).
    static QCoro::Task<HttpResponse> perform(
        std::shared_ptr<const APIClient> client, APIRequestBase request, CancellationToken cancellation = {});

private:
    QUrl m_baseURL;
    QNetworkAccessManager& m_network;
    Clock& m_clock;
};

// Holds the signed-in user's access token and the session's refresh callback,
// and puts the token on every REST request. Main thread only.
class AuthDelegate {
public:
    static AuthDelegate& shared();

    using RefreshCompletion = std::function<void(bool refreshed)>;

    // Presence only: an empty token still sends "Bearer ".
    std::optional<QString> accessToken;
    // Called with a completion that must run once, with true when the token
    // pair was refreshed. A second call of the completion is ignored.
    std::function<void(RefreshCompletion)> onTokenRefreshNeeded;

    void willSendRequest(HttpRequest& request) const;
    // Asks the callback for a refresh and waits for its answer; false at once
    // when no callback is installed.
    QCoro::Task<bool> refreshTokenAndWait();

private:
    AuthDelegate() = default;
};

// The shared REST client and its send rule: a 401 answer leads to one token
// refresh and one resend. Main thread only.
class API {
public:
    // The shared client; the first read builds it.
    static std::shared_ptr<const APIClient> client();
    static void setClient(std::shared_ptr<const APIClient> client);
    // A client for the environment stored in the standard defaults.
    static std::shared_ptr<const APIClient> makeClient();
    static void rebuildClient();
    static QUrl baseURL();
    // The one network manager every client sends through.
    static QNetworkAccessManager& network();

    // Follows AppNotifications::apiEnvironmentDidChange for the life of the
    // process; further calls do nothing.
    static void observeEnvironmentChanges();
    // Announces the new environment, when there is one, and rebuilds the
    // client from the stored setting.
    static void handleEnvironmentChange(std::optional<APIEnvironment> environment);

    // Cancelling `cancellation` aborts the request in flight and ends the
    // call with CancellationError.
    template <typename Response>
    static QCoro::Task<Response> send(APIRequest<Response> request, CancellationToken cancellation = {})
    {
        const HttpResponse answer = co_await sendWithRefresh(std::move(request), std::move(cancellation));
        co_return Coding::decodeJSON<Response>(answer.body);
    }
    static QCoro::Task<> sendVoid(APIRequestBase request, CancellationToken cancellation = {});
    // The 2xx answer of `request` after the 401 rule, its body unread.
    static QCoro::Task<HttpResponse> sendWithRefresh(APIRequestBase request, CancellationToken cancellation = {});

    // The address of each environment: "Localhost" is http://localhost:3000,
    // production the build's API address. Tests point them elsewhere; an
    // empty function restores the built-in ones.
    static void setBaseURLResolver(std::function<QUrl(APIEnvironment)> resolver);
    static QUrl environmentBaseURL(APIEnvironment environment);

    // Where the client's notices go, one line per call; standard output
    // unless set. An empty function restores standard output.
    static void setOutputWriter(std::function<void(const QString&)> writer);
    static void writeLine(const QString& line);
};

} // namespace corvane
