/*
 * Turns each marked event into a log record that joins a reading from /proc with the current mode,
 * windows, editor pool, power state and CPU use. Outside readings come through the services, whose
 * empty slots the constructor fills. The last snapshot links one mark to the next and gives the
 * wakeup rate. A periodic mark above the CPU limit also writes a warning and may have a worker
 * sample the main thread's stack. The finalization and picker counts and the recording format are
 * process-wide and locked, apart from the monitor's own state.
 */
#include "app/diagnostics/EnergyMonitor.h"

#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/PowerStateMetadata.h"
#include "app/diagnostics/RunLoopSpinObserver.h"
#include "core/async/Clock.h"
#include "core/async/WorkerHost.h"
#include "core/util/TextValues.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr qint64 hotStackIntervalMs = 1800 * 1000;
// A hundred samples with pauses of 50 ms take about five seconds, too long for the thread that
// calls mark.
constexpr int hotStackSamples = 100;
constexpr quint32 hotStackPauseMicros = 50'000;

// Shared by the monitors that use the default services. It has no lock, so it should be set before
// readings start on another thread.
EnergyMonitor::SharedReadings& sharedReadings()
{
    static EnergyMonitor::SharedReadings readings;
    return readings;
}

constexpr int summaryWindows = 10;
constexpr int summaryLength = 400;

// Each count has its own lock, so work on one does not wait for the other.
struct Counters {
    std::mutex finalizationLock;
    int finalizations = 0;
    std::mutex pickerLock;
    int sharePickers = 0;
};

Counters& counters()
{
    static Counters c;
    return c;
}

std::mutex& codecLock()
{
    static std::mutex lock;
    return lock;
}

ActiveRecordingCodec& codecRecord()
{
    static ActiveRecordingCodec record;
    return record;
}

// The number after `key` in a /proc status text, 0 when missing.
quint64 statusValue(const char* text, const char* key)
{
    const char* at = strstr(text, key);
    if (!at)
        return 0;
    // strtoull skips the blank after the key: a key followed by a tab and 42 gives 42.
    return strtoull(at + strlen(key), nullptr, 10);
}

} // namespace

// Gives nothing only when the stat text cannot be read or has no closing parenthesis. If statm or
// the task folder cannot be read, the fields filled from them keep their defaults.
std::optional<EnergyStats> EnergyStats::read(const QDateTime& now, const QString& procSelf)
{
    const QByteArray self = procSelf.toLocal8Bit();
    char text[2048];
    const QByteArray statPath = self + "/stat";
    const qint64 length = readProcFile(statPath.constData(), text, sizeof text);
    // The process name stands in parentheses and may itself contain spaces or ")", so the last one
    // marks its end.
    const char* close = length > 0 ? strrchr(text, ')') : nullptr;
    if (!close)
        return std::nullopt;
    EnergyStats stats;
    // utime and stime are fields 14 and 15; fields after the name start at 3.
    const char* p = close + 1;
    for (int field = 3; field <= 15 && *p; ++field) {
        char* next = nullptr;
        const unsigned long long value = strtoull(p, &next, 10);
        if (field == 14)
            stats.userCPUTime = value;
        else if (field == 15)
            stats.systemCPUTime = value;
        p = next == p ? p + 1 : next;
    }

    const QByteArray statmPath = self + "/statm";
    if (readProcFile(statmPath.constData(), text, sizeof text) > 0) {
        unsigned long long size = 0, resident = 0;
        // The second number is the resident size in pages. With 4096-byte pages, 25600 of them
        // make 104857600 bytes, logged as 100 MB.
        if (sscanf(text, "%llu %llu", &size, &resident) == 2)
            stats.residentMemoryBytes = resident * quint64(::sysconf(_SC_PAGESIZE));
    }

    // The status file of the process itself counts the main thread's switches only, so the sum is
    // taken over the threads in the task folder.
    const QByteArray taskFolder = self + "/task";
    if (DIR* dir = ::opendir(taskFolder.constData())) {
        char path[512];
        while (dirent* entry = ::readdir(dir)) {
            // Thread folders are named by number; this passes over "." and "..".
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            snprintf(path, sizeof path, "%s/%s/status", taskFolder.constData(), entry->d_name);
            // A thread can end between the listing and this read; it is then left out of the sums.
            if (readProcFile(path, text, sizeof text) <= 0)
                continue;
            // The leading newline ties the key to the start of a line. Without it, the text would
            // also match inside "nonvoluntary_ctxt_switches:".
            stats.platformIdleWakeups += statusValue(text, "\nvoluntary_ctxt_switches:");
            stats.interruptWakeups += statusValue(text, "\nnonvoluntary_ctxt_switches:");
        }
        ::closedir(dir);
    }
    stats.timestamp = now;
    return stats;
}

