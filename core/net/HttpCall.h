#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace corvane {

// One prepared HTTP request.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // A body read while it is sent, for bodies too large to hold in memory:
    // an open, random-access device whose size is known. Used when set;
    // read from its start on every send.
    std::shared_ptr<QIODevice> bodyDevice;
    // Whole-exchange limit, measured on the clock the request is sent with.
    qint64 timeoutMs = 60000;
    // Largest body `sendHttp` keeps; a larger answer fails with
    // UrlError::dataLengthExceedsMaximum. 0: no limit (for readers that
    // consume the body as it arrives and bound it themselves).
    qint64 maxResponseBytes = defaultMaxResponseBytes;

    static constexpr qint64 defaultMaxResponseBytes = qint64(8) * 1024 * 1024;
    // A request that carries no credential (no Authorization header, no key
    // in its body) may follow redirects to other origins: a file fetched from
    // a host that hands it to a CDN. Ignored while an Authorization header is
    // set.
    bool mayLeaveOrigin = false;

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

// Every request to a server is built here, and its reply goes through
// `guardRedirects`, whether or not it is sent by `sendHttp`: redirects are
// followed only within the request's origin (scheme, host and port). A token
// or key in the headers or body must never reach another host.
QNetworkRequest networkRequest(const QUrl& url);
// Follows `reply`'s redirects within its origin and aborts it at one to
// another origin, before anything is sent there; UrlError::fromReply then
// says so. Without it, a reply of `networkRequest` stops at its first
// redirect. `anyOrigin` follows every redirect, for requests without a
// credential. Returns `reply`.
QNetworkReply* guardRedirects(QNetworkReply* reply, bool anyOrigin = false);

// Builds the QNetworkRequest for `request` (see `networkRequest`).
QNetworkRequest toNetworkRequest(const HttpRequest& request);

// Starts `request` on `network`; the caller owns the reply. The time-out runs
// on `clock` and aborts the reply, which is then reported as timed out by
// `transportError`; so is an answer that announces or buffers more than
// `maxResponseBytes` unread.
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
// returned as it is; transport failures, and a body over the request's
// `maxResponseBytes`, throw UrlError. Cancelling `cancellation` aborts the
// request and ends the call with CancellationError.
QCoro::Task<HttpResponse> sendHttp(QNetworkAccessManager& network, HttpRequest request, Clock& clock = Clock::system(),
    CancellationToken cancellation = {});

// Takes the body of an answer as it arrives.
using HttpBodyConsumer = std::function<void(QByteArrayView bytes)>;

// Sends `request` like `sendHttp`, but hands the body of a 2xx answer to
// `consume` as it arrives instead of keeping it, with at most about
// `readBufferBytes` of it waiting in the reply; the body of any other answer
// comes back in the response. The request's `maxResponseBytes` bounds the
// whole body. An exception from `consume` aborts the request and ends the
// call.
QCoro::Task<HttpResponse> sendHttpStreaming(QNetworkAccessManager& network, HttpRequest request,
    HttpBodyConsumer consume, qint64 readBufferBytes, Clock& clock = Clock::system(),
    CancellationToken cancellation = {});

} // namespace corvane
