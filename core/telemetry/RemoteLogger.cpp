#include "core/telemetry/RemoteLogger.h"

#include "core/account/KeychainHelper.h"
#include "core/async/Clock.h"
#include "core/async/WorkerHost.h"
#include "core/json/JsonReader.h"
#include "core/net/HttpCall.h"
#include "core/net/ServiceAddress.h"
#include "core/telemetry/ISO8601.h"
#include "core/util/TextValues.h"
#include "platform/Platform.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSemaphore>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimeZone>
#include <QUuid>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <array>
#include <vector>

namespace corvane {

// The logger's own operational messages always go under this subsystem,
// whatever bundle the process runs in.
Q_LOGGING_CATEGORY(lcRemoteLogger, "io.velbor.corvane.RemoteLogger")

namespace {

constexpr int kMaxBufferSize = 10;
constexpr int kMaxBufferCapacity = 500;
constexpr int kMaxRecentLogs = 50;
constexpr qint64 kDelayedFlushMs = 1000;
constexpr qint64 kPeriodicFlushMs = 300 * 1000;
constexpr qint64 kUnreachableRetryWindowMs = 1800 * 1000;
constexpr qint64 kMaxRejectedAttempts = 2;
constexpr int kUploadTimeoutMs = 60 * 1000;

const QString kDeviceIdKey = QStringLiteral("remote_logger_device_id");
const QString kUserIdKey = QStringLiteral("remote_logger_user_id");
const QString kLoggerUserEmailKey = QStringLiteral("remote_logger_user_email");
const QString kTokenKey = QStringLiteral("axiom_api_token");
const QString kIngestUrlKey = QStringLiteral("axiom_ingest_url");
const QString kDatasetKey = QStringLiteral("axiom_dataset");
const char* const kTokenEnv = "CORVANE_AXIOM_API_TOKEN";
const char* const kIngestUrlEnv = "CORVANE_AXIOM_INGEST_URL";
const char* const kDatasetEnv = "CORVANE_AXIOM_DATASET";
const QString kHelperProcess = QStringLiteral("mcp");

// A setting from the defaults, else the environment; empty counts as unset.
std::optional<QString> setting(const UserDefaults& defaults, const QString& key, const char* env)
{
    if (const auto value = defaults.string(key); value && !value->isEmpty())
        return value;
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    return std::nullopt;
}

const QString& defaultSourceProcess()
{
    static const QString value = [] {
        const QString id = Bundle::main().identifier().value_or(QString());
        if (id.endsWith(QStringLiteral(".keyboard")))
            return QStringLiteral("keyboard");
        if (id.contains(QStringLiteral("WidgetExtension")))
            return QStringLiteral("widget");
        return QStringLiteral("app");
    }();
    return value;
}

const QString& osPrettyName()
{
    static const QString value = QSysInfo::prettyProductName();
    return value;
}

const QString& timeZoneId()
{
    static const QString value = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return value;
}

QString readOrCreateDeviceId(UserDefaults& defaults)
{
    if (const auto stored = defaults.string(kDeviceIdKey); stored && !stored->isEmpty())
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    defaults.setString(kDeviceIdKey, id);
    return id;
}

// Text of a body for the log, as long as it is valid UTF-8.
QString bodyText(const QByteArray& body) { return decodeUtf8(body).value_or(QStringLiteral("no body")); }

} // namespace

// ---------------------------------------------------------------------------
// Acknowledgement

AxiomIngestResult AxiomIngestResult::decode(const QByteArray& json)
{
    const JsonReader root = JsonReader::parse(json);
    AxiomIngestResult result;
    result.ingested = root.at(QStringLiteral("ingested")).toInt64();
    result.failed = root.at(QStringLiteral("failed")).toInt64();
    if (const auto failures = root.optionalAt(QStringLiteral("failures"))) {
        result.failures = failures->map([](const JsonReader& item) {
            return Failure { item.at(QStringLiteral("error")).toString(),
                item.optionalString(QStringLiteral("timestamp")) };
        });
    }
    return result;
}

void AxiomIngestResult::validate(qint64 expected) const
{
    if (ingested != expected || failed != 0 || !failures.isEmpty())
        throw AxiomIngestError(ingested, expected, failed);
}

AxiomIngestError::AxiomIngestError(qint64 ingested, qint64 expected, qint64 failed)
    : m_ingested(ingested)
    , m_expected(expected)
    , m_failed(failed)
    , m_what(QStringLiteral("incomplete(ingested: %1, expected: %2, failed: %3)")
                 .arg(ingested)
                 .arg(expected)
                 .arg(failed)
                 .toUtf8())
{
}

// ---------------------------------------------------------------------------
// Plain values

QString RemoteLogger::FlushFailure::text() const
{
    return kind == Kind::unreachable ? QStringLiteral("unreachable")
                                     : QStringLiteral("rejected(statusCode: %1)").arg(statusCode);
}

QString RemoteLogger::toRaw(Level level) { return corvane::toRaw(level); }

QString RemoteLogger::toRaw(Category category) { return corvane::toRaw(category); }

const QSet<QString>& RemoteLogger::metaKeyAllowList()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set;
        for (const char* key : { "error_type", "error_reason", "http_status", "url_error_code", "code", "attempt",
                 "duration_ms", "event", "app_active", "mode", "is_recording", "cpu_total_percent", "cpu_top_is_main",
                 "cpu_top_thread_percent", "cpu_top3_names", "cpu_threshold_percent", "visible_windows", "resident_mb",
                 "thermal_state", "low_power", "wakeups_per_sec", "diag_kind", "hot_stack", "share_pickers",
                 "rec_codec", "rec_sample_rate", "rec_channels", "editor_webviews_live", "editor_webviews_leased",
                 "editor_webviews_warming", "detection_id", "trigger", "result", "listener_mode",
                 "microphone_process_count", "bundle_id", "event_name", "overlay_kind", "auto_record", "is_visible",
                 "is_on_active_space", "alpha_value", "presentation_confirmed" })
            set.insert(QString::fromLatin1(key));
        return set;
    }();
    return keys;
}