ActiveRecordingCodec ActiveRecordingCodec::current()
{
    std::lock_guard lock(codecLock());
    return codecRecord();
}

// The record is replaced whole under the lock, and current() copies it whole, so a reader cannot
// see the codec of one recording with the sample rate of another.
void ActiveRecordingCodec::set(const ActiveRecordingCodec& value)
{
    std::lock_guard lock(codecLock());
    codecRecord() = value;
}

EnergyMonitor::EnergyMonitor()
    : EnergyMonitor(Services())
{
}

EnergyMonitor::EnergyMonitor(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? *m_services.clock : Clock::system())
{
    if (!m_services.log.log)
        m_services.log = RemoteLogSink::shared();
    // The timestamp comes from the monitor's clock, so with a supplied clock the rates in mark
    // follow it too.
    if (!m_services.readStats)
        m_services.readStats = [this] { return EnergyStats::read(m_clock.now()); };
    if (!m_services.cpu)
        m_services.cpu = [this] { return m_cpu.sample(); };
    if (!m_services.isAppActive)
        m_services.isAppActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!m_services.isMicrophoneRecording)
        m_services.isMicrophoneRecording = [] {
            // Looked up at each call, so readings set after this monitor was built still take
            // effect. An unset function means not recording.
            const SharedReadings& readings = sharedReadings();
            return readings.isMicrophoneRecording && readings.isMicrophoneRecording();
        };
    if (!m_services.editorPool)
        m_services.editorPool = [] {
            const SharedReadings& readings = sharedReadings();
            return readings.editorPool ? readings.editorPool() : PoolCounts {};
        };
    if (!m_services.windows)
        m_services.windows = &EnergyMonitor::applicationWindows;
    if (!m_services.powerState)
        m_services.powerState = [] { return ProcessPowerState::current(); };
    if (!m_services.takeMaxStreak)
        m_services.takeMaxStreak = [] { return RunLoopSpinObserver::shared().takeMaxStreak(); };
    if (!m_services.samplerRegistered)
        m_services.samplerRegistered = &MainThreadSampler::isRegistered;
    if (!m_services.sampleMainThread)
        m_services.sampleMainThread = [] { return MainThreadSampler::sample(hotStackSamples, hotStackPauseMicros); };
}

EnergyMonitor::~EnergyMonitor() = default;

void EnergyMonitor::setSharedReadings(SharedReadings readings) { sharedReadings() = std::move(readings); }

EnergyMonitor& EnergyMonitor::shared()
{
    static EnergyMonitor* monitor = new EnergyMonitor();
    return *monitor;
}

QString EnergyMonitor::modeText(Mode mode)
{
    switch (mode) {
    case Mode::meetingRecording:
        return QStringLiteral("meeting_recording");
    case Mode::dictation:
        return QStringLiteral("dictation");
    case Mode::meetingFinalizing:
        return QStringLiteral("meeting_finalizing");
    case Mode::idle:
        break;
    }
    return QStringLiteral("idle");
}

