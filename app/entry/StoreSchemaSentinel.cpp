/*
 * Watches the open store's schema while the app runs and reports when it no longer matches the
 * state found at the start. The public class holds no watch state: each call is passed to a
 * SentinelWorker on its own thread or the caller's, depending on the options. The worker takes a
 * baseline snapshot in beginWatching, and timer, wake, activation and direct calls all end in its
 * check(), which compares a new snapshot with that baseline. A report goes out when the verdict
 * changes and, more rarely, while a bad one lasts. Checks before start() do nothing, as there is
 * no baseline yet.
 */
#include "app/entry/StoreSchemaSentinel.h"

#include "core/async/Clock.h"
#include "core/async/WorkerHost.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace corvane {

namespace {

// The first two values are milliseconds for Clock::schedule, the other two seconds for secsTo: a
// check every ten minutes, and a lasting problem reported again after thirty.
constexpr qint64 kPeriodMs = 600 * 1000;
constexpr qint64 kWakeDelayMs = 5 * 1000;
constexpr qint64 kActivationSpacingSeconds = 60;
constexpr qint64 kPersistentReportSeconds = 1800;

// if constexpr is needed because QString::number has no overload for a QString; the branch that
// does not fit T is never compiled.
template <typename T> QString textOrNil(const std::optional<T>& value)
{
    if (!value)
        return QStringLiteral("nil");
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else
        return QString::number(*value);
}

// "absent" keeps a missing file apart from an empty one, which gives "0".
QString fileBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? QString::number(info.size()) : QStringLiteral("absent");
}

} // namespace

// Holds the whole state of the watch without a lock: the sentinel reaches it only through
// invokeMethod, so its members are used on the worker's thread alone.
class SentinelWorker : public QObject {
public:
    SentinelWorker(Clock& clock, StoreSchemaSentinel::ReportHandler report)
        : m_clock(clock)
        , m_report(std::move(report))
        , m_launchedAt(clock.now())
    {
    }

    void beginWatching(const QString& path, bool monitor)
    {
        // Starting again with the same path changes nothing. A new baseline would accept a schema
        // that has changed in the meantime as the healthy one.
        if (path == m_storePath)
            return;
        m_storePath = path;
        m_baseline = StoreSchemaProbe::snapshot(path);
        // A new watch counts as healthy, so a good first check stays silent and a bad one is
        // reported as a transition.
        m_lastVerdict = StoreSchemaProbe::Verdict::healthy;
        m_lastUnhealthyReportAt.reset();
        m_unhealthyChecks = 0;
        // The timer re-arms itself, so a second start for another path must not begin a second
        // chain. The running one picks up the new path, as check() reads m_storePath each time.
        if (monitor && !m_monitoring) {
            m_monitoring = true;
            scheduleTimer();
        }
    }

    void wake()
    {
        m_lastWakeAt = m_clock.now();
        // The wake time is noted at once but the check runs five seconds later, so a report from
        // it shows about 5 in seconds_since_wake.
        m_clock.schedule(kWakeDelayMs, this, [this] { check(QStringLiteral("wake")); });
    }

    void activation()
    {
        const QDateTime now = m_clock.now();
        // A skipped activation does not move the stored time. With activations at 0, 50 and 70 s,
        // the one at 50 is dropped and the one at 70 is checked.
        if (m_lastActivationCheckAt && m_lastActivationCheckAt->secsTo(now) < kActivationSpacingSeconds)
            return;
        m_lastActivationCheckAt = now;
        check(QStringLiteral("activation"));
    }

