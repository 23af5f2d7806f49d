/*
 * Queues analytics events, keeps them in a JSON file across runs and posts them in batches to an
 * HTTP endpoint. The client's methods copy their arguments into calls on a worker object, which
 * alone touches the queue, the identity and the timers, so none of that state has a lock. An event
 * is stamped by baseEvent(), appended by enqueue(), and sent by upload() when the queue is long
 * enough, a timer fires or a flush is asked for. It leaves the queue once the endpoint has
 * answered for it, or when the queue overflows. Identify calls are gathered and put in the queue
 * ahead of whatever is tracked next.
 */
#include "core/telemetry/HttpAnalyticsClient.h"

#include "core/async/Clock.h"
#include "core/async/WorkerHost.h"
#include "core/json/JSONCodec.h"
#include "core/net/HttpCall.h"
#include "core/net/ServiceAddress.h"
#include "core/telemetry/ISO8601.h"
#include "platform/Platform.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <QUuid>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <cmath>

namespace corvane {

// The threshold is info, so the debug line about sent batches stays hidden until this category is
// turned up.
Q_LOGGING_CATEGORY(lcAnalytics, "io.velbor.corvane.Analytics", QtInfoMsg)

namespace {

constexpr int kStateVersion = 1;
constexpr int kRequestTimeoutMs = 30 * 1000;
const QString kEndpointKey = QStringLiteral("analytics_endpoint_url");
const char* const kEndpointEnv = "CORVANE_ANALYTICS_URL";
const QString kIdentifyEvent = QStringLiteral("$identify");

QString defaultStoragePath()
{
    return StandardPaths::applicationSupport() + u'/' + StandardPaths::bundleFolderName()
        + QStringLiteral("/analytics/queue.json");
}

QString newDeviceId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Read once: Qt reads /etc/os-release again on every call.
const QString& osVersion()
{
    static const QString value = QSysInfo::productVersion();
    return value;
}

// Non-finite doubles cannot travel in JSON; they go as null rather than
// spoiling the whole batch.
JSONValue toJSON(const AnalyticsValue& value)
{
    // The visitor is generic, so a new alternative in AnalyticsValue compiles as long as JSONValue
    // can be built from it; doubles are the one case treated apart.
    return std::visit(
        [](const auto& v) -> JSONValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>)
                return std::isfinite(v) ? JSONValue(v) : JSONValue();
            else
                return JSONValue(v);
        },
        value);
}

JSONObject toJSON(const AnalyticsProperties& properties)
{
    JSONObject out;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        out[it.key()] = toJSON(it.value());
    return out;
}

QString text(const JSONObject& object, const QString& key)
{
    const auto it = object.find(key);
    return it == object.end() ? QString() : it->second.toString();
}

qint64 integer(const JSONObject& object, const QString& key, qint64 fallback)
{
    // The fallback covers both an absent key and a value that does not convert to an integer.
    const auto it = object.find(key);
    return it == object.end() ? fallback : it->second.toInteger().value_or(fallback);
}

} // namespace

// ---------------------------------------------------------------------------
// The worker: owns the queue, the identity and the network manager, and
// lives on the client's thread. Everything below runs there.

class HttpAnalyticsWorker : public QObject {
    Q_OBJECT
public:
    // Runs on the thread that creates the client, before start(). The upload address is settled
    // here once, so a later change to the defaults or the environment does not affect this worker.
    HttpAnalyticsWorker(AnalyticsClientConfiguration configuration, HttpAnalyticsClient::Options options)
        : m_configuration(std::move(configuration))
        , m_options(std::move(options))
        , m_clock(m_options.clock ? m_options.clock : &Clock::system())
    {
        if (m_options.storagePath.isEmpty())
            m_options.storagePath = defaultStoragePath();
        if (!m_options.appVersion)
            m_options.appVersion = Bundle::main().versionText();
        m_uploadUrl = HttpAnalyticsClient::uploadUrl(
            m_options.endpoint.value_or(HttpAnalyticsClient::endpoint(UserDefaults::standard())));
    }

    ~HttpAnalyticsWorker() override { shutDown(); }