QJsonObject RemoteLogger::encode(const LogEntry& entry, const QString& sourceProcess)
{
    QJsonObject record {
        { QStringLiteral("_time"), ISO8601::format(entry.timestamp) },
        { QStringLiteral("level"), corvane::toRaw(entry.level) },
        { QStringLiteral("category"), corvane::toRaw(entry.category) },
        { QStringLiteral("message"), entry.message },
        { QStringLiteral("device_id"), entry.deviceId },
        { QStringLiteral("app_version"), entry.appVersion },
        { QStringLiteral("os_version"), entry.osVersion },
        { QStringLiteral("timezone"), timeZoneId() },
        { QStringLiteral("platform"), QString::fromLatin1(platform::kName) },
        { QStringLiteral("process"), sourceProcess },
    };
    if (entry.userId)
        record.insert(QStringLiteral("user_id"), *entry.userId);
    if (entry.userEmail)
        record.insert(QStringLiteral("user_email"), *entry.userEmail);
    QJsonObject meta;
    QJsonObject other;
    for (auto it = entry.metadata.begin(); it != entry.metadata.end(); ++it)
        (metaKeyAllowList().contains(it.key()) ? meta : other).insert(it.key(), it.value());
    if (!meta.isEmpty())
        record.insert(QStringLiteral("meta"), meta);
    if (!other.isEmpty())
        record.insert(
            QStringLiteral("meta_json"), QString::fromUtf8(QJsonDocument(other).toJson(QJsonDocument::Compact)));
    return record;
}

// ---------------------------------------------------------------------------
// Settings and identity

RemoteLogger::Endpoint RemoteLogger::Endpoint::fromSettings(const UserDefaults& defaults)
{
    return { QUrl(setting(defaults, kIngestUrlKey, kIngestUrlEnv).value_or(QStringLiteral("https://api.axiom.co"))),
        setting(defaults, kDatasetKey, kDatasetEnv).value_or(QStringLiteral("corvane-logs")) };
}

