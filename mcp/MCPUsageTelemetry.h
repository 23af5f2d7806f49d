#pragma once

#include "core/telemetry/FeatureUsageEvent.h"
#include "core/telemetry/RemoteLogger.h"

#include <QFuture>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace corvane {

class WorkerHost;

// Carries corvane-mcp's usage events to the remote logger. `record` returns at
// once: each send runs on a background thread and starts only after the one
// recorded before it has been handed over, so the logger sees the events in
// the order they were recorded. `flush` waits, for a bounded time, until
// everything recorded has been handed over and the logger has sent it.
class MCPUsageTelemetry {
public:
    // What the telemetry needs of the remote logger.
    class Logger {
    public:
        virtual ~Logger() = default;
        virtual QCoro::Task<> append(QString message, RemoteLogger::Level level, RemoteLogger::Category category,
            RemoteLogger::Metadata metadata)
            = 0;
        // Waits for the logger's scheduled flush, then sends what it holds.
        virtual QCoro::Task<> flushPending() = 0;
    };

    // The process's remote logger behind that interface.
    static std::shared_ptr<Logger> remote(std::unique_ptr<RemoteLogger> logger);

    MCPUsageTelemetry(QString runID, std::shared_ptr<Logger> logger);
    ~MCPUsageTelemetry();
    MCPUsageTelemetry(const MCPUsageTelemetry&) = delete;
    MCPUsageTelemetry& operator=(const MCPUsageTelemetry&) = delete;

    const QString& runID() const { return m_runID; }

    // Never waits for the logger and never fails.
    void record(const FeatureUsageEvent& event);
    // Returns when the hand-over and the logger's flush are done or
    // `timeoutSeconds` have passed, whichever comes first. A flush still
    // running then is left to the end of the process.
    void flush(double timeoutSeconds);

private:
    QString m_runID;
    std::shared_ptr<Logger> m_logger;
    std::mutex m_lock;
    // Completes when the send of the newest event has been handed over.
    std::optional<QFuture<void>> m_pending;
    // The background executor for sends: a low-priority thread with its own
    // event loop, so the protocol loop never waits for it.
    QObject* m_executor = nullptr;
    std::unique_ptr<WorkerHost> m_host;
};

} // namespace corvane