// The limit in percent above which a periodic mark warns. Whether the application is active
// matters only when idle: 40 in front, 20 in the background.
double EnergyMonitor::cpuLimit(Mode mode, bool appActive)
{
    switch (mode) {
    case Mode::meetingRecording:
    case Mode::dictation:
        return 40;
    case Mode::meetingFinalizing:
        return 60;
    case Mode::idle:
        break;
    }
    return appActive ? 40 : 20;
}

namespace {

QString warningTitle(EnergyMonitor::Mode mode)
{
    switch (mode) {
    case EnergyMonitor::Mode::meetingRecording:
        return QStringLiteral("High CPU during meeting recording");
    case EnergyMonitor::Mode::dictation:
        return QStringLiteral("High CPU during dictation");
    case EnergyMonitor::Mode::meetingFinalizing:
        return QStringLiteral("High CPU during meeting finalization");
    case EnergyMonitor::Mode::idle:
        break;
    }
    return QStringLiteral("High CPU while idle");
}

} // namespace

void EnergyMonitor::mark(const QString& event, const RemoteLogger::Metadata& extra)
{
    // Taken before the other facts, since the record's memory and wakeup values depend on it; an
    // event without a reading writes no record.
    const std::optional<EnergyStats> reading = m_services.readStats();
    if (!reading)
        return;
    // Switched before the mode is chosen, so the start event is already logged as a meeting
    // recording and the stop event no longer is.
    if (event == QLatin1StringView("meeting_record_start"))
        m_isMeetingRecording = true;
    else if (event == QLatin1StringView("meeting_record_stop"))
        m_isMeetingRecording = false;

    const bool active = m_services.isAppActive();
    const bool microphone = m_services.isMicrophoneRecording();
    Mode mode = Mode::idle;
    // The first match wins: a meeting recording hides the microphone, and dictation hides a
    // finalization still running in the background.
    if (m_isMeetingRecording)
        mode = Mode::meetingRecording;
    else if (microphone)
        mode = Mode::dictation;
    else if (finalizationCount() >= 1)
        mode = Mode::meetingFinalizing;
    const bool recording = m_isMeetingRecording || microphone;
    const quint64 residentMB = reading->residentMemoryBytes / 1048576;

    // The caller's keys go in first, so a key of the same name set below replaces them.
    RemoteLogger::Metadata meta = extra;
    meta.insert(QStringLiteral("event"), event);
    meta.insert(QStringLiteral("resident_mb"), QString::number(residentMB));
    meta.insert(QStringLiteral("wakeups_total"), QString::number(reading->platformIdleWakeups));
    meta.insert(QStringLiteral("app_active"), boolText(active));
    meta.insert(QStringLiteral("mode"), modeText(mode));
    if (mode != Mode::idle) {
        // The writers keep the format of the recording being written.
        const ActiveRecordingCodec format = ActiveRecordingCodec::current();
        if (format.codec) {
            meta.insert(QStringLiteral("rec_codec"), *format.codec);
            meta.insert(QStringLiteral("rec_sample_rate"), QString::asprintf("%.0f", format.sampleRate));
            meta.insert(QStringLiteral("rec_channels"), QString::number(format.channels));
        }
    }
    meta.insert(QStringLiteral("share_pickers"), QString::number(sharePickerCount()));
    meta.insert(QStringLiteral("runloop_nosleep_streak"), QString::number(m_services.takeMaxStreak()));
    meta.insert(QStringLiteral("is_recording"), boolText(recording));

    // Stays "baseline" for the first mark and for one that follows within 0.1 s.
    QString rateText = QStringLiteral("baseline");
    if (m_lastSnapshot) {
        const double elapsed = double(m_lastSnapshot->timestamp.msecsTo(reading->timestamp)) / 1000.0;
        // Also keeps out a zero or negative span, as after the clock was set back, which would
        // spoil the division.
        if (elapsed > 0.1) {
            // Threads that ended take their switches with them; the count
            // may then fall, which is no negative rate.
            const quint64 before = m_lastSnapshot->platformIdleWakeups;
            const quint64 wakeups = reading->platformIdleWakeups > before ? reading->platformIdleWakeups - before : 0;
            // A rise from 1000 to 1600 wakeups over 30 seconds is logged as 20.00 per second.
            const double rate = double(wakeups) / elapsed;
            meta.insert(QStringLiteral("wakeups_per_sec"), QString::asprintf("%.2f", rate));
            meta.insert(QStringLiteral("interval_sec"), QString::asprintf("%.1f", elapsed));
            rateText = QString::asprintf("%.2f/s", rate);
        }
    }
    const QMap<QString, QString> power = powerStateMetadata(m_services.powerState());
    for (auto it = power.begin(); it != power.end(); ++it)
        meta.insert(it.key(), it.value());
    meta.insert(QStringLiteral("visible_windows"), windowSummary(m_services.windows()));
    const PoolCounts pool = m_services.editorPool();
    meta.insert(QStringLiteral("editor_webviews_live"), QString::number(pool.live));
    meta.insert(QStringLiteral("editor_webviews_leased"), QString::number(pool.leased));
    meta.insert(QStringLiteral("editor_webviews_warming"), QString::number(pool.warming));

    const ProcessCPUDiagnostics::ThreadCPUDiagnostics cpu = m_services.cpu();
    // A negative total means there is no CPU reading; the percentage is then left out and no
    // warning can follow.
    const bool haveCPU = cpu.totalCPU >= 0;
    if (haveCPU)
        meta.insert(QStringLiteral("cpu_total_percent"), QString::asprintf("%.1f", cpu.totalCPU));
    // The top thread is described only when the process uses more than 1 percent.
    if (cpu.totalCPU > 1.0)
        meta.insert(QStringLiteral("cpu_top_is_main"), boolText(cpu.topThreadIsMain));

    const double limit = cpuLimit(mode, active);
    // Only periodic marks warn, whatever the load at other events. The limit itself still passes:
    // 40.0 against 40 gives no warning.
    if (event == QLatin1StringView("periodic") && haveCPU && cpu.totalCPU > limit) {
        // A copy, so the threshold and thread details appear in the warning but not in the plain
        // record written below.
        RemoteLogger::Metadata warning = meta;
        warning.insert(QStringLiteral("cpu_threshold_percent"), QString::asprintf("%.0f", limit));
        warning.insert(QStringLiteral("cpu_top_thread_percent"), QString::asprintf("%.1f", cpu.topThreadCPU));
        warning.insert(QStringLiteral("cpu_top3_names"), cpu.top3WithNames);
        const QString title = warningTitle(mode);
        qCCritical(AppLogs::memory, "[Energy] %s: %.1f%% (threshold %.0f%%, mode: %s, active: %s, main: %s) top3: %s",
            qUtf8Printable(title), cpu.totalCPU, limit, qUtf8Printable(modeText(mode)), active ? "true" : "false",
            cpu.topThreadIsMain ? "true" : "false", qUtf8Printable(cpu.top3WithNames));
        m_services.log.write(title + QStringLiteral(": ") + QString::asprintf("%.1f", cpu.totalCPU) + QLatin1Char('%'),
            RemoteLogger::Level::warning, RemoteLogger::Category::memory, warning);
        requestHotStackReport(mode, cpu.totalCPU);
    }

    // Replaced even when no rate was computed. For marks at 0, 0.05 and 10 s, the third rate
    // therefore covers 9.95 s.
    m_lastSnapshot = reading;
    qCInfo(AppLogs::memory, "[Energy] %s wakeups=%s mem=%llumb", qUtf8Printable(event), qUtf8Printable(rateText),
        static_cast<unsigned long long>(residentMB));
    m_services.log.write(
        QStringLiteral("Energy: ") + event, RemoteLogger::Level::info, RemoteLogger::Category::memory, meta);
}

