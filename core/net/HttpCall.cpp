#include "core/net/HttpCall.h"

#include "platform/network/UrlError.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

namespace {

const char* const kTimedOutProperty = "corvaneTimedOut";

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&](const auto& pair) { return sameName(pair.first, name); });
    headers.append({ name, value });
}

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

QNetworkRequest toNetworkRequest(const HttpRequest& request)
{
    QNetworkRequest out(request.url);
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);
    return out;
}

QNetworkReply* startHttp(QNetworkAccessManager& network, const HttpRequest& request, Clock& clock)
{
    const QNetworkRequest networkRequest = toNetworkRequest(request);
    QNetworkReply* reply = nullptr;
    if (request.body)
        reply = network.sendCustomRequest(networkRequest, request.method, *request.body);
    else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
        reply = network.sendCustomRequest(networkRequest, request.method, QByteArray());
    else
        reply = network.sendCustomRequest(networkRequest, request.method);
    if (request.timeoutMs > 0) {
        QPointer<QNetworkReply> guard(reply);
        const auto timer = clock.schedule(request.timeoutMs, reply, [guard] {
            if (guard)
                abortAsTimedOut(guard);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [&clock, timer] { clock.cancel(timer); });
    }
    return reply;
}

void abortAsTimedOut(QNetworkReply* reply)
{
    if (!reply->isRunning())
        return;
    reply->setProperty(kTimedOutProperty, true);
    reply->abort();
}

std::exception_ptr transportError(QNetworkReply* reply)
{
    if (reply->property(kTimedOutProperty).toBool())
        return std::make_exception_ptr(UrlError(UrlError::timedOut, QStringLiteral("The request timed out.")));
    const QNetworkReply::NetworkError error = reply->error();
    // Codes below 100 are failures of the connection itself; the others are
    // HTTP answers (404, 500, ...) that the callers judge by their status.
    const bool connectionFailure = error != QNetworkReply::NoError && int(error) < 100;
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (connectionFailure || (error != QNetworkReply::NoError && !hasStatus))
        return std::make_exception_ptr(UrlError::fromReply(*reply));
    return nullptr;
}

HttpResponse responseHead(QNetworkReply* reply)
{
    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.statusCode = status.isValid() ? status.toInt() : -1;
    response.url = reply->url();
    response.headers = reply->rawHeaderPairs();
    return response;
}

QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& network, HttpRequest request, Clock& clock)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        startHttp(network, request, clock), [](QNetworkReply* r) { r->deleteLater(); });
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    if (auto error = transportError(reply.get()))
        std::rethrow_exception(error);
    HttpResponse response = responseHead(reply.get());
    response.body = reply->readAll();
    co_return response;
}

} // namespace corvane
