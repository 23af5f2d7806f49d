#pragma once

#include "realtime/stream/RealtimeProviderMessage.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// Why a connection broke, as far as the socket tells: an HTTP status only in
// 400 … 599 and a close code only in 1000 … 4999, else absent.
struct RealtimeTransportFailureContext {
    std::optional<qint64> httpStatus;
    std::optional<qint64> closeCode;

    static RealtimeTransportFailureContext make(std::optional<qint64> httpStatus, std::optional<qint64> closeCode)
    {
        RealtimeTransportFailureContext context;
        if (httpStatus && *httpStatus >= 400 && *httpStatus <= 599)
            context.httpStatus = httpStatus;
        if (closeCode && *closeCode >= 1000 && *closeCode <= 4999)
            context.closeCode = closeCode;
        return context;
    }
    friend bool operator==(const RealtimeTransportFailureContext&, const RealtimeTransportFailureContext&) = default;
};

// The live stream's one connection to the server. A transport serves one
// connection: once closed it refuses everything. All operations run on the
// thread of the client that owns it; `close` ends a `receive` or send that
// is waiting, with an error.
class RealtimeStreamTransport {
public:
    virtual ~RealtimeStreamTransport() = default;
    virtual QCoro::Task<> connect(QNetworkRequest request) = 0;
    // The next text message.
    virtual QCoro::Task<QString> receive() = 0;
    // One binary message.
    virtual QCoro::Task<> send(QByteArray bytes) = 0;
    virtual QCoro::Task<> sendControl(RealtimeStreamControl control) = 0;
    virtual QCoro::Task<RealtimeTransportFailureContext> failureContext() = 0;
    // Idempotent.
    virtual QCoro::Task<> close() = 0;
};

} // namespace corvane