void EnergyMonitor::startPeriodicSampling(int intervalSeconds, int leewaySeconds)
{
    // The system clock's timers are coarse already; the leeway needs no more.
    Q_UNUSED(leewaySeconds);
    // A second call changes nothing, even with another interval. The first reading comes after one
    // full interval, not at once.
    if (m_periodic)
        return;
    m_periodic = true;
    schedulePeriodic(qint64(intervalSeconds) * 1000);
}

void EnergyMonitor::schedulePeriodic(qint64 intervalMs)
{
    m_clock.schedule(intervalMs, this, [this, intervalMs] {
        mark(QStringLiteral("periodic"));
        // Set again only after the mark is done, so readings do not overlap and a slow one delays
        // the next.
        schedulePeriodic(intervalMs);
    });
}

QString EnergyMonitor::windowSummary(const QList<WindowInfo>& windows)
{
    QStringList described;
    for (const WindowInfo& window : windows) {
        if (!window.visible)
            continue;
        // Hidden windows were passed over above and do not use up the places in the list.
        if (described.size() == summaryWindows)
            break;
        described << window.className + QStringLiteral("(lvl:") + QString::number(window.level) + QLatin1Char(',')
                + (window.exposed ? QStringLiteral("vis") : QStringLiteral("occ"))
                + (window.key ? QStringLiteral(",key") : QString()) + QLatin1Char(')');
    }
    // The count covers hidden windows too. Two windows, one of them hidden, can give
    // "2w:Main(lvl:0,vis,key)". The length limit applies to the list after the count and may cut
    // an entry short.
    return QString::number(windows.size()) + QStringLiteral("w:")
        + described.join(QLatin1Char(';')).left(summaryLength);
}

