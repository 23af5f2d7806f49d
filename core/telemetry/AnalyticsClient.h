#pragma once

#include "core/telemetry/AnalyticEvent.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace corvane {

// One identify operation: user-property set-operations in the order given.
struct AnalyticsIdentify {
    QList<QPair<QString, AnalyticsValue>> set;

    void add(const QString& property, AnalyticsValue value) { set.append({ property, std::move(value) }); }
};

// How the analytics client is set up.
struct AnalyticsClientConfiguration {
    enum class LogLevel { off, error, warn, log, debug };

    QString apiKey;
    // Send once this many events wait, and at the latest this long after the
    // first one arrived.
    int flushQueueSize = 30;
    qint64 flushIntervalMillis = 30 * 1000;
    // Automatic session events ("session_start", "session_end") and
    // application lifecycle events ("Application Installed", "Application
    // Updated", "Application Opened").
    bool trackSessions = true;
    bool trackAppLifecycles = true;
    LogLevel logLevel = LogLevel::off;
    // Failed uploads of one batch tried again at most this often. An
    // unreachable endpoint does not use them up: events wait on disk.
    int flushMaxRetries = 6;
    // A new session starts after this long without events.
    qint64 minTimeBetweenSessionsMillis = 300 * 1000;
    // Identify operations are merged for this long before they are queued.
    qint64 identifyBatchIntervalMillis = 30 * 1000;
};

// The analytics client the service wraps: it queues, persists, batches and
// uploads events by itself. Every operation may be called from any thread
// and returns at once.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // No map and an empty map mean the same: no event properties.
    virtual void track(const QString& eventType, const std::optional<AnalyticsProperties>& properties) = 0;
    virtual void identify(const AnalyticsIdentify& identify) = 0;
    virtual void setUserId(const std::optional<QString>& userId) = 0;
    // Back to an anonymous identity: no user id, a new device id and session.
    virtual void reset() = 0;
    virtual void flush() = 0;
    // At process end: keeps what waits for the next run and stops background
    // work. Calls after it are ignored.
    virtual void close() { }
};

} // namespace corvane