std::optional<QUrl> RemoteLogger::Endpoint::ingestUrl() const
{
    if (dataset.isEmpty() || !mayCarrySecrets(baseUrl))
        return std::nullopt;
    QUrl url = baseUrl;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    path += QStringLiteral("/v1/datasets/") + QString::fromLatin1(QUrl::toPercentEncoding(dataset))
        + QStringLiteral("/ingest");
    url.setPath(path, QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

namespace {

constexpr qint64 kTokenCacheMs = 60 * 1000;

// Read straight from the store: the keychain helper reports its failures
// through this logger, which would loop here.
std::optional<QString> keychainToken(const QString& service)
{
    const KeychainStore::ReadResult result = KeychainHelper::store()->read(service, kTokenKey);
    if (result.status != KeychainStatus::ok || result.data.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(result.data);
}

// A token the user put into the settings file goes into the keychain; the
// clear-text copy is removed only once the keychain gives it back.
void moveTokenToKeychain(UserDefaults& defaults, const QString& service)
{
    const std::optional<QString> legacy = defaults.string(kTokenKey);
    if (!legacy || legacy->isEmpty())
        return;
    if (KeychainHelper::store()->write(service, kTokenKey, legacy->toUtf8()) != KeychainStatus::ok
        || keychainToken(service) != legacy) {
        qCWarning(lcRemoteLogger, "The ingest token stays in the settings file: the keychain did not take it");
        return;
    }
    defaults.remove(kTokenKey);
    qCInfo(lcRemoteLogger, "The ingest token was moved from the settings file into the keychain");
}

} // namespace

std::optional<QString> RemoteLogger::ingestToken(
    const UserDefaults& defaults, const std::optional<QString>& keychainService)
{
    if (auto fromKeychain = keychainToken(keychainService.value_or(KeychainHelper::serviceName())))
        return fromKeychain;
    const QString fromEnv = qEnvironmentVariable(kTokenEnv);
    if (!fromEnv.isEmpty())
        return fromEnv;
    if (const auto value = defaults.string(kTokenKey); value && !value->isEmpty())
        return value;
    return std::nullopt;
}

QString RemoteLogger::userIdentifier(const QString& email)
{
    const QByteArray digest = QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(4).toHex());
}

void RemoteLogger::setUserEmail(const std::optional<QString>& email)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (email) {
        defaults.setString(kLoggerUserEmailKey, *email);
        defaults.setString(kUserIdKey, userIdentifier(*email));
    } else {
        defaults.remove(kLoggerUserEmailKey);
        defaults.remove(kUserIdKey);
    }
}

// ---------------------------------------------------------------------------
// State shared between the caller's side and the worker; constant after
// construction, so any thread may read it.

struct RemoteLogger::Shared {
    UserDefaults* identityDefaults = nullptr;
    std::unique_ptr<UserDefaults> ownedDefaults;
    Bundle bundle;
    QString appVersion;
    QString sourceProcess;
    QString deviceId;
    Endpoint endpoint;
    TokenProvider tokenProvider;
    Clock* clock = nullptr;
    // The default token lives in the keychain: it is moved there at start and
    // read again at most once a minute.
    bool defaultToken = false;
    QString keychainService;
    mutable QMutex tokenLock;
    mutable std::optional<QString> cachedToken;
    mutable std::optional<qint64> cachedAtMs;

    std::optional<QString> token() const
    {
        std::optional<QString> value;
        if (defaultToken) {
            QMutexLocker lock(&tokenLock);
            const qint64 now = Clock::system().monotonicMs();
            if (!cachedAtMs || now - *cachedAtMs >= kTokenCacheMs) {
                cachedToken = tokenProvider();
                cachedAtMs = now;
            }
            value = cachedToken;
        } else {
            value = tokenProvider();
        }
        if (value && value->isEmpty())
            return std::nullopt;
        return value;
    }
    std::optional<QUrl> ingestUrl() const { return token() ? endpoint.ingestUrl() : std::nullopt; }
};

// ---------------------------------------------------------------------------
// The worker: owns the buffers, timers and network manager, and lives on the
// logger's thread. Everything below runs there, one thing at a time.

// A pending or running flush, so a later one can replace it and
// `flushPending` can wait for it.
class RemoteLoggerFlushTask : public QObject {
    Q_OBJECT
public:
    std::optional<Clock::TimerId> timer;
    bool started = false;
    bool done = false;
Q_SIGNALS:
    void finished();
};

class RemoteLoggerWorker : public QObject {
    Q_OBJECT
public:
    using LogEntry = RemoteLogger::LogEntry;
    using FlushFailure = RemoteLogger::FlushFailure;

    explicit RemoteLoggerWorker(std::shared_ptr<const RemoteLogger::Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    ~RemoteLoggerWorker() override
    {
        *m_alive = false;
        if (m_periodicTimer)
            m_shared->clock->cancel(*m_periodicTimer);
        if (m_flushTask && m_flushTask->timer)
            m_shared->clock->cancel(*m_flushTask->timer);
        // Abort what is in flight; the suspended sends see `m_alive` and stop.
        if (m_network) {
            const auto replies = m_network->findChildren<QNetworkReply*>();
            for (QNetworkReply* reply : replies)
                reply->abort();
        }
    }

    void start()
    {
        m_network = new QNetworkAccessManager(this);
        if (m_shared->defaultToken)
            moveTokenToKeychain(*m_shared->identityDefaults, m_shared->keychainService);
        const bool enabled = m_shared->token().has_value();
        qCInfo(lcRemoteLogger, "RemoteLogger initialized, device: %s, enabled: %s", qUtf8Printable(m_shared->deviceId),
            qUtf8Printable(boolText(enabled)));
        if (enabled && !m_shared->endpoint.ingestUrl())
            qCWarning(lcRemoteLogger, "The ingest address is not https (or http to this machine); records stay local");
        // Without a token at construction there is no periodic flush for the
        // life of the logger.
        if (enabled)
            schedulePeriodicFlush();
    }

    void append(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& metadata)
    {
        const UserDefaults& defaults = *m_shared->identityDefaults;
        const bool helper = m_shared->sourceProcess == kHelperProcess;
        LogEntry entry;
        entry.timestamp = m_shared->clock->now();
        entry.level = level;
        entry.category = category;
        entry.message = message;
        entry.deviceId = m_shared->deviceId;
        entry.userId = defaults.string(kUserIdKey);
        entry.userEmail = helper ? std::nullopt : defaults.string(kLoggerUserEmailKey);
        entry.appVersion = m_shared->appVersion;
        entry.osVersion = osPrettyName();
        entry.metadata = metadata;

        m_recent.append(entry);
        while (m_recent.size() > kMaxRecentLogs)
            m_recent.removeFirst();

        if (!m_shared->token())
            return;
        m_buffer.append(entry);
        while (m_buffer.size() > kMaxBufferCapacity)
            m_buffer.removeFirst();

        if (level == RemoteLogger::Level::warning || level == RemoteLogger::Level::error)
            replaceFlushTask(0);
        else if (m_buffer.size() >= kMaxBufferSize || helper)
            scheduleFlush();
    }

    QList<LogEntry> recentEntries() const { return m_recent; }
    int bufferedCount() const { return int(m_buffer.size()); }

    void scheduleFlush() { replaceFlushTask(kDelayedFlushMs); }

    QCoro::Task<> flushPending()
    {
        const auto alive = m_alive;
        // Besides the scheduled flush, wait for the replaced ones still
        // sending what they took: a process that ends right after this must
        // not cut those sends off.
        std::vector<std::shared_ptr<RemoteLoggerFlushTask>> tasks = m_runningFlushTasks;
        if (m_flushTask && std::find(tasks.begin(), tasks.end(), m_flushTask) == tasks.end())
            tasks.push_back(m_flushTask);
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            RemoteLoggerFlushTask* task = tasks[i].get();
            if (task->done)
                continue;
            co_await qCoro(task, &RemoteLoggerFlushTask::finished);
            if (!*alive)
                co_return;
        }
        co_await flush();
    }

    QCoro::Task<> flush()
    {
        if (m_buffer.isEmpty())
            co_return;
        const std::optional<QString> token = m_shared->token();
        const std::optional<QUrl> url = token ? m_shared->endpoint.ingestUrl() : std::nullopt;
        if (!token || !url)
            co_return;

        // Plain statements around the suspension point: GCC 12 mishandles
        // some temporaries that live across a co_await.
        QList<LogEntry> batch;
        batch.swap(m_buffer);
        QJsonArray records;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            ++batch[i].flushAttempts;
            records.append(RemoteLogger::encode(batch[i], m_shared->sourceProcess));
        }
        QNetworkRequest request = networkRequest(*url);
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(kUploadTimeoutMs);

        const QByteArray body = QJsonDocument(records).toJson(QJsonDocument::Compact);
        const auto alive = m_alive;
        QNetworkReply* reply = guardRedirects(m_network->post(request, body));
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        if (!*alive)
            co_return;
        reply->deleteLater();
        checkIngestAcknowledgement(*reply, batch);
    }

    void requeueFailedEntries(const QList<LogEntry>& entries, const FlushFailure& failure)
    {
        const QDateTime now = m_shared->clock->now();
        QList<LogEntry> kept;
        for (const LogEntry& entry : entries) {
            const bool keep = failure.kind == FlushFailure::Kind::unreachable
                ? entry.timestamp.msecsTo(now) < kUnreachableRetryWindowMs
                : entry.flushAttempts < kMaxRejectedAttempts;
            if (keep)
                kept.append(entry);
        }
        if (kept.size() < entries.size())
            qCCritical(lcRemoteLogger, "Dropped %lld log entries (%s)", qint64(entries.size() - kept.size()),
                qUtf8Printable(failure.text()));
        if (kept.isEmpty())
            return;
        m_buffer = kept + m_buffer;
        if (m_buffer.size() > kMaxBufferCapacity)
            m_buffer.remove(0, m_buffer.size() - kMaxBufferCapacity);
    }

private:
    void checkIngestAcknowledgement(QNetworkReply& reply, const QList<LogEntry>& batch)
    {
        const QNetworkReply::NetworkError error = reply.error();
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Errors below 200 are the connection's own (refused, timed out,
        // cancelled, proxy); an HTTP status that came with them is not an answer.
        const bool transportFailure = error != QNetworkReply::NoError && (int(error) < 200 || !status.isValid());
        if (transportFailure) {
            qCCritical(lcRemoteLogger, "Failed to send logs: %s", qUtf8Printable(reply.errorString()));
            requeueFailedEntries(batch, FlushFailure::unreachable());
            return;
        }
        if (!status.isValid())
            return; // not an HTTP answer: the batch is dropped
        const int statusCode = status.toInt();
        const QByteArray body = reply.readAll();
        if (statusCode != 200) {
            qCCritical(lcRemoteLogger, "Axiom returned %d: %s", statusCode, qUtf8Printable(bodyText(body)));
            requeueFailedEntries(batch, FlushFailure::rejected(statusCode));
            return;
        }
        AxiomIngestResult result;
        try {
            result = AxiomIngestResult::decode(body);
        } catch (const DecodingError&) {
            qCCritical(lcRemoteLogger, "Axiom returned an invalid ingest acknowledgement");
            requeueFailedEntries(batch, FlushFailure::rejected(200));
            return;
        }
        try {
            result.validate(batch.size());
        } catch (const AxiomIngestError& incomplete) {
            qCCritical(lcRemoteLogger, "Axiom ingest incomplete: accepted %lld, failed %lld, expected %lld",
                incomplete.ingested(), incomplete.failed(), incomplete.expected());
            // A partly accepted batch is not resent: that would duplicate records.
            if (incomplete.ingested() == 0)
                requeueFailedEntries(batch, FlushFailure::rejected(200));
            return;
        }
        qCInfo(lcRemoteLogger, "Axiom: Flushed %lld logs", qint64(batch.size()));
    }

    // Replaces the pending flush by one that runs after `delayMs`. A delayed
    // flush that is replaced before its time runs at once rather than never.
    void replaceFlushTask(qint64 delayMs)
    {
        if (m_flushTask && m_flushTask->timer) {
            m_shared->clock->cancel(*m_flushTask->timer);
            m_flushTask->timer.reset();
            runFlushTask(m_flushTask);
        }
        auto task = std::make_shared<RemoteLoggerFlushTask>();
        m_flushTask = task;
        if (delayMs <= 0) {
            runFlushTask(task);
            return;
        }
        task->timer = m_shared->clock->schedule(delayMs, this, [this, task] {
            task->timer.reset();
            runFlushTask(task);
        });
    }

    QCoro::Task<> runFlushTask(std::shared_ptr<RemoteLoggerFlushTask> task)
    {
        if (task->started)
            co_return;
        task->started = true;
        m_runningFlushTasks.push_back(task);
        const auto alive = m_alive;
        co_await flush();
        if (*alive)
            std::erase(m_runningFlushTasks, task);
        task->done = true;
        Q_EMIT task->finished();
    }

    void schedulePeriodicFlush()
    {
        m_periodicTimer = m_shared->clock->schedule(kPeriodicFlushMs, this, [this] {
            m_periodicTimer.reset();
            if (!m_buffer.isEmpty())
                flush();
            schedulePeriodicFlush();
        });
    }

    std::shared_ptr<const RemoteLogger::Shared> m_shared;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QNetworkAccessManager* m_network = nullptr;
    QList<LogEntry> m_buffer;
    QList<LogEntry> m_recent;
    std::shared_ptr<RemoteLoggerFlushTask> m_flushTask;
    // Flush tasks that have started and not ended, replaced ones included.
    std::vector<std::shared_ptr<RemoteLoggerFlushTask>> m_runningFlushTasks;
    std::optional<Clock::TimerId> m_periodicTimer;
};

