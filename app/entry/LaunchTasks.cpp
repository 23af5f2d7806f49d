/*
 * Records one launch per process and then runs the launch sequence on top of that record. The
 * bookkeeping reads the marks of the previous session from the defaults, derives first launch and
 * suspected crash from them, and overwrites them for the next launch. The sequence starts the
 * slower child tasks first, recovers interrupted recordings and transcriptions while those run,
 * waits for the children, and finally reports totals and wires up the main services. Child tasks
 * are wrapped so that an error becomes a log line and a fallback value.
 */
#include "app/entry/LaunchTasks.h"

#include "app/diagnostics/AppLogs.h"
#include "app/entry/LaunchServices.h"
#include "app/entry/StoreBootstrap.h"
#include "app/settings/SettingsModel.h"
#include "core/async/Clock.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/TextValues.h"
#include "platform/Platform.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QSysInfo>

#include <cmath>
#include <exception>
#include <limits>

namespace corvane {

const QString LaunchBookkeeping::hasLaunchedBeforeKey = QStringLiteral("has_launched_before");
// A reference to the key StoreBootstrap defines, not a second string, so both names always mean
// the same mark.
const QString& LaunchBookkeeping::cleanShutdownKey = StoreBootstrap::cleanShutdownKey;
const QString LaunchBookkeeping::lastLaunchTimestampKey = QStringLiteral("last_launch_timestamp");

// Keeps references to all three arguments, so they must outlive this object.
LaunchBookkeeping::LaunchBookkeeping(UserDefaults& defaults, const Bundle& bundle, Clock& clock)
    : m_defaults(defaults)
    , m_bundle(bundle)
    , m_clock(clock)
{
}

LaunchBookkeeping& LaunchBookkeeping::shared()
{
    static LaunchBookkeeping instance(UserDefaults::standard(), Bundle::main(), Clock::system());
    return instance;
}

// Turns a duration into whole seconds without an out-of-range cast, which would be undefined. The
// fraction is cut toward zero: 12.9 gives 12 and -0.5 gives 0. NaN gives -1, the same value
// record() uses for no earlier launch.
qint64 LaunchBookkeeping::wholeSeconds(double seconds)
{
    if (std::isnan(seconds))
        return -1;
    // 2^63 is exactly representable; anything at or past it would overflow.
    constexpr double limit = 9223372036854775808.0;
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    // Strictly less, because -2^63 itself still fits in a qint64, while +2^63 does not.
    if (seconds < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(seconds);
}

// The first call does the work and later calls return the kept record. Without that, a second call
// in the same process would read the marks just written and report a crash seconds ago.
const LaunchRecord& LaunchBookkeeping::record()
{
    if (m_record)
        return *m_record;
    // Its marks reach the file together, as soon as they are set.
    const UserDefaults::WriteBatch writes(m_defaults);
    LaunchRecord record;
    record.appVersion
        = m_bundle.infoString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
    record.osVersion = QSysInfo::prettyProductName();

    // Read before it is set, so the flag describes the time before this launch.
    record.isFirstLaunch = !m_defaults.boolValue(hasLaunchedBeforeKey).value_or(false);
    if (record.isFirstLaunch)
        m_defaults.setBool(hasLaunchedBeforeKey, true);

    const bool cleanShutdown = m_defaults.boolValue(cleanShutdownKey).value_or(false);
    const double lastLaunch = m_defaults.doubleValue(lastLaunchTimestampKey).value_or(0);
    const double now = double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
    // Example: a last launch at 1000.0, now 1012.5 and no clean mark give a suspected crash 12.5
    // seconds after that launch. With no stored timestamp lastLaunch is 0, so a first launch is
    // not suspected and the seconds are -1.
    record.suspectedCrashReload = lastLaunch > 0 && !cleanShutdown;
    record.secondsSinceLastLaunch = lastLaunch > 0 ? now - lastLaunch : -1;

    // Cleared after the old value was read. It stays false until a clean shutdown sets it, so a
    // session that ends without doing so is suspected at the next launch.
    m_defaults.setBool(cleanShutdownKey, false);
    m_defaults.setDouble(lastLaunchTimestampKey, now);
    m_record = record;
    return *m_record;
}

namespace {

// Runs on its own; the launch never waits for it.
QCoro::Task<> logAppLaunchDetached(RemoteLogSink log, LaunchRecord record)
{
    // The sink and the record are taken by value, since the caller may return while this coroutine
    // is suspended in the flush below.
    RemoteLogger::Metadata metadata {
        { QStringLiteral("app_version"), record.appVersion },
        { QStringLiteral("os_version"), record.osVersion },
        { QStringLiteral("is_first_launch"), boolText(record.isFirstLaunch) },
    };
    // Can be -1 when there was no earlier launch, but it is used in the crash branches alone,
    // where a last launch is known.
    const qint64 seconds = LaunchBookkeeping::wholeSeconds(record.secondsSinceLastLaunch);
    if (record.suspectedCrashReload) {
        metadata.insert(QStringLiteral("suspected_crash_reload"), QStringLiteral("true"));
        metadata.insert(QStringLiteral("seconds_since_last_launch"), QString::number(seconds));
    }
    log.write(QStringLiteral("App launched"), RemoteLogger::Level::info, RemoteLogger::Category::general, metadata);
    // Sent now rather than with the next batch.
    co_await log.flushNow();
    if (record.suspectedCrashReload) {
        qCCritical(AppLogs::app,
            "Suspected crash reload — previous session did not shut down cleanly (last launch %llds ago)",
            static_cast<long long>(seconds));
    } else {
        qCInfo(AppLogs::app, "App launch logged to Axiom");
    }
}

// An error inside a child task never stops the launch.
template <typename T> QCoro::Task<T> settle(QCoro::Task<T> task, const char* name, T fallback)
{
    // The await sits inside the try, so an error the task raises at any point of its run is logged
    // here and replaced by the fallback.
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(AppLogs::app, "Launch task %s failed: %s", name, error.what());
    } catch (...) {
        // Catches thrown values that are not standard exceptions and so carry no message.
        qCWarning(AppLogs::app, "Launch task %s failed", name);
    }
    co_return fallback;
}

QCoro::Task<bool> settle(QCoro::Task<> task, const char* name)
{
    // Gives a task without a result the value true on completion, so the template above can handle
    // it. The inner task is a parameter, not a capture, and so lives in the coroutine's own frame
    // after the lambda object is gone.
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    co_return co_await settle<bool>(wrapped(std::move(task)), name, false);
}

} // namespace

// Null options fall back to the shared instances, except services, which is dereferenced and must
// be set. The initialisers read m_options, so it has to be declared before the members that depend
// on it.
LaunchTasks::LaunchTasks(Options options)
    : m_options(std::move(options))
    , m_defaults(m_options.defaults ? *m_options.defaults : UserDefaults::standard())
    , m_bookkeeping(m_options.bookkeeping ? *m_options.bookkeeping : LaunchBookkeeping::shared())
    , m_analytics(m_options.analytics ? *m_options.analytics : AnalyticsService::shared())
    , m_settings(m_options.settings ? *m_options.settings : SettingsModel::shared())
    , m_services(*m_options.services)
{
    if (!m_options.log.log)
        m_options.log = RemoteLogSink::shared();
}

std::optional<LaunchRecord> LaunchTasks::recordAppLaunch()
{
    // The empty result also ends run(), so screenshot mode starts no service, writes no mark and
    // sends no event.
    if (m_options.screenshotMode)
        return std::nullopt;
    m_services.fillEditorPool();

    // Asked before record(), because that call makes the record. On a repeated launch sequence in
    // one process the remote log entry is then not written again.
    const bool firstInProcess = !m_bookkeeping.hasRecorded();
    const LaunchRecord record = m_bookkeeping.record();
    if (firstInProcess) {
        // QCoro tasks start at once and run on after their handle is destroyed, so leaving this
        // block does not cancel the logging.
        [[maybe_unused]] QCoro::Task<> logged = logAppLaunchDetached(m_options.log, record);
    }

    m_services.markEnergy(QStringLiteral("app_launched"));
    m_services.startEnergySampling(600, 60);
    return record;
}

void LaunchTasks::identify(const LaunchRecord& record)
{
    const TranscriptionSettings& transcription = m_settings.transcription();
    m_analytics.identify({
        { QStringLiteral("app_version"), record.appVersion },
        { QStringLiteral("os_version"), record.osVersion },
        { QStringLiteral("platform"), QString::fromLatin1(platform::kDisplayName) },
        { QStringLiteral("transcription_provider"), toRaw(transcription.provider.value()) },
        { QStringLiteral("dictation_provider"), toRaw(transcription.dictationProvider.value()) },
        { QStringLiteral("language"), toRaw(transcription.defaultLanguage.value()) },
        { QStringLiteral("theme"), toRaw(m_settings.appearance().theme.value()) },
        { QStringLiteral("has_local_model"), m_services.hasLocalModel() },
    });
}

QCoro::Task<> LaunchTasks::recoverOrphanedSessions(ModelContext* context, QString languageCode)
{
    const QList<RecoveryInfo> sessions = m_services.findOrphanedSessions();
    // One after another: each recovery writes into the store and the note.
    for (const RecoveryInfo& session : sessions) {
        qCInfo(AppLogs::app, "Auto-recovering orphaned recording: session=%s, ~%.0fs",
            qUtf8Printable(session.sessionId), session.estimatedDuration);
        // Stays empty when the recovery throws as well as when it returns nothing, so both cases
        // take the same skip below and the loop goes on to the next session.
        std::optional<RecoveryResult> result;
        try {
            result = co_await m_services.recoverAndAttach(session, context, languageCode);
        } catch (const std::exception& error) {
            qCWarning(
                AppLogs::app, "Recovery of session=%s threw: %s", qUtf8Printable(session.sessionId), error.what());
        }
        if (!result) {
            qCCritical(
                AppLogs::app, "Auto-recovery failed for session=%s, skipping", qUtf8Printable(session.sessionId));
            continue;
        }
        // The duration is cut to whole seconds: 61.9 is tracked as 61.
        m_analytics.track(
            RecordingEvents::Recovered(LaunchBookkeeping::wholeSeconds(result->duration), session.sessionId));
        m_services.transcribe(result->recording, context);
        qCInfo(AppLogs::app, "Auto-recovered recording: session=%s, duration=%.0fs", qUtf8Printable(session.sessionId),
            result->duration);
    }
}

// The order matters: recovery comes before the clean-ups, and the wiring comes after everything
// awaited. The context is used across suspensions, so it must stay alive until the task ends.
QCoro::Task<> LaunchTasks::run(ModelContext* context, QString languageCode)
{
    const std::optional<LaunchRecord> record = recordAppLaunch();
    if (!record)
        co_return;

    // Telemetry, recovery and the child tasks.
    identify(*record);
    m_analytics.track(AppEvents::Launch(record->isFirstLaunch, QStringLiteral("none")));
    m_services.warmUpEdgeEnhancement();

    // These three start here and run beside the recovery whenever it suspends. They are awaited
    // further down.
    QCoro::Task<bool> audio = settle(m_services.prepareAudio(), "audio preparation");
    QCoro::Task<bool> notifications = settle(m_services.requestNotificationPermission(), "notification permission");
    QCoro::Task<bool> calendars = settle(m_services.refreshCalendars(), "calendar refresh");

    m_services.rollBackOrphanTrims();
    co_await recoverOrphanedSessions(context, languageCode);
    m_services.removeEmptyPlaceholders(context, 60);
    m_services.repairRecordingPaths(context);
    // Has to stay behind the awaited recovery: audio of an interrupted session may be named by no
    // recording until its session has been recovered.
    m_services.removeUnreferencedRecordingFiles(context);
    m_services.startTempCleanup();
    m_services.removeExpiredTrimSnapshots(context);

    const int activeCount = m_services.recoverActiveTranscriptions(context);
    const int localCount = m_services.recoverStuckLocalTranscriptions(context);
    const int cloudStuckCount = m_services.recoverStuckCloudTranscriptions(context);
    const int retryCount = m_services.recoverRetriableTranscriptions(context);

    // Falls back to 0, so a failed job recovery adds nothing to the totals.
    QCoro::Task<int> jobs = settle<int>(m_services.recoverActiveJobs(), "job recovery", 0);
    m_services.startTranscriptionListeners(context);

    // Already settled, so none of these awaits passes on an error from its child task. As they run
    // side by side, waiting in turn takes about as long as the slowest.
    co_await std::move(audio);
    co_await std::move(notifications);
    const int pendingJobs = co_await std::move(jobs);
    co_await std::move(calendars);

    // Summary and wiring.
    const int recoveredTranscriptions = localCount + activeCount + cloudStuckCount + retryCount;
    // Example: counts of 1, 0, 2 and 0 give 3 transcriptions, and with 0 jobs the entry is
    // written. When all are 0 it is left out, while the session event below is still tracked.
    if (recoveredTranscriptions + pendingJobs >= 1) {
        m_options.log.write(QStringLiteral("Session recovered"), RemoteLogger::Level::info,
            RemoteLogger::Category::general,
            {
                { QStringLiteral("pending_jobs_count"), QString::number(pendingJobs) },
                { QStringLiteral("active_transcriptions_count"), QString::number(activeCount) },
                { QStringLiteral("recovered_local_count"), QString::number(localCount) },
                { QStringLiteral("recovered_cloud_stuck_count"), QString::number(cloudStuckCount) },
                { QStringLiteral("recovered_retry_count"), QString::number(retryCount) },
            });
    }
    m_analytics.track(AppEvents::SessionStart(pendingJobs, recoveredTranscriptions));

    m_services.wireMeetingRecordingCoordinator();
    m_services.startMeetingDetection();
    m_services.setupDictationHotkeys();
    m_services.connectReadAloudHotkey();
}

} // namespace corvane