QList<EnergyMonitor::WindowInfo> EnergyMonitor::applicationWindows()
{
    QList<WindowInfo> infos;
    const QWindow* focus = QGuiApplication::focusWindow();
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        // The level is 3 for a window that stays on top and 0 for others. Without a focus window,
        // none is marked as key.
        infos.append({ QString::fromLatin1(window->metaObject()->className()),
            window->flags().testFlag(Qt::WindowStaysOnTopHint) ? 3 : 0, window->isVisible(), window->isExposed(),
            window == focus });
    }
    return infos;
}

QString EnergyMonitor::phaseMix(const QMap<MainThreadSampler::SamplePhase, int>& counts)
{
    QList<std::pair<MainThreadSampler::SamplePhase, int>> phases;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() >= 1)
            phases.append({ it.key(), it.value() });
    }
    // The stable sort leaves equal counts in the map's key order, so the text does not vary
    // between runs. Counts 3, 0, 7 and 3 come out as 7, 3, 3.
    std::stable_sort(phases.begin(), phases.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (const auto& [phase, count] : phases)
        parts << toRaw(phase) + QLatin1Char(':') + QString::number(count);
    return parts.join(QLatin1Char(','));
}

void EnergyMonitor::requestHotStackReport(Mode mode, double cpuTotal)
{
    // Tested before the time is noted, so a missing registration does not use up the half hour.
    if (!m_services.samplerRegistered())
        return;
    const qint64 now = m_clock.monotonicMs();
    // Monotonic time keeps changes of the wall clock out of the limit. A request exactly 30
    // minutes after the last is still refused.
    if (m_lastHotStackReportMs && now - *m_lastHotStackReportMs <= hotStackIntervalMs)
        return;
    // Noted before the sampling starts, so warnings that arrive while it runs do not request
    // another.
    m_lastHotStackReportMs = now;
    const QString modeString = modeText(mode);
    const QString cpu = QString::asprintf("%.1f", cpuTotal);
    // The worker is made at the first report and reused by later ones; a process that stays under
    // its limits does not create it.
    if (!m_samplerHost) {
        m_samplerWorker = new QObject();
        m_samplerHost = std::make_unique<WorkerHost>(
            m_samplerWorker, m_services.samplerThread, QStringLiteral("cv.diag.sampler"), [] {});
    }
    // The texts are copied into the call, so the worker does not read the mode or CPU value from
    // the monitor's changing state.
    QMetaObject::invokeMethod(m_samplerWorker, [this, modeString, cpu] { reportHotStack(modeString, cpu); });
}