namespace {

enum class FlushKind { now, afterPending };

// The body of a flush started from another thread; plain parameters only,
// since the frame outlives the call that starts it.
QCoro::Task<> flushOnWorker(RemoteLoggerWorker* worker, FlushKind kind, std::function<void()> done)
{
    if (kind == FlushKind::afterPending)
        co_await worker->flushPending();
    else
        co_await worker->flush();
    done();
}

QFuture<void> startFlush(RemoteLoggerWorker* worker, FlushKind kind, std::function<void()> alsoWhenDone = {})
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        worker,
        [worker, kind, promise, alsoWhenDone] {
            flushOnWorker(worker, kind, [promise, alsoWhenDone] {
                promise->finish();
                if (alsoWhenDone)
                    alsoWhenDone();
            });
        },
        Qt::QueuedConnection);
    return future;
}

} // namespace

// ---------------------------------------------------------------------------
// The caller's side

RemoteLogger::RemoteLogger(
    UserDefaults& identityDefaults, Bundle configurationBundle, std::optional<QString> sourceProcess)
    : RemoteLogger(identityDefaults, std::move(configurationBundle), std::move(sourceProcess), Options())
{
}

RemoteLogger::RemoteLogger(
    UserDefaults& identityDefaults, Bundle configurationBundle, std::optional<QString> sourceProcess, Options options)
{
    auto shared = std::make_shared<Shared>();
    shared->identityDefaults = &identityDefaults;
    shared->bundle = std::move(configurationBundle);
    shared->appVersion = shared->bundle.versionText();
    shared->sourceProcess = sourceProcess.value_or(defaultSourceProcess());
    shared->deviceId = readOrCreateDeviceId(identityDefaults);
    shared->endpoint = options.endpoint.value_or(Endpoint::fromSettings(identityDefaults));
    // The keychain of the bundle whose defaults hold the identity: the
    // helper executable uses the application's.
    shared->keychainService = shared->bundle.identifier() && shared->bundle.identifier() != Bundle::main().identifier()
        ? *shared->bundle.identifier() + QStringLiteral(".api")
        : KeychainHelper::serviceName();
    shared->defaultToken = !options.tokenProvider;
    shared->tokenProvider = options.tokenProvider
        ? std::move(options.tokenProvider)
        : TokenProvider([defaults = &identityDefaults, service = shared->keychainService] {
              return ingestToken(*defaults, service);
          });
    shared->clock = options.clock ? options.clock : &Clock::system();
    m_shared = shared;

    m_worker = new RemoteLoggerWorker(shared);
    m_host = std::make_unique<WorkerHost>(
        m_worker, options.ownThread, QStringLiteral("cv.remote-logger"), [worker = m_worker] { worker->start(); });
}