    void check(const QString& trigger)
    {
        if (m_storePath.isEmpty() || !m_baseline)
            return;
        const StoreSchemaProbe::Snapshot current = StoreSchemaProbe::snapshot(m_storePath);
        const StoreSchemaProbe::Verdict verdict = StoreSchemaProbe::verdict(*m_baseline, current);
        const QDateTime now = m_clock.now();
        // Compares with the last reported verdict, so going from one unhealthy verdict to another
        // counts as a change too.
        const bool persistent = verdict == m_lastVerdict;
        const bool healthy = verdict == StoreSchemaProbe::Verdict::healthy;
        // Counted before the decision to report, so silent checks are included and a report tells
        // how many bad ones came in a row.
        m_unhealthyChecks = healthy ? 0 : m_unhealthyChecks + 1;

        bool report = !persistent;
        // With bad checks at 0, 600, 1200 and 1800 s, the first is reported as a transition, the
        // next two are silent, and the last is reported as persistent with unhealthy_checks 4. A
        // lasting healthy verdict is never repeated.
        if (!healthy && persistent)
            report = m_lastUnhealthyReportAt && m_lastUnhealthyReportAt->secsTo(now) >= kPersistentReportSeconds;
        if (!report)
            return;

        // Returning early above loses nothing: without a report the verdict equals m_lastVerdict
        // already.
        m_lastVerdict = verdict;
        m_lastUnhealthyReportAt = healthy ? std::nullopt : std::optional<QDateTime>(now);
        QMap<QString, QString> metadata {
            { QStringLiteral("verdict"), toRaw(verdict) },
            { QStringLiteral("trigger"), trigger },
            { QStringLiteral("missing_tables"), current.missingTables.join(u',') },
            { QStringLiteral("schema_version_baseline"), textOrNil(m_baseline->schemaVersion) },
            { QStringLiteral("schema_version_now"), textOrNil(current.schemaVersion) },
            { QStringLiteral("inode_baseline"), textOrNil(m_baseline->inode) },
            { QStringLiteral("inode_now"), textOrNil(current.inode) },
            { QStringLiteral("open_error"), textOrNil(current.openError) },
            { QStringLiteral("seconds_since_launch"), QString::number(m_launchedAt.secsTo(now)) },
            { QStringLiteral("seconds_since_wake"),
                m_lastWakeAt ? QString::number(m_lastWakeAt->secsTo(now)) : QStringLiteral("no_wake_this_session") },
            { QStringLiteral("store_bytes"), fileBytes(m_storePath) },
            { QStringLiteral("wal_bytes"), fileBytes(m_storePath + QStringLiteral("-wal")) },
            { QStringLiteral("report_kind"),
                !healthy && persistent ? QStringLiteral("persistent") : QStringLiteral("transition") },
            { QStringLiteral("unhealthy_checks"), QString::number(m_unhealthyChecks) },
            { QStringLiteral("sqlite_result_code"), textOrNil(current.sqliteResultCode) },
            { QStringLiteral("sqlite_system_errno"), textOrNil(current.sqliteSystemError) },
            { QStringLiteral("file_error_domain"), current.fileErrorDomain.value_or(QStringLiteral("none")) },
            { QStringLiteral("file_error_code"), textOrNil(current.fileErrorCode) },
            { QStringLiteral("file_posix_errno"), textOrNil(current.filePOSIXErrorCode) },
        };
        const QString folder = QFileInfo(m_storePath).absolutePath();
        struct stat info { };
        const int statResult = ::stat(QFile::encodeName(folder).constData(), &info);
        // Saved at once, since later calls may change errno; it has a meaning only when stat
        // failed.
        const int statError = errno;
        if (statResult == 0) {
            metadata.insert(QStringLiteral("parent_inode"), QString::number(quint64(info.st_ino)));
            metadata.insert(QStringLiteral("parent_attributes"), QStringLiteral("readable"));
        } else {
            metadata.insert(QStringLiteral("parent_attributes"), QStringLiteral("unreadable"));
            metadata.insert(QStringLiteral("parent_error_domain"), StoreSchemaProbe::posixErrorDomain());
            metadata.insert(QStringLiteral("parent_error_code"), QString::number(statError));
        }
        // Runs the handler directly on the worker's thread, so a slow handler holds up the checks
        // that follow.
        m_report({ verdict, metadata });
    }

private:
    // Arms the next check only after the current one is done, so timer checks never pile up.
    void scheduleTimer()
    {
        m_clock.schedule(kPeriodMs, this, [this] {
            check(QStringLiteral("timer"));
            scheduleTimer();
        });
    }

    Clock& m_clock;
    StoreSchemaSentinel::ReportHandler m_report;
    // Taken when the worker is built; seconds_since_launch counts from here.
    const QDateTime m_launchedAt;
    QString m_storePath;
    // Set by beginWatching only. A check never moves it forward, so a changed store stays
    // unhealthy until it matches the starting state again.
    std::optional<StoreSchemaProbe::Snapshot> m_baseline;
    StoreSchemaProbe::Verdict m_lastVerdict = StoreSchemaProbe::Verdict::healthy;
    std::optional<QDateTime> m_lastWakeAt;
    std::optional<QDateTime> m_lastActivationCheckAt;
    std::optional<QDateTime> m_lastUnhealthyReportAt;
    qint64 m_unhealthyChecks = 0;
    bool m_monitoring = false;
};

StoreSchemaSentinel::StoreSchemaSentinel()
    : StoreSchemaSentinel(Options())
{
}

StoreSchemaSentinel::StoreSchemaSentinel(Options options)
{
    Clock& clock = options.clock ? *options.clock : Clock::system();
    ReportHandler report = options.report;
    if (!report) {
        // The sink is fetched once, when the handler is built, and the lambda keeps it for later
        // reports.
        report = [log = RemoteLogSink::shared()](const Report& r) { logReport(log, r); };
    }
    m_worker = new SentinelWorker(clock, std::move(report));
    m_host = std::make_unique<WorkerHost>(
        m_worker, options.ownThread, QStringLiteral("io.velbor.corvane.store-schema-sentinel"), [] {},
        QThread::LowPriority);
}

// Defined here because destroying the unique_ptr needs the complete WorkerHost type.
StoreSchemaSentinel::~StoreSchemaSentinel() = default;

StoreSchemaSentinel& StoreSchemaSentinel::shared()
{
    // Never destroyed; its thread ends with the application object.
    static StoreSchemaSentinel* sentinel = [] {
        auto* created = new StoreSchemaSentinel();
        // The post routine runs when the application object is destroyed. Without such an object
        // none is registered.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { StoreSchemaSentinel::shared().m_host->stop([] {}, 2000); });
        return created;
    }();
    return *sentinel;
}

// With a thread of its own this returns before the baseline is taken. Calls queued from one thread
// run in order, so a check() after start() still finds it.
void StoreSchemaSentinel::start(const QString& storePath, bool monitor)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, storePath, monitor] { worker->beginWatching(storePath, monitor); });
}

void StoreSchemaSentinel::check(const QString& trigger)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, trigger] { worker->check(trigger); });
}

void StoreSchemaSentinel::wake()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->wake(); });
}

void StoreSchemaSentinel::activation()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->activation(); });
}

// A healthy report only follows an unhealthy one, so it closes an earlier error in the log and is
// written as a warning rather than as plain information.
void StoreSchemaSentinel::logReport(const RemoteLogSink& log, const Report& report)
{
    const RemoteLogger::Metadata& metadata = report.metadata;
    if (report.verdict == StoreSchemaProbe::Verdict::healthy)
        log.write(QStringLiteral("Store schema healthy again"), RemoteLogger::Level::warning,
            RemoteLogger::Category::storage, metadata);
    else
        log.write(QStringLiteral("Store schema changed under the running app"), RemoteLogger::Level::error,
            RemoteLogger::Category::storage, metadata);
}

} // namespace corvane