    // What is in flight is sent again next time.
    void shutDown()
    {
        // The flag makes a second call a no-op: close() may already have shut the worker down when
        // the destructor runs.
        if (!*m_alive)
            return;
        *m_alive = false;
        cancelTimer(m_flushTimer);
        cancelTimer(m_identifyTimer);
        if (m_network) {
            const auto replies = m_network->findChildren<QNetworkReply*>();
            for (QNetworkReply* reply : replies)
                reply->abort();
        }
        // With the flag down, enqueue() can still append but neither uploads nor sets a timer, so
        // this last identify event goes into the file. save() is called directly because a queued
        // save might not get to run any more.
        enqueuePendingIdentify();
        save();
    }

    void start()
    {
        // Created here and not in the constructor, so that the manager belongs to the thread the
        // worker runs on.
        m_network = new QNetworkAccessManager(this);
        // Must come before trackLifecycle(), which compares the stored app version, and before any
        // event, which needs the device id and the last event id.
        load();
        if (!m_uploadUrl)
            qCWarning(lcAnalytics, "The analytics endpoint is not https (or http to this machine); events stay queued");
        if (m_configuration.trackAppLifecycles)
            trackLifecycle();
        // Events left from an earlier run wait one flush interval, unless new ones fill the queue
        // to its flush size first.
        if (!m_queue.isEmpty())
            scheduleFlush(m_configuration.flushIntervalMillis);
        // Writes the state even when nothing was tracked, so that a newly made device id lasts to
        // the next start.
        scheduleSave();
    }

    void track(const QString& eventType, const std::optional<AnalyticsProperties>& properties)
    {
        if (!*m_alive)
            return;
        // Properties set before this event go into the queue ahead of it, though their batching
        // interval has not run out.
        enqueuePendingIdentify();
        const qint64 now = nowMs();
        // Without session tracking the first event's time becomes the session id and stays until
        // reset(); no start or end events are made.
        if (m_configuration.trackSessions)
            touchSession(now);
        else if (m_sessionId < 0)
            m_sessionId = now;
        // Updated after touchSession(), which needs the previous event's time to measure the quiet
        // spell and to date the session's end.
        m_lastEventTime = now;
        JSONObject event = baseEvent(eventType, now);
        if (properties && !properties->isEmpty())
            event[QStringLiteral("event_properties")] = toJSON(*properties);
        enqueue(std::move(event));
    }

    void identify(const AnalyticsIdentify& identify)
    {
        if (!*m_alive)
            return;
        // Later values win: setting plan to "a" and then "b" within one interval sends just "b".
        for (const auto& [property, value] : identify.set)
            m_pendingIdentify[property] = toJSON(value);
        // A flag of its own, since the map can be empty even though an identify call was made.
        m_hasPendingIdentify = true;
        if (m_configuration.identifyBatchIntervalMillis <= 0) {
            enqueuePendingIdentify();
            return;
        }
        // A running timer is not restarted, so a steady stream of calls cannot hold the properties
        // back longer than one interval from the first.
        if (!m_identifyTimer) {
            m_identifyTimer = m_clock->schedule(m_configuration.identifyBatchIntervalMillis, this, [this] {
                m_identifyTimer.reset();
                enqueuePendingIdentify();
            });
        }
    }

    void setUserId(const std::optional<QString>& userId)
    {
        if (!*m_alive)
            return;
        // The gathered properties belong to the user set so far, so they are stamped with the old
        // id before it changes.
        enqueuePendingIdentify();
        // An empty id counts as no user.
        m_userId = userId && !userId->isEmpty() ? userId : std::nullopt;
        scheduleSave();
    }

    void reset()
    {
        if (!*m_alive)
            return;
        // Queued before the ids change, so these properties still go out under the old user and
        // device.
        enqueuePendingIdentify();
        m_userId.reset();
        m_deviceId = newDeviceId();
        // -1 means no session, so the next tracked event opens a new one without a session_end for
        // the old.
        m_sessionId = -1;
        scheduleSave();
    }

    void flushNow()
    {
        if (!*m_alive)
            return;
        enqueuePendingIdentify();
        if (m_inFlight)
            m_flushRequested = true; // sent once the batch in flight is answered
        else
            upload();
    }

    // Events in flight are counted too, as they stay in the queue until answered.
    int queuedCount() const { return int(m_queue.size()); }
    QString deviceId() const { return m_deviceId; }

private:
    qint64 nowMs() const { return m_clock->now().toMSecsSinceEpoch(); }

    void cancelTimer(std::optional<Clock::TimerId>& timer)
    {
        if (timer)
            m_clock->cancel(*timer);
        timer.reset();
    }