RemoteLogger::~RemoteLogger() = default;

RemoteLogger& RemoteLogger::shared()
{
    // Never destroyed: records may be logged until the very end of the
    // process. Its thread is stopped when the application object goes away.
    static RemoteLogger* logger = [] {
        auto* created = new RemoteLogger(UserDefaults::standard(), Bundle::main());
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] {
                QThread* thread = RemoteLogger::shared().m_host->thread();
                thread->quit();
                thread->wait(2000);
            });
        }
        return created;
    }();
    return *logger;
}

std::unique_ptr<RemoteLogger> RemoteLogger::makeForHelperProcess(const Bundle& hostBundle)
{
    return makeForHelperProcess(hostBundle, Options());
}

std::unique_ptr<RemoteLogger> RemoteLogger::makeForHelperProcess(const Bundle& hostBundle, Options options)
{
    const std::optional<QString> id = hostBundle.identifier();
    if (!id || (*id != u"io.velbor.lumenscribe" && *id != u"io.velbor.lumenscribe.debug"))
        return nullptr;
    // The application's own defaults domain.
    UserDefaults* defaults = nullptr;
    std::unique_ptr<UserDefaults> owned;
    if (Bundle::main().identifier() == id) {
        defaults = &UserDefaults::standard();
    } else {
        const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (configHome.isEmpty())
            return nullptr;
        owned = std::make_unique<UserDefaults>(configHome + u'/' + *id + QStringLiteral("/defaults.json"));
        defaults = owned.get();
    }
    auto logger = std::make_unique<RemoteLogger>(*defaults, hostBundle, kHelperProcess, std::move(options));
    logger->m_shared->ownedDefaults = std::move(owned);
    return logger;
}

