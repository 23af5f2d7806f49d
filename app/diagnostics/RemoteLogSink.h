#pragma once

#include "core/telemetry/RemoteLogger.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

// Where start-up sends its structured records: the process-wide remote logger
// in the application, a recorder in tests.
struct RemoteLogSink {
    std::function<void(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& metadata)>
        log;
    // Sends what is buffered and waits at most this many seconds.
    std::function<void(double timeoutSeconds)> flushBlocking;
    // Sends what is buffered now, after every record written before it.
    std::function<QCoro::Task<>()> flushAsync;

    void write(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& metadata) const
    {
        if (log)
            log(message, level, category, metadata);
    }
    void flush(double timeoutSeconds) const
    {
        if (flushBlocking)
            flushBlocking(timeoutSeconds);
    }
    // Completes once the send has ended (at once without a logger).
    QCoro::Task<> flushNow() const
    {
        if (!flushAsync)
            return []() -> QCoro::Task<> { co_return; }();
        return flushAsync();
    }

    // Forwards to RemoteLogger::shared(), created on first record.
    static RemoteLogSink shared();
};

} // namespace corvane