    JSONObject baseEvent(const QString& eventType, qint64 time)
    {
        JSONObject event;
        event[QStringLiteral("event_type")] = eventType;
        // The counter is saved with the queue, so numbering goes on after a restart. Calling this
        // method uses up a number, so the result should be queued.
        event[QStringLiteral("event_id")] = ++m_lastEventId;
        // Names this event for removeSent(), which is how an answered batch is found again in the
        // queue.
        event[QStringLiteral("insert_id")] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        event[QStringLiteral("time")] = time;
        // Identity and session are fixed at this moment; a later setUserId() or reset() does not
        // alter events already queued.
        event[QStringLiteral("device_id")] = m_deviceId;
        if (m_userId)
            event[QStringLiteral("user_id")] = *m_userId;
        event[QStringLiteral("session_id")] = m_sessionId;
        event[QStringLiteral("platform")] = QString::fromLatin1(platform::kName);
        event[QStringLiteral("os_name")] = QString::fromLatin1(platform::kName);
        event[QStringLiteral("os_version")] = osVersion();
        event[QStringLiteral("app_version")] = *m_options.appVersion;
        return event;
    }

    // A new session after a quiet spell: the old one ends where its last event was.
    void touchSession(qint64 now)
    {
        // The gap must exceed the limit. With a limit of 300000, a last event at 1000000 and now
        // at 1300000 the session goes on; at 1400000 it ends, dated 1000000, and a new one starts
        // with id 1400000.
        const bool expired = m_sessionId < 0 || now - m_lastEventTime > m_configuration.minTimeBetweenSessionsMillis;
        if (!expired)
            return;
        // Built before m_sessionId changes, so that the end event carries the id of the session it
        // closes.
        if (m_sessionId >= 0) {
            JSONObject end = baseEvent(QStringLiteral("session_end"), m_lastEventTime);
            enqueue(std::move(end));
        }
        m_sessionId = now;
        enqueue(baseEvent(QStringLiteral("session_start"), now));
    }

    void trackLifecycle()
    {
        const QString version = *m_options.appVersion;
        AnalyticsProperties opened { { QStringLiteral("version"), version },
            { QStringLiteral("from_background"), false } };
        // No stored version means no earlier state was loaded or it held none, which is taken as a
        // fresh install.
        if (!m_storedAppVersion) {
            track(QStringLiteral("Application Installed"),
                AnalyticsProperties { { QStringLiteral("version"), version } });
        } else if (*m_storedAppVersion != version) {
            track(QStringLiteral("Application Updated"),
                AnalyticsProperties { { QStringLiteral("previous_version"), *m_storedAppVersion },
                    { QStringLiteral("version"), version } });
        }
        // Replaced after the comparison above; the next save makes it the previous version for a
        // later start.
        m_storedAppVersion = version;
        track(QStringLiteral("Application Opened"), opened);
    }

    void enqueuePendingIdentify()
    {
        // Other callers get here before the timer fires, and a timer left running would cut short
        // the interval of the next group of properties.
        cancelTimer(m_identifyTimer);
        if (!m_hasPendingIdentify)
            return;
        m_hasPendingIdentify = false;
        JSONObject event = baseEvent(kIdentifyEvent, nowMs());
        event[QStringLiteral("user_properties")] = JSONObject { { QStringLiteral("$set"), m_pendingIdentify } };
        m_pendingIdentify.clear();
        enqueue(std::move(event));
    }

    void enqueue(JSONObject event)
    {
        // Appending comes before trimming, so an overflow costs the oldest event and not the new
        // one.
        m_queue.append(JSONValue(std::move(event)));
        if (const qsizetype dropped = trimQueue())
            qCWarning(lcAnalytics, "Analytics queue full: dropped %lld oldest events", qint64(dropped));
        scheduleSave();
        // upload() returns at once if a batch is already in flight; its answer then decides when
        // the rest goes. The task is not awaited: it runs up to its first suspension here and
        // finishes on its own.
        if (m_queue.size() >= m_configuration.flushQueueSize)
            upload();
        else if (!m_flushTimer)
            scheduleFlush(m_configuration.flushIntervalMillis);
    }

    // Drops the oldest events beyond the queue's limit; how many went.
    qsizetype trimQueue()
    {
        // With 1003 events and a limit of 1000, the first 3 go. A limit below 1 is read as 1, so
        // the newest event stays.
        const qsizetype over = m_queue.size() - qMax(1, m_options.maxQueuedEvents);
        if (over <= 0)
            return 0;
        m_queue.remove(0, over);
        return over;
    }