void RemoteLogger::log(const QString& message, Level level, Category category, const Metadata& metadata)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, message, level, category, metadata] { worker->append(message, level, category, metadata); },
        Qt::QueuedConnection);
}

void RemoteLogger::warning(const QString& message, Category category, const Metadata& metadata)
{
    log(message, Level::warning, category, metadata);
}

void RemoteLogger::error(const QString& message, Category category, const Metadata& metadata)
{
    log(message, Level::error, category, metadata);
}

QCoro::Task<> RemoteLogger::append(QString message, Level level, Category category, Metadata metadata)
{
    QFuture<void> done = resultOn<void>(
        m_worker, [=, worker = m_worker] { worker->append(message, level, category, metadata); }, Qt::QueuedConnection);
    co_await done;
}

QCoro::Task<> RemoteLogger::appendDebug(QString message, Category category, Metadata metadata)
{
    return append(std::move(message), Level::debug, category, std::move(metadata));
}

QCoro::Task<> RemoteLogger::appendInfo(QString message, Category category, Metadata metadata)
{
    return append(std::move(message), Level::info, category, std::move(metadata));
}

QCoro::Task<> RemoteLogger::appendWarning(QString message, Category category, Metadata metadata)
{
    return append(std::move(message), Level::warning, category, std::move(metadata));
}

