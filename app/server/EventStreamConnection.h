#pragma once

#include "core/async/StreamChannel.h"
#include "core/net/HttpCall.h"
#include "core/net/LineReader.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

class Clock;
class EventStreamWaker;
class HTTPClient;

// The request of one of the service's event streams at `path` under the API
// address, with the session's token. Throws `APIError` for an address that
// does not parse or when nobody is signed in.
HttpRequest eventStreamRequest(const HTTPClient& client, const QString& path);

// One server-sent event connection of the service's own streams, read as text
// lines. The consumer going away (the channel's `cancelled`) aborts the
// transfer, which then fails as cancelled. With an idle limit, a connection
// that brings no data for that long fails as timed out. Main thread.
class EventStreamConnection {
public:
    EventStreamConnection(QNetworkAccessManager& network, HttpRequest request, Clock& clock,
        std::optional<qint64> idleTimeoutMs, const StreamChannelSignals& channel);
    ~EventStreamConnection();
    EventStreamConnection(const EventStreamConnection&) = delete;
    EventStreamConnection& operator=(const EventStreamConnection&) = delete;

    // The status line and headers; throws the transport error when the
    // connection fails first.
    QCoro::Task<HttpResponse> open();
    // The next line (empty lines too); nothing when the body has ended.
    // Throws the transport error of a broken transfer.
    QCoro::Task<std::optional<QString>> nextLine();
    // Lets go of the connection.
    void close();

private:
    void restartIdleTimer();

    Clock& m_clock;
    std::optional<qint64> m_idleTimeoutMs;
    std::unique_ptr<EventStreamWaker> m_waker;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> m_reply;
    quint64 m_idleTimer = 0;
    TextLineReader m_lines;
    bool m_ended = false;
};

} // namespace corvane