    void scheduleFlush(qint64 delayMs)
    {
        cancelTimer(m_flushTimer);
        if (!*m_alive)
            return;
        m_flushTimer = m_clock->schedule(delayMs, this, [this] {
            // Forgotten before flushing, so that this fired timer is not cancelled later and
            // enqueue() sees that none is pending.
            m_flushTimer.reset();
            flushNow();
        });
    }

    QCoro::Task<> upload()
    {
        // At most one batch is in flight, which keeps events in order and stops the same ones from
        // going out twice at once.
        if (m_inFlight || m_queue.isEmpty() || !m_uploadUrl || !*m_alive)
            co_return;
        cancelTimer(m_flushTimer);
        m_inFlight = true;

        JSONArray events;
        QSet<QString> sentIds;
        // Takes the oldest events first: 250 queued with a batch size of 100 sends the first 100.
        // They are copied, not removed, so a failed upload or an exit loses nothing.
        const qsizetype count = qMin<qsizetype>(m_queue.size(), qMax(1, m_options.maxBatchSize));
        for (qsizetype i = 0; i < count; ++i) {
            events.push_back(m_queue[i]);
            // Ids are kept instead of a count, because trimQueue() may shift the front of the
            // queue while the answer is awaited.
            sentIds.insert(text(m_queue[i].toObject(), QStringLiteral("insert_id")));
        }
        JSONObject body;
        body[QStringLiteral("api_key")] = m_configuration.apiKey;
        body[QStringLiteral("client_upload_time")] = ISO8601::format(m_clock->now());
        body[QStringLiteral("events")] = std::move(events);
        const QByteArray payload = writeJSON(JSONValue(std::move(body)));

        QNetworkRequest request = networkRequest(*m_uploadUrl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(kRequestTimeoutMs);
        // A copy of the shared flag, since the worker may be destroyed while this coroutine is
        // suspended and its members can then not be read.
        const auto alive = m_alive;
        QNetworkReply* reply = guardRedirects(m_network->post(request, payload));
        // A reply that is already finished will not emit the signal again, and waiting for it
        // would hang.
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        if (!*alive)
            co_return;
        reply->deleteLater();
        // Cleared before handleAnswer(), which may start the next upload itself and would be
        // turned away otherwise.
        m_inFlight = false;
        const bool flushRequested = std::exchange(m_flushRequested, false);
        // A flush asked for meanwhile goes on after a settled batch. After a failure that is to be
        // retried it is left to the timer instead, so a failing endpoint is not called again at
        // once.
        if (handleAnswer(*reply, sentIds) && flushRequested)
            upload();
    }

    // True when the endpoint took or refused the batch for good.
    bool handleAnswer(QNetworkReply& reply, const QSet<QString>& sentIds)
    {
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            // No answer: the events wait, and nothing counts against the retries.
            qCWarning(lcAnalytics, "Analytics upload failed: %s", qUtf8Printable(reply.errorString()));
            scheduleFlush(m_configuration.flushIntervalMillis);
            return false;
        }
        const int code = status.toInt();
        if (code == 200) {
            m_failedAttempts = 0;
            removeSent(sentIds);
            qCDebug(lcAnalytics, "Analytics: sent %lld events", qint64(sentIds.size()));
            // A backlog still at the flush size is sent straight on; a smaller rest waits for the
            // interval.
            if (m_queue.size() >= m_configuration.flushQueueSize)
                upload();
            else if (!m_queue.isEmpty())
                scheduleFlush(m_configuration.flushIntervalMillis);
            return true;
        }
        const bool retryable = code == 408 || code == 429 || code >= 500;
        // With flushMaxRetries at 5, the first five 503 answers reschedule the batch and the sixth
        // drops it. The count starts afresh once a batch is sent or dropped.
        if (retryable && m_failedAttempts < m_configuration.flushMaxRetries) {
            ++m_failedAttempts;
            qCWarning(lcAnalytics, "Analytics upload answered %d; attempt %d of %d", code, m_failedAttempts,
                m_configuration.flushMaxRetries);
            scheduleFlush(m_configuration.flushIntervalMillis);
            return false;
        }
        m_failedAttempts = 0;
        // A refused batch is removed, as keeping it at the front of the queue would block
        // everything behind it.
        removeSent(sentIds);
        qCCritical(lcAnalytics, "Analytics upload answered %d: dropped %lld events", code, qint64(sentIds.size()));
        if (!m_queue.isEmpty())
            scheduleFlush(m_configuration.flushIntervalMillis);
        return true;
    }

