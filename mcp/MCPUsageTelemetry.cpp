/*
 * Sends usage events to the remote logger from a background executor, one after another. record
 * links each event to the one before through a future: send awaits that future, appends its event
 * and then finishes its own promise, which lets the next one go. flush queues a task behind the
 * newest future and waits on a semaphore with a timeout.
 */
#include "mcp/MCPUsageTelemetry.h"

#include "core/async/WorkerHost.h"

#include <QObject>
#include <QPromise>
#include <QSemaphore>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

class RemoteLoggerAdapter final : public MCPUsageTelemetry::Logger {
public:
    explicit RemoteLoggerAdapter(std::unique_ptr<RemoteLogger> logger)
        : m_logger(std::move(logger))
    {
    }
    QCoro::Task<> append(QString message, RemoteLogger::Level level, RemoteLogger::Category category,
        RemoteLogger::Metadata metadata) override
    {
        return m_logger->append(std::move(message), level, category, std::move(metadata));
    }
    QCoro::Task<> flushPending() override { return m_logger->flushPending(); }

private:
    std::unique_ptr<RemoteLogger> m_logger;
};

// The bodies of the background tasks take plain parameters only: their
// frames outlive the calls that start them.
QCoro::Task<> send(std::optional<QFuture<void>> previous, std::shared_ptr<MCPUsageTelemetry::Logger> logger,
    FeatureUsageEvent event, std::shared_ptr<QPromise<void>> handedOver)
{
    // `previous` is empty only for the first event recorded; a later send may already have started
    // and is suspended here.
    if (previous)
        co_await *previous;
    const QString message = QStringLiteral("Feature usage");
    const RemoteLogger::Level level = event.logLevel();
    const RemoteLogger::Metadata metadata = event.logFields();
    try {
        co_await logger->append(message, level, RemoteLogger::Category::general, metadata);
    } catch (...) {
        // The logger handles its own failures; one that escapes must not stall
        // the events behind this one.
    }
    // Reached after a failed append too, because the next send and any queued flush wait on this
    // future.
    handedOver->finish();
}

QCoro::Task<> flushAfter(std::optional<QFuture<void>> previous, std::shared_ptr<MCPUsageTelemetry::Logger> logger,
    std::shared_ptr<QSemaphore> done)
{
    if (previous)
        co_await *previous;
    try {
        co_await logger->flushPending();
    } catch (...) {
    }
    // Released after a failed flush as well, so the waiting caller need not sit out its whole
    // timeout.
    done->release();
}

} // namespace

std::shared_ptr<MCPUsageTelemetry::Logger> MCPUsageTelemetry::remote(std::unique_ptr<RemoteLogger> logger)
{
    return std::make_shared<RemoteLoggerAdapter>(std::move(logger));
}

// Members are initialised in declaration order, so m_executor must stay declared before m_host,
// which is given its pointer.
MCPUsageTelemetry::MCPUsageTelemetry(QString runID, std::shared_ptr<Logger> logger)
    : m_runID(std::move(runID))
    , m_logger(std::move(logger))
    , m_executor(new QObject)
    , m_host(std::make_unique<WorkerHost>(
          m_executor, true, QStringLiteral("MCPUsageTelemetry"), [] {}, QThread::LowPriority))
{
}

// corvane-mcp never gets here (it ends without tearing down); tests do.
MCPUsageTelemetry::~MCPUsageTelemetry() = default;

void MCPUsageTelemetry::record(const FeatureUsageEvent& event)
{
    // Taking the old m_pending and storing the new one must be one step: two threads that read the
    // same future would both follow the same event, and their order would be lost.
    std::lock_guard lock(m_lock);
    auto handedOver = std::make_shared<QPromise<void>>();
    handedOver->start();
    std::optional<QFuture<void>> previous = m_pending;
    m_pending = handedOver->future();
    QMetaObject::invokeMethod(
        m_executor, [previous, logger = m_logger, event, handedOver] { send(previous, logger, event, handedOver); },
        Qt::QueuedConnection);
}

void MCPUsageTelemetry::flush(double timeoutSeconds)
{
    std::optional<QFuture<void>> previous;
    {
        std::lock_guard lock(m_lock);
        previous = m_pending;
    }
    // Shared with the queued task, which may release it after a timed-out flush has already
    // returned. The wait converts seconds to whole milliseconds: 1.5 becomes 1500, a negative
    // value 0, and a huge one is capped at the largest int.
    auto done = std::make_shared<QSemaphore>(0);
    QMetaObject::invokeMethod(
        m_executor, [previous, logger = m_logger, done] { flushAfter(previous, logger, done); }, Qt::QueuedConnection);
    // QSemaphore times out on the monotonic clock.
    done->tryAcquire(1, int(std::clamp(timeoutSeconds * 1000.0, 0.0, double(std::numeric_limits<int>::max()))));
}

} // namespace corvane
