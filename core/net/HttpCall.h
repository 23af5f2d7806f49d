#pragma once

#include "core/async/Clock.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace corvane {

// One prepared HTTP request.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Whole-exchange limit, measured on the clock the request is sent with.
    qint64 timeoutMs = 60000;

    // Replaces a header of the same name (names compare case-insensitively).
    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
    int statusCode = -1; // -1: the answer was not an HTTP response
    QByteArray body;
    QUrl url;
    QList<QNetworkReply::RawHeaderPair> headers;

    bool isHttp() const { return statusCode >= 0; }
    QByteArray header(const QByteArray& name) const;
};

// Builds the QNetworkRequest for `request` (headers, no caching surprises).
QNetworkRequest toNetworkRequest(const HttpRequest& request);

// Starts `request` on `network`; the caller owns the reply. The time-out runs
// on `clock` and aborts the reply, which is then reported as timed out by
// `transportError`.
QNetworkReply* startHttp(QNetworkAccessManager& network, const HttpRequest& request, Clock& clock);

// Aborts `reply` so that `transportError` reports it as timed out.
void abortAsTimedOut(QNetworkReply* reply);

// The transport failure of a finished or failing reply, or nothing when the
// reply carries an HTTP answer. Failures below HTTP (refused, reset, time-out,
// host not found, TLS) come back as UrlError.
std::exception_ptr transportError(QNetworkReply* reply);

// The status line and headers of `reply` (statusCode -1 when not HTTP).
HttpResponse responseHead(QNetworkReply* reply);

// Sends `request` and waits for the whole answer. Every HTTP status is
// returned as it is; transport failures throw UrlError.
QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& network, HttpRequest request, Clock& clock = Clock::system());

} // namespace corvane