// Called through the worker object. It touches only the services, which stay unchanged after
// construction, and none of the state that mark updates.
void EnergyMonitor::reportHotStack(const QString& mode, const QString& cpu)
{
    const MainThreadSampler::SampleRun run = m_services.sampleMainThread();
    const QString mix = phaseMix(run.phaseCounts);
    RemoteLogger::Metadata meta {
        { QStringLiteral("mode"), mode },
        { QStringLiteral("cpu_total_percent"), cpu },
        { QStringLiteral("hot_stack_parked"), QString::number(run.parkedCount) },
        { QStringLiteral("hot_stack_samples"), QString::number(run.sampleCount) },
    };
    if (!mix.isEmpty())
        meta.insert(QStringLiteral("phase_mix"), mix);
    QString message = QStringLiteral("Hot main thread stack (") + mode + QLatin1Char(')');
    // The two top stacks are reported at most. Without a ranked stack the record gets its own
    // diag_kind, so both outcomes can be told apart in the log.
    if (!run.topStacks.isEmpty()) {
        const MainThreadSampler::RankedStack& first = run.topStacks.first();
        meta.insert(QStringLiteral("diag_kind"), QStringLiteral("hot_main_stack"));
        meta.insert(QStringLiteral("hot_stack"), first.frames.join(QLatin1Char('\n')));
        meta.insert(QStringLiteral("hot_stack_frames"), QString::number(first.frames.size()));
        meta.insert(QStringLiteral("hot_stack_hits"), QString::number(first.hits));
        if (run.topStacks.size() >= 2) {
            meta.insert(QStringLiteral("hot_stack_2"), run.topStacks[1].frames.join(QLatin1Char('\n')));
            meta.insert(QStringLiteral("hot_stack_2_hits"), QString::number(run.topStacks[1].hits));
        }
    } else {
        meta.insert(QStringLiteral("diag_kind"), QStringLiteral("hot_main_stack_parked"));
        message += QStringLiteral(" — main parked in all samples");
    }
    m_services.log.write(message, RemoteLogger::Level::warning, RemoteLogger::Category::memory, meta);
}

// Finalizations may overlap, hence a count and not a flag: after two starts and one end, the mode
// can still be meeting_finalizing.
void EnergyMonitor::finalizationStarted()
{
    std::lock_guard lock(counters().finalizationLock);
    ++counters().finalizations;
}

void EnergyMonitor::finalizationEnded()
{
    std::lock_guard lock(counters().finalizationLock);
    // Held at zero, so an end without a start does not cancel out the next start.
    counters().finalizations = std::max(0, counters().finalizations - 1);
}

int EnergyMonitor::finalizationCount()
{
    std::lock_guard lock(counters().finalizationLock);
    return counters().finalizations;
}

void EnergyMonitor::setRecordingFormat(const QString& codec, double sampleRate, int channels)
{
    ActiveRecordingCodec::set({ codec, sampleRate, channels });
}

// An empty record has no codec, and mark then leaves out the rec_ keys.
void EnergyMonitor::clearRecordingFormat() { ActiveRecordingCodec::set({}); }

// Counts openings, so the logged value is a running total and not the number open now.
void EnergyMonitor::sharePickerOpened()
{
    std::lock_guard lock(counters().pickerLock);
    ++counters().sharePickers;
}

int EnergyMonitor::sharePickerCount()
{
    std::lock_guard lock(counters().pickerLock);
    return counters().sharePickers;
}

} // namespace corvane