    void removeSent(const QSet<QString>& sentIds)
    {
        // Matches by id, so events queued since the upload stay, and ones already trimmed away do
        // no harm.
        m_queue.removeIf([&](const JSONValue& event) {
            return sentIds.contains(text(event.toObject(), QStringLiteral("insert_id")));
        });
        scheduleSave();
    }

    // Writes are coalesced: a burst of events costs one write.
    void scheduleSave()
    {
        if (m_saveScheduled)
            return;
        m_saveScheduled = true;
        // The queued call runs after the current one returns, so it writes the state with all of
        // that call's changes in it.
        QMetaObject::invokeMethod(
            this, [this] { save(); }, Qt::QueuedConnection);
    }

    void save()
    {
        m_saveScheduled = false;
        JSONObject state;
        state[QStringLiteral("version")] = kStateVersion;
        state[QStringLiteral("device_id")] = m_deviceId;
        if (m_userId)
            state[QStringLiteral("user_id")] = *m_userId;
        state[QStringLiteral("session_id")] = m_sessionId;
        state[QStringLiteral("last_event_time")] = m_lastEventTime;
        state[QStringLiteral("last_event_id")] = m_lastEventId;
        if (m_storedAppVersion)
            state[QStringLiteral("app_version")] = *m_storedAppVersion;
        state[QStringLiteral("events")] = JSONArray(m_queue.begin(), m_queue.end());
        // If the state cannot be encoded, the previous file stays as it was.
        const std::optional<QByteArray> bytes = tryWriteJSON(JSONValue(std::move(state)));
        if (!bytes)
            return;
        const QString path = m_options.storagePath;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            qCWarning(lcAnalytics, "Cannot create the analytics queue folder");
            return;
        }
        // QSaveFile writes to a temporary file and replaces the old one on commit, so a crash
        // halfway leaves the last good queue. A failed write is just logged; each save holds the
        // whole state, so the next one makes up for it.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            qCWarning(lcAnalytics, "Cannot write the analytics queue: %s", qUtf8Printable(file.errorString()));
            return;
        }
        // The file holds the device id, the user id and the event properties, so it is limited to
        // its owner.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void load()
    {
        m_deviceId.clear();
        QFile file(m_options.storagePath);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                qCWarning(lcAnalytics, "Cannot read the analytics queue: %s", qUtf8Printable(file.errorString()));
            } else {
                const std::optional<JSONValue> root = parseJSON(file.readAll());
                if (!root || !root->isObject()) {
                    // A damaged queue is set aside, not overwritten, so it can be looked at.
                    file.close();
                    const QString aside = m_options.storagePath + QStringLiteral(".damaged");
                    // QFile::rename does not overwrite, so an older set-aside file has to go
                    // first; just the latest damaged one is kept.
                    QFile::remove(aside);
                    QFile::rename(m_options.storagePath, aside);
                    qCWarning(lcAnalytics, "The analytics queue was unreadable and was set aside");
                } else {
                    const JSONObject& state = root->toObject();
                    m_deviceId = text(state, QStringLiteral("device_id"));
                    if (const QString user = text(state, QStringLiteral("user_id")); !user.isEmpty())
                        m_userId = user;
                    // Session id and last event time are restored together, so a quick restart
                    // carries on the same session and a late one ends it at its true last event.
                    m_sessionId = integer(state, QStringLiteral("session_id"), -1);
                    m_lastEventTime = integer(state, QStringLiteral("last_event_time"), 0);
                    m_lastEventId = integer(state, QStringLiteral("last_event_id"), 0);
                    if (const QString version = text(state, QStringLiteral("app_version")); !version.isEmpty())
                        m_storedAppVersion = version;
                    if (const JSONValue* events = root->find(QStringLiteral("events")); events && events->isArray()) {
                        for (const JSONValue& event : events->toArray()) {
                            // Entries that are not objects or have no event type are skipped one
                            // by one, without giving up the rest.
                            if (event.isObject() && !text(event.toObject(), QStringLiteral("event_type")).isEmpty())
                                m_queue.append(event);
                        }
                    }
                    // The limit may be lower now than when the file was written.
                    trimQueue();
                }
            }
        }
        // Reached with no file, an unreadable one or a state without an id; each gives a new
        // device.
        if (m_deviceId.isEmpty())
            m_deviceId = newDeviceId();
    }

    AnalyticsClientConfiguration m_configuration;
    HttpAnalyticsClient::Options m_options;
    Clock* m_clock;
    std::optional<QUrl> m_uploadUrl;
    // Shared so that a suspended upload() can tell whether the worker is still usable after the
    // worker itself is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QNetworkAccessManager* m_network = nullptr;

    QList<JSONValue> m_queue;
    QString m_deviceId;
    std::optional<QString> m_userId;
    std::optional<QString> m_storedAppVersion;
    // -1 stands for no session; real ids are the millisecond time at which the session began.
    qint64 m_sessionId = -1;
    qint64 m_lastEventTime = 0;
    qint64 m_lastEventId = 0;
    JSONObject m_pendingIdentify;
    bool m_hasPendingIdentify = false;
    bool m_inFlight = false;
    // Remembers a flush asked for while a batch was in flight.
    bool m_flushRequested = false;
    bool m_saveScheduled = false;
    int m_failedAttempts = 0;
    std::optional<Clock::TimerId> m_flushTimer;
    std::optional<Clock::TimerId> m_identifyTimer;
};

