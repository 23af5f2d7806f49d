#pragma once

#include "core/telemetry/AnalyticsClient.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class UserDefaults;
class HttpAnalyticsWorker;
class WorkerHost;

// Our analytics client: events wait in a bounded queue on disk, so they
// survive a restart and an unreachable endpoint, and go out in batches.
//
// Wire form: POST <endpoint> with "Content-Type: application/json" and
//
//     {"api_key": "<key>", "client_upload_time": "2026-01-01T12:00:00Z",
//      "events": [{"event_type": "Dictation - Started", "event_id": 7,
//                  "insert_id": "<uuid>", "time": 1767268800000,
//                  "device_id": "<uuid>", "user_id": "<id>", "session_id": 1767268790000,
//                  "platform": "linux", "os_name": "linux", "os_version": "...",
//                  "app_version": "1.4 (120)",
//                  "event_properties": {"trigger": "hotkey", "platform": "linux"}}, ...]}
//
// "time" and "session_id" are milliseconds since the epoch; "user_id" and
// "event_properties" are left out when there are none. Property values keep
// their kind: an integer is written as an integer, never as a double. An
// identify operation is the event "$identify" with
// "user_properties": {"$set": {...}} in place of "event_properties".
// Status 200 means the batch is taken; 408, 429 and 5xx are tried again up to
// the configured retries; any other answer drops the batch; a request that
// gets no answer keeps the events for later.
class HttpAnalyticsClient final : public AnalyticsClient {
public:
    struct Options {
        Clock* clock = nullptr; // default: the system clock
        std::optional<QUrl> endpoint; // default: endpoint(UserDefaults::standard())
        QString storagePath; // default: <Application Support>/<bundle id>/analytics/queue.json
        int maxQueuedEvents = 1000; // the oldest go first beyond this
        int maxBatchSize = 100;
        std::optional<QString> appVersion; // default: the main bundle's "1.4 (120)"
        bool ownThread = true; // false: work runs on the constructing thread (tests)
    };

    explicit HttpAnalyticsClient(AnalyticsClientConfiguration configuration);
    HttpAnalyticsClient(AnalyticsClientConfiguration configuration, Options options);
    // Saves the queue; what is in flight is sent again next time.
    ~HttpAnalyticsClient() override;
    HttpAnalyticsClient(const HttpAnalyticsClient&) = delete;
    HttpAnalyticsClient& operator=(const HttpAnalyticsClient&) = delete;

    // The defaults key "analytics_endpoint_url", else the environment variable
    // CORVANE_ANALYTICS_URL, else "<API base>/analytics/events".
    static QUrl endpoint(const UserDefaults& defaults);
    // The address to send to: nothing unless it is https, or http to this
    // machine, so the key never crosses the network in the clear.
    static std::optional<QUrl> uploadUrl(const QUrl& endpoint);

    void track(const QString& eventType, const std::optional<AnalyticsProperties>& properties) override;
    void identify(const AnalyticsIdentify& identify) override;
    void setUserId(const std::optional<QString>& userId) override;
    void reset() override;
    void flush() override;
    // Saves the queue and stops the client's thread (at most 2 s).
    void close() override;

    // Complete once the client has done them; any thread with an event loop.
    QCoro::Task<int> queuedCount();
    QCoro::Task<QString> deviceId();

private:
    HttpAnalyticsWorker* m_worker = nullptr; // owned by m_host
    std::unique_ptr<WorkerHost> m_host;
    std::atomic<bool> m_closed { false };
};

} // namespace corvane