QCoro::Task<> RemoteLogger::appendError(QString message, Category category, Metadata metadata)
{
    return append(std::move(message), Level::error, category, std::move(metadata));
}

QCoro::Task<QList<RemoteLogger::LogEntry>> RemoteLogger::recentEntries()
{
    QFuture<QList<LogEntry>> entries = resultOn<QList<LogEntry>>(
        m_worker, [worker = m_worker] { return worker->recentEntries(); }, Qt::QueuedConnection);
    co_return co_await entries;
}

QCoro::Task<int> RemoteLogger::bufferedCount()
{
    QFuture<int> count = resultOn<int>(
        m_worker, [worker = m_worker] { return worker->bufferedCount(); }, Qt::QueuedConnection);
    co_return co_await count;
}

QCoro::Task<> RemoteLogger::flush()
{
    QFuture<void> done = startFlush(m_worker, FlushKind::now);
    co_await done;
}

QCoro::Task<> RemoteLogger::flushPending()
{
    QFuture<void> done = startFlush(m_worker, FlushKind::afterPending);
    co_await done;
}

void RemoteLogger::flushBlocking(double timeoutSeconds)
{
    auto done = std::make_shared<QSemaphore>();
    startFlush(m_worker, FlushKind::now, [done] { done->release(); });
    // Waiting on the logger's own thread could never end early; the flush
    // then simply runs after the caller returns.
    if (QThread::currentThread() == m_worker->thread())
        return;
    done->tryAcquire(1, int(std::clamp(timeoutSeconds * 1000.0, 0.0, double(std::numeric_limits<int>::max()))));
}

std::optional<QUrl> RemoteLogger::ingestURL() const { return m_shared->ingestUrl(); }

bool RemoteLogger::isEnabled() const { return m_shared->token().has_value(); }

QString RemoteLogger::deviceId() const { return m_shared->deviceId; }

QString RemoteLogger::appVersion() const { return m_shared->appVersion; }

QString RemoteLogger::sourceProcess() const { return m_shared->sourceProcess; }

} // namespace corvane

#include "RemoteLogger.moc"