// ---------------------------------------------------------------------------
// The caller's side

QUrl HttpAnalyticsClient::endpoint(const UserDefaults& defaults)
{
    // A non-empty user default wins over the environment variable, which wins over the built-in
    // address; empty values count as unset.
    if (const auto value = defaults.string(kEndpointKey); value && !value->isEmpty())
        return QUrl(*value);
    if (const QString fromEnv = qEnvironmentVariable(kEndpointEnv); !fromEnv.isEmpty())
        return QUrl(fromEnv);
    return QUrl(builtInApiBaseUrl() + QStringLiteral("/analytics/events"));
}

std::optional<QUrl> HttpAnalyticsClient::uploadUrl(const QUrl& endpoint)
{
    // The body carries the API key and user data, so an address that fails this check yields no
    // URL, and the worker then queues without sending.
    if (!mayCarrySecrets(endpoint))
        return std::nullopt;
    return endpoint;
}

HttpAnalyticsClient::HttpAnalyticsClient(AnalyticsClientConfiguration configuration)
    : HttpAnalyticsClient(std::move(configuration), Options())
{
}

HttpAnalyticsClient::HttpAnalyticsClient(AnalyticsClientConfiguration configuration, Options options)
{
    // Read before options is moved into the worker on the next line.
    const bool ownThread = options.ownThread;
    m_worker = new HttpAnalyticsWorker(std::move(configuration), std::move(options));
    m_host = std::make_unique<WorkerHost>(
        m_worker, ownThread, QStringLiteral("cv.analytics"), [worker = m_worker] { worker->start(); });
}

HttpAnalyticsClient::~HttpAnalyticsClient() = default;

void HttpAnalyticsClient::track(const QString& eventType, const std::optional<AnalyticsProperties>& properties)
{
    // Runs directly when the caller is on the worker's thread and is posted otherwise, which is
    // why the lambda copies its arguments: the caller's references may be gone by then.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, eventType, properties] { worker->track(eventType, properties); });
}

void HttpAnalyticsClient::identify(const AnalyticsIdentify& identify)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, identify] { worker->identify(identify); });
}

void HttpAnalyticsClient::setUserId(const std::optional<QString>& userId)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, userId] { worker->setUserId(userId); });
}

void HttpAnalyticsClient::reset()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->reset(); });
}

void HttpAnalyticsClient::close()
{
    // The atomic exchange lets one caller through, even if several threads close at the same time.
    if (m_closed.exchange(true))
        return;
    m_host->stop([worker = m_worker] { worker->shutDown(); }, 2000);
}

void HttpAnalyticsClient::flush()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->flushNow(); });
}

QCoro::Task<int> HttpAnalyticsClient::queuedCount()
{
    QFuture<int> count = resultOn<int>(m_worker, [worker = m_worker] { return worker->queuedCount(); });
    co_return co_await count;
}

QCoro::Task<QString> HttpAnalyticsClient::deviceId()
{
    QFuture<QString> id = resultOn<QString>(m_worker, [worker = m_worker] { return worker->deviceId(); });
    co_return co_await id;
}

} // namespace corvane

#include "HttpAnalyticsClient.moc"
